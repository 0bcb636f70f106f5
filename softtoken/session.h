// What the software token keeps per context: the state of one caller's session with the device.
// The token's contents live in the Device (device.h), shared by every context.
#ifndef KEYRA_SOFTTOKEN_SESSION_H
#define KEYRA_SOFTTOKEN_SESSION_H

#include <memory>

#include "softtoken/security_session.h"

namespace softtoken {

struct FsNode;

// The file-system side of a session: the current directory and the open file. Holding a node keeps
// it in use, so that no other context can delete it (filesystem.h).
struct FsSession {
    // The current directory; empty while the root is current.
    std::shared_ptr<FsNode> current;
    // The open file; empty while no file is open.
    std::shared_ptr<FsNode> open_file;

    // Closes the open file, if any.
    void CloseFile() { open_file.reset(); }
    // Makes the root directory the current one.
    void ToRoot() { current.reset(); }
};

struct Context {
    bool device_open = false;
    FsSession fs;
    SecuritySession security;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SESSION_H
