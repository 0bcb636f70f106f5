// PIN verification, code change and the security state. Not implemented yet: each entry answers
// kErrNotSupported.
#include "softtoken/token_errors.h"
#include "token/token_api.h"

using softtoken::kErrNotSupported;

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t, int32_t, uint8_t*, int32_t,
                                                         uint8_t*, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t, int32_t, uint8_t*, int32_t) {
    return kErrNotSupported;
}

}  // extern "C"
