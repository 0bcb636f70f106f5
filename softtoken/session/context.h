// SPDX-License-Identifier: Apache-2.0
// What the software token keeps per context: the state of one caller's session with the device. It
// lives in memory with the context, never in the store: the device's connection to the store, the
// holds of the store's nodes, the file-system side of the session and the security state.
#ifndef KEYRA_SOFTTOKEN_SESSION_CONTEXT_H
#define KEYRA_SOFTTOKEN_SESSION_CONTEXT_H

#include <cstdint>
#include <memory>

#include "softtoken/model/fs_session.h"
#include "softtoken/model/node_holds.h"
#include "softtoken/session/security_session.h"
#include "softtoken/store/store.h"

namespace softtoken {

struct Context {
    // The device's connection to the store; set while the device is open.
    std::unique_ptr<Store> store;
    // Which nodes of that store the contexts of this process hold; set with the store.
    std::shared_ptr<NodeHolds> holds;
    FsSession fs;
    SecuritySession security;

    bool device_open() const { return store != nullptr; }

    // Opens the device: the connection to the store found from the settings as they are now,
    // made with the token's schema when it does not exist (model/schema.h). Throws std::bad_alloc.
    int32_t OpenDevice();
    // Ends the session with the device: closes the open file, returns to the root, revokes the
    // access and closes the connection to the store.
    void CloseDevice();
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SESSION_CONTEXT_H
