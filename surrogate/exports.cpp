// SPDX-License-Identifier: Apache-2.0
// The stand-in's token library entries: each forwards its call, unchanged, to the same entry of
// the real library in the surrogate host (standin.h); and the software token's own exports for its
// store: the choice, which goes to the host's library and to every host after it, and where the
// store is and which version it holds, which the host's library tells.
#include <cstdint>
#include <type_traits>
#include <utility>

#include "softtoken/entries/use_store.h"
#include "surrogate/standin.h"
#include "token/token_api.h"
#include "tracer/entries.h"

namespace surrogate {
namespace {

Argument ArgumentOf(int32_t number) {
    return {number, nullptr};
}
Argument ArgumentOf(uint8_t* pointer) {
    return {0, pointer};
}
Argument ArgumentOf(int32_t* pointer) {
    return {0, pointer};
}
Argument ArgumentOf(const char* pointer) {
    return {0, const_cast<char*>(pointer)};
}

// Whether the table's argument kinds follow the entry's parameters: an int where the entry takes an
// int, a pointer of some kind wherever it takes a pointer.
template <typename... Args, std::size_t... I>
constexpr bool KindsFollow(const tracer::EntrySpec& entry, std::index_sequence<I...>) {
    return ((std::is_same_v<Args, int32_t> == (entry.args[I].kind == tracer::Kind::kInt)) && ...);
}

}  // namespace

// Forwards the call of the entry of `ordinal`, of type `Function`, with `args`.
template <typename Function, int32_t ordinal, typename... Args>
int32_t Pass(Args... args) {
    constexpr int index = tracer::IndexOf(ordinal);
    static_assert(index >= 0, "an entry of the table");
    static_assert(tracer::kEntries[index].arg_count == sizeof...(Args), "the table's arguments");
    static_assert(KindsFollow<Args...>(tracer::kEntries[index], std::index_sequence_for<Args...>{}),
                  "the table's kinds of arguments");
    static_assert(std::is_same_v<Function, int32_t (*)(Args...)>, "the entry's declaration");
    const Argument values[] = {ArgumentOf(args)..., Argument{0, nullptr}};
    return Forward(static_cast<std::size_t>(index), values);
}

}  // namespace surrogate

