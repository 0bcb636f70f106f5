// What the software token keeps per context: the state of one caller's session with the device.
// The token's contents live in the Device (device.h), shared by every context.
#ifndef KEYRA_SOFTTOKEN_SESSION_H
#define KEYRA_SOFTTOKEN_SESSION_H

#include "softtoken/security_session.h"

namespace softtoken {

// The file-system side of a session: the current directory and the open file.
struct FsSession {
    // Closes the open file, if any.
    void CloseFile() {}
    // Makes the root directory the current one.
    void ToRoot() {}
};

struct Context {
    bool device_open = false;
    FsSession fs;
    SecuritySession security;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SESSION_H
