// Files on the token. Not implemented yet: each entry answers kErrNotSupported.
#include "softtoken/token_errors.h"
#include "token/token_api.h"

using softtoken::kErrNotSupported;

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseFile(int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateFile(int32_t, int32_t, uint8_t*, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteFile(int32_t, int32_t, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetFileInfo(int32_t, int32_t, int32_t, uint8_t*,
                                                          uint8_t*, int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenFile(int32_t, int32_t, int32_t, uint8_t*,
                                                       int32_t) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenRead(int32_t, int32_t, int32_t, uint8_t*, int32_t,
                                                   int32_t*) {
    return kErrNotSupported;
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenWrite(int32_t, int32_t, int32_t, uint8_t*, int32_t,
                                                    int32_t*) {
    return kErrNotSupported;
}

}  // extern "C"
