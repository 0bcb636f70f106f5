// Directories on the token. Not implemented yet: each entry answers kErrNotSupported.
#include "softtoken/token_errors.h"
#include "token/token_api.h"

using softtoken::kErrNotSupported;

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeDir(int32_t, int32_t, int32_t, const char*) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateDir(int32_t, int32_t, const char*, uint8_t*,
                                                        uint8_t*, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteDir(int32_t, int32_t, int32_t, uint8_t*) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDirectory(int32_t, int32_t, int32_t, uint8_t*,
                                                        int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetCurrentDir(int32_t, int32_t, int32_t*, int32_t,
                                                            int32_t*) {
    return kErrNotSupported;
}

}  // extern "C"
