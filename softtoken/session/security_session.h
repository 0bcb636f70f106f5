// SPDX-License-Identifier: Apache-2.0
// The security side of a session: the access granted in one context by verifying the code, and
// the token's master key that the verification unsealed (model/codes_and_keys.h).
#ifndef KEYRA_SOFTTOKEN_SECURITY_SESSION_H
#define KEYRA_SOFTTOKEN_SECURITY_SESSION_H

#include <cstdint>
#include <cstring>

#include "softtoken/platform/primitives.h"

namespace softtoken {

// The access levels a context can hold: nothing verified, or the code verified in the context.
constexpr uint8_t kLevelNone = 0;
constexpr uint8_t kLevelCode = 1;

struct SecuritySession {
    // True from a successful TokenVerify of the PIN until the access is revoked.
    bool code_verified = false;
    // True from a successful TokenVerify of the unblocking code until the PIN is set anew or the
    // access is revoked: the right to set the PIN without its current code, and no other.
    bool unblock_verified = false;
    // The master key, held while either code is verified.
    uint8_t master[kWrapKeySize] = {};

    SecuritySession() = default;
    SecuritySession(const SecuritySession&) = delete;
    SecuritySession& operator=(const SecuritySession&) = delete;
    ~SecuritySession() { Revoke(); }

    uint8_t Level() const { return code_verified ? kLevelCode : kLevelNone; }
    // The master key while either code is verified; null otherwise.
    const uint8_t* MasterKey() const {
        return code_verified || unblock_verified ? master : nullptr;
    }

    void Grant(const uint8_t* master_key) {
        std::memcpy(master, master_key, sizeof master);
        code_verified = true;
    }

    void GrantUnblock(const uint8_t* master_key) {
        std::memcpy(master, master_key, sizeof master);
        unblock_verified = true;
    }

    // Ends the right to set the PIN anew; the master key stays while the PIN is verified.
    void EndUnblock() {
        unblock_verified = false;
        if (!code_verified) {
            Cleanse(master, sizeof master);
        }
    }

    // Revokes every access granted in this session.
    void Revoke() {
        Cleanse(master, sizeof master);
        code_verified = false;
        unblock_verified = false;
    }
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SECURITY_SESSION_H
