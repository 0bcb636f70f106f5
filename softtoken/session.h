// What the software token keeps per context: the state of one caller's session with the device.
// The token's contents live in the Device (device.h), shared by every context.
#ifndef KEYRA_SOFTTOKEN_SESSION_H
#define KEYRA_SOFTTOKEN_SESSION_H

namespace softtoken {

// The file-system side of a session: the current directory and the open file.
struct FsSession {
    // Closes the open file, if any.
    void CloseFile() {}
    // Makes the root directory the current one.
    void ToRoot() {}
};

// The security side of a session: the access granted by verified codes.
struct SecuritySession {
    // Revokes every access granted in this session.
    void Revoke() {}
};

struct Context {
    bool device_open = false;
    FsSession fs;
    SecuritySession security;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SESSION_H