extern "C" {

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_HMAC(uint8_t* pbText, int32_t lTextLen,
                                                       uint8_t* pbKey, int32_t lKeyLen,
                                                       uint8_t* pbInner, uint8_t* pbOuter,
                                                       uint8_t* pbDigest) {
    return surrogate::Pass<decltype(&TokenMD5_HMAC), 2>(pbText, lTextLen, pbKey, lKeyLen, pbInner,
                                                        pbOuter, pbDigest);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_Hash(uint8_t* pbData, int32_t lDataLen,
                                                       uint8_t* pbDigest) {
    return surrogate::Pass<decltype(&TokenMD5_Hash), 3>(pbData, lDataLen, pbDigest);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t hCtx, int32_t lCodeRef,
                                                         uint8_t* pbOldCode, int32_t lOldLen,
                                                         uint8_t* pbNewCode, int32_t lNewLen) {
    return surrogate::Pass<decltype(&TokenChangeCode), 5>(hCtx, lCodeRef, pbOldCode, lOldLen,
                                                          pbNewCode, lNewLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeDir(int32_t hCtx, int32_t lMode, int32_t lDirID,
                                                        const char* szName) {
    return surrogate::Pass<decltype(&TokenChangeDir), 6>(hCtx, lMode, lDirID, szName);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCleanup(int32_t hCtx, int32_t lWhat) {
    return surrogate::Pass<decltype(&TokenCleanup), 7>(hCtx, lWhat);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseDevice(int32_t hCtx) {
    return surrogate::Pass<decltype(&TokenCloseDevice), 8>(hCtx);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseFile(int32_t hCtx) {
    return surrogate::Pass<decltype(&TokenCloseFile), 9>(hCtx);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateContext(int32_t* phCtx, int32_t lFlags,
                                                            int32_t lReserved) {
    return surrogate::Pass<decltype(&TokenCreateContext), 11>(phCtx, lFlags, lReserved);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateDir(int32_t hCtx, int32_t lFlags,
                                                        const char* szName, uint8_t* pbParam,
                                                        uint8_t* pRecord, int32_t lRecordLen) {
    return surrogate::Pass<decltype(&TokenCreateDir), 12>(hCtx, lFlags, szName, pbParam, pRecord,
                                                          lRecordLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateFile(int32_t hCtx, int32_t lFlags,
                                                         uint8_t* pRecord, int32_t lRecordLen) {
    return surrogate::Pass<decltype(&TokenCreateFile), 13>(hCtx, lFlags, pRecord, lRecordLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteContext(int32_t hCtx) {
    return surrogate::Pass<decltype(&TokenDeleteContext), 15>(hCtx);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteDir(int32_t hCtx, int32_t lMode, int32_t lDirID,
                                                        uint8_t* pbName) {
    return surrogate::Pass<decltype(&TokenDeleteDir), 16>(hCtx, lMode, lDirID, pbName);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteFile(int32_t hCtx, int32_t lMode,
                                                         int32_t lFileID) {
    return surrogate::Pass<decltype(&TokenDeleteFile), 17>(hCtx, lMode, lFileID);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDirectory(int32_t hCtx, int32_t lMode, int32_t lIndex,
                                                        uint8_t* pRecord, int32_t lRecordLen) {
    return surrogate::Pass<decltype(&TokenDirectory), 19>(hCtx, lMode, lIndex, pRecord, lRecordLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGenRandom(int32_t hCtx, int32_t lFlags,
                                                        uint8_t* pbOut, int32_t lLen) {
    return surrogate::Pass<decltype(&TokenGenRandom), 20>(hCtx, lFlags, pbOut, lLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetCurrentDir(int32_t hCtx, int32_t lMode,
                                                            int32_t* plPath, int32_t lMaxCount,
                                                            int32_t* plCount) {
    return surrogate::Pass<decltype(&TokenGetCurrentDir), 21>(hCtx, lMode, plPath, lMaxCount,
                                                              plCount);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetDriverVersion(void) {
    return surrogate::Pass<decltype(&TokenGetDriverVersion), 22>();
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetFileInfo(int32_t hCtx, int32_t lMode,
                                                          int32_t lFileID, uint8_t* pbName,
                                                          uint8_t* pRecord, int32_t lRecordLen) {
    return surrogate::Pass<decltype(&TokenGetFileInfo), 23>(hCtx, lMode, lFileID, pbName, pRecord,
                                                            lRecordLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetLibVersion(void) {
    return surrogate::Pass<decltype(&TokenGetLibVersion), 24>();
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetProperty(int32_t hCtx, int32_t lSelector,
                                                          uint8_t* pbParam, uint8_t* pbValue,
                                                          int32_t lValueLen) {
    return surrogate::Pass<decltype(&TokenGetProperty), 25>(hCtx, lSelector, pbParam, pbValue,
                                                            lValueLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenHashToken(int32_t hCtx, int32_t lAlgorithm,
                                                        int32_t lKeyID, uint8_t* pbData,
                                                        int32_t lDataLen, uint8_t* pbOut,
                                                        int32_t lOutLen, int32_t* plOutDone) {
    return surrogate::Pass<decltype(&TokenHashToken), 27>(hCtx, lAlgorithm, lKeyID, pbData,
                                                          lDataLen, pbOut, lOutLen, plOutDone);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5HMAC(int32_t hCtx, int32_t lKeyID, int32_t lFlags,
                                                      uint8_t* pbData, int32_t lDataLen,
                                                      uint8_t* pbMac) {
    return surrogate::Pass<decltype(&TokenMD5HMAC), 29>(hCtx, lKeyID, lFlags, pbData, lDataLen,
                                                        pbMac);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenDevice(int32_t hCtx, int32_t lDevice,
                                                         int32_t lReserved) {
    return surrogate::Pass<decltype(&TokenOpenDevice), 30>(hCtx, lDevice, lReserved);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenFile(int32_t hCtx, int32_t lMode, int32_t lFileID,
                                                       uint8_t* pRecord, int32_t lRecordLen) {
    return surrogate::Pass<decltype(&TokenOpenFile), 31>(hCtx, lMode, lFileID, pRecord, lRecordLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenRead(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                   uint8_t* pbData, int32_t lLength,
                                                   int32_t* plDone) {
    return surrogate::Pass<decltype(&TokenRead), 32>(hCtx, lMode, lOffset, pbData, lLength, plDone);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t hCtx, int32_t lLevel) {
    return surrogate::Pass<decltype(&TokenResetSecurityState), 33>(hCtx, lLevel);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenSetProperty(int32_t hCtx, int32_t lSelector,
                                                          uint8_t* pbParam, uint8_t* pbValue,
                                                          int32_t lValueLen) {
    return surrogate::Pass<decltype(&TokenSetProperty), 34>(hCtx, lSelector, pbParam, pbValue,
                                                            lValueLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t hCtx, int32_t lCodeRef,
                                                     uint8_t* pbCode, int32_t lCodeLen) {
    return surrogate::Pass<decltype(&TokenVerify), 35>(hCtx, lCodeRef, pbCode, lCodeLen);
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenWrite(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                    uint8_t* pbData, int32_t lLength,
                                                    int32_t* plDone) {
    return surrogate::Pass<decltype(&TokenWrite), 36>(hCtx, lMode, lOffset, pbData, lLength,
                                                      plDone);
}

// The software token's own exports for its store, passed on to the host (POSIX only, for now: the
// Windows stand-in exports the entries' ordinals alone).
#if !defined(_WIN32)
KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenUseStore(const char* szPath) {
    return surrogate::ChooseStore(szPath);
}

KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenStorePath(char* szPath, int32_t* pnSize) {
    return surrogate::StorePath(szPath, pnSize);
}

KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenStoreVersion(int32_t* pnVersion, int32_t* pnNewest) {
    return surrogate::StoreVersion(pnVersion, pnNewest);
}
#endif

}  // extern "C"
