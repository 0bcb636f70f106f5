// SPDX-License-Identifier: Apache-2.0
// A token library for tests: it implements every entry of token/token_api.h by recording the call
// and answering as the test programmed it.
//
// Each call is recorded with its entry's ordinal and its arguments (ints by value, pointers by
// address, 0 for a null pointer), together with the bytes behind its pointers at the time of the
// call: a record (R) as many bytes as the length argument after it, a string (S) up to and
// including its terminator, and any other pointer as many bytes as the test asked for with
// RecorderSetCapture. Then the programmed outputs are written through the pointers, and the
// programmed result is returned (0 unless set).
//
// Arguments are counted from 0 in the entry's own order, so the context handle is argument 0 of
// every entry that takes one.
//
// On Windows the recorder is KYRADL20.dll and exports these functions (cdecl) by name, at the
// ordinals in their "@N" comments: 1000 and up, clear of the token library's own.
#ifndef KEYRA_TESTS_RECORDER_RECORDER_H
#define KEYRA_TESTS_RECORDER_RECORDER_H

#include <stdint.h>

#if defined(_WIN32)
#define KEYRA_RECORDER_API
#else
#define KEYRA_RECORDER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every call and everything programmed.
/* @1000 */ KEYRA_RECORDER_API void RecorderReset(void);

// The result the entry of `ordinal` returns from now on.
/* @1001 */ KEYRA_RECORDER_API void RecorderSetResult(int32_t ordinal, int32_t result);

// Bytes the entry writes through its pointer argument `arg` on every call, after capturing.
// A null pointer receives nothing.
/* @1002 */ KEYRA_RECORDER_API void RecorderSetOutput(int32_t ordinal, int32_t arg,
                                                      const uint8_t* bytes, int32_t length);

// How many bytes behind pointer argument `arg` each call captures, overriding the default.
/* @1003 */ KEYRA_RECORDER_API void RecorderSetCapture(int32_t ordinal, int32_t arg,
                                                       int32_t length);

// The calls recorded since the last reset, oldest first.
/* @1004 */ KEYRA_RECORDER_API int32_t RecorderCallCount(void);
/* @1005 */ KEYRA_RECORDER_API int32_t RecorderCallOrdinal(int32_t call);
/* @1006 */ KEYRA_RECORDER_API int32_t RecorderCallArgCount(int32_t call);
/* @1007 */ KEYRA_RECORDER_API int64_t RecorderCallArg(int32_t call, int32_t arg);

// Copies the bytes captured behind pointer argument `arg` into `out` (at most `capacity`) and
// returns how many were captured, or -1 when the pointer was null or the call does not exist.
/* @1008 */ KEYRA_RECORDER_API int32_t RecorderCallBytes(int32_t call, int32_t arg, uint8_t* out,
                                                         int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif  // KEYRA_TESTS_RECORDER_RECORDER_H
