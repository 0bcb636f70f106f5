// SPDX-License-Identifier: Apache-2.0
// A token library that lacks all entries but one: the tracer's tests put it behind the tracer.
#include "token/token_api.h"

extern "C" KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetLibVersion(void) {
    return 0x0102;
}
