// SPDX-License-Identifier: Apache-2.0
// The benchmark's no-op token library: its own controls beside the token entries.
#ifndef KEYRA_BENCH_NOOP_TOKEN_H
#define KEYRA_BENCH_NOOP_TOKEN_H

#include <stdint.h>

#define KEYRA_NOOP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The result the entry of `ordinal` returns from now on.
KEYRA_NOOP_API void NoopTokenSetResult(int32_t ordinal, int32_t result);

// The last byte TokenWrite saw, sign-extended.
KEYRA_NOOP_API int32_t NoopTokenLastWritten(void);

#ifdef __cplusplus
}
#endif

#endif  // KEYRA_BENCH_NOOP_TOKEN_H
