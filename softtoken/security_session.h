// The security side of a session: the access granted in one context by verifying the code.
#ifndef KEYRA_SOFTTOKEN_SECURITY_SESSION_H
#define KEYRA_SOFTTOKEN_SECURITY_SESSION_H

namespace softtoken {

struct SecuritySession {
    // True from a successful TokenVerify until the access is revoked.
    bool code_verified = false;

    // Revokes every access granted in this session.
    void Revoke() { code_verified = false; }
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_SECURITY_SESSION_H
