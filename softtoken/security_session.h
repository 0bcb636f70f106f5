// The security side of a session: the access granted in one context by verifying the code, and
// the token's master key that the verification unsealed (security_store.h).
#ifndef KEYRA_SOFTTOKEN_SECURITY_SESSION_H
#define KEYRA_SOFTTOKEN_SECURITY_SESSION_H

#include <cstdint>
#include <cstring>

#include "softtoken/primitives.h"

namespace softtoken {

// The access levels a context can hold: nothing verified, or the code verified in the context.
constexpr uint8_t kLevelNone = 0;
constexpr uint8_t kLevelCode = 1;

struct SecuritySession {
    // True from a successful TokenVerify until the access is revoked.
    bool code_verified = false;
    // The master key, held while the code is verified.
    uint8_t master[kWrapKeySize] = {};

    SecuritySession() = default;
    SecuritySession(const SecuritySession&) = delete;
    SecuritySession& operator=(const SecuritySession&) = delete;
    ~SecuritySession() { Revoke(); }

    uint8_t Level() const { return code_verified ? kLevelCode : kLevelNone; }

    void Grant(const uint8_t* master_key) {
        std::memcpy(master, master_key, sizeof master);
        code_verified = true;
    }

    // Revokes every access granted in this session.
    void Revoke() {
        Cleanse(master, sizeof master);
        code_verified = false;
    }
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SECURITY_SESSION_H
