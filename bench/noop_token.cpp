// SPDX-License-Identifier: Apache-2.0
// A token library that does as little as an entry can: the benchmark's stand-in for the device,
// so that what is timed is the bridge. Each entry returns the result set for its ordinal (0 by
// default). Read, Write and GetFileInfo leave a trace that the benchmark's self-check looks for.
// TokenGenRandom and TokenVerify are busy for as many microseconds as their second argument says
// (lFlags, lCodeRef; none when it is 0 or less): calls of a known length for the surrogate's
// benchmark, one of an entry it spins for and one of an entry it does not.
#include "bench/noop_token.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "token/token_api.h"

namespace {

// One slot per ordinal. Static storage starts at zero, so each entry succeeds until told
// otherwise. The slots are atomic so that one thread may change a result while others are calling
// entries.
std::atomic<int32_t> g_results[64];
// Shared by all threads, so with several writers the latest store wins. It stays 0 until a write
// of positive length.
std::atomic<int32_t> g_last_written{0};

// Makes no range check: the entries below pass constants from 2 to 36, all inside the 64 slots,
// and a new entry must keep to that. Relaxed order is enough because the value stands alone and
// guards no other memory.
int32_t ResultOf(int32_t ordinal) {
    return g_results[ordinal].load(std::memory_order_relaxed);
}

void BusyFor(int32_t microseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (microseconds > 0 && std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace

extern "C" {

KEYRA_NOOP_API void NoopTokenSetResult(int32_t ordinal, int32_t result) {
    // Ordinals outside 0 to 63 are dropped without a sign to the caller: 63 is stored, 64 and -1
    // change nothing.
    if (ordinal >= 0 && ordinal < 64) {
        g_results[ordinal].store(result, std::memory_order_relaxed);
    }
}

// Zero-length writes leave this value alone, so it may come from an earlier call than the latest.
KEYRA_NOOP_API int32_t NoopTokenLastWritten(void) {
    return g_last_written.load(std::memory_order_relaxed);
}

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_HMAC(uint8_t*, int32_t, uint8_t*, int32_t,
                                                       uint8_t*, uint8_t*, uint8_t*) {
    return ResultOf(2);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_Hash(uint8_t*, int32_t, uint8_t*) {
    return ResultOf(3);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t, int32_t, uint8_t*, int32_t,
                                                         uint8_t*, int32_t) {
    return ResultOf(5);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeDir(int32_t, int32_t, int32_t, const char*) {
    return ResultOf(6);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCleanup(int32_t, int32_t) {
    return ResultOf(7);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseDevice(int32_t) {
    return ResultOf(8);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseFile(int32_t) {
    return ResultOf(9);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateContext(int32_t* phCtx, int32_t, int32_t) {
    *phCtx = 1;
    return ResultOf(11);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateDir(int32_t, int32_t, const char*, uint8_t*,
                                                        uint8_t*, int32_t) {
    return ResultOf(12);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateFile(int32_t, int32_t, uint8_t*, int32_t) {
    return ResultOf(13);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteContext(int32_t) {
    return ResultOf(15);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteDir(int32_t, int32_t, int32_t, uint8_t*) {
    return ResultOf(16);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteFile(int32_t, int32_t, int32_t) {
    return ResultOf(17);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDirectory(int32_t, int32_t, int32_t, uint8_t*,
                                                        int32_t) {
    return ResultOf(19);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGenRandom(int32_t, int32_t lFlags, uint8_t*,
                                                        int32_t) {
    BusyFor(lFlags);
    return ResultOf(20);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetCurrentDir(int32_t, int32_t, int32_t*, int32_t,
                                                            int32_t*) {
    return ResultOf(21);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetDriverVersion(void) {
    return ResultOf(22);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetFileInfo(int32_t, int32_t, int32_t lFileID,
                                                          uint8_t*, uint8_t* pRecord, int32_t) {
    // The identifier asked for comes back as the record's lID.
    for (int i = 0; i < 4; ++i) {
        pRecord[i] = static_cast<uint8_t>(static_cast<uint32_t>(lFileID) >> (8 * i));
    }
    return ResultOf(23);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetLibVersion(void) {
    return ResultOf(24);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetProperty(int32_t, int32_t, uint8_t*, uint8_t*,
                                                          int32_t) {
    return ResultOf(25);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenHashToken(int32_t, int32_t, int32_t, uint8_t*,
                                                        int32_t, uint8_t*, int32_t, int32_t*) {
    return ResultOf(27);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5HMAC(int32_t, int32_t, int32_t, uint8_t*, int32_t,
                                                      uint8_t*) {
    return ResultOf(29);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenDevice(int32_t, int32_t, int32_t) {
    return ResultOf(30);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenFile(int32_t, int32_t, int32_t, uint8_t*,
                                                       int32_t) {
    return ResultOf(31);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenRead(int32_t, int32_t, int32_t lOffset,
                                                   uint8_t* pbData, int32_t lLength,
                                                   int32_t* plDone) {
    // One byte of "data": the low byte of the offset, at the array's last used position.
    if (lLength > 0) {
        pbData[lLength - 1] = static_cast<uint8_t>(lOffset);
    }
    *plDone = lLength;
    return ResultOf(32);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t, int32_t) {
    return ResultOf(33);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenSetProperty(int32_t, int32_t, uint8_t*, uint8_t*,
                                                          int32_t) {
    return ResultOf(34);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t, int32_t lCodeRef, uint8_t*, int32_t) {
    BusyFor(lCodeRef);
    return ResultOf(35);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenWrite(int32_t, int32_t, int32_t, uint8_t* pbData,
                                                    int32_t lLength, int32_t* plDone) {
    // Reads the last byte written, so that the benchmark can see the data arrived.
    if (lLength > 0) {
        g_last_written.store(static_cast<int8_t>(pbData[lLength - 1]), std::memory_order_relaxed);
    }
    *plDone = lLength;
    return ResultOf(36);
}

}  // extern "C"
