// Random numbers, keyed digests and the host digests. Not implemented yet: each entry answers
// kErrNotSupported.
#include "softtoken/token_errors.h"
#include "token/token_api.h"

using softtoken::kErrNotSupported;

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGenRandom(int32_t, int32_t, uint8_t*, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenHashToken(int32_t, int32_t, int32_t, uint8_t*,
                                                        int32_t, uint8_t*, int32_t, int32_t*) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5HMAC(int32_t, int32_t, int32_t, uint8_t*, int32_t,
                                                      uint8_t*) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_HMAC(uint8_t*, int32_t, uint8_t*, int32_t,
                                                       uint8_t*, uint8_t*, uint8_t*) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_Hash(uint8_t*, int32_t, uint8_t*) {
    return kErrNotSupported;
}

}  // extern "C"
