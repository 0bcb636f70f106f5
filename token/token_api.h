// SPDX-License-Identifier: Apache-2.0
// The token library's entries, as the bridge imports them.
//
// This header is the one list of the token library's interface: every entry with its ordinal (the
// "@N" comment before it, read by the build to make the Windows import definitions) and its
// arguments. The bridge, the software token and the recording test double all compile against it,
// so a mismatch in any argument fails the build.
//
// Conventions of every entry:
// - 32-bit arguments only: the context handle and every int are int32_t, a byte buffer is uint8_t*,
//   a pointer to ints is int32_t*, a record is passed as uint8_t* beside its length, and a
//   NUL-terminated string is const char*.
// - The result is an int32_t: 0 for success, any other value an error code. The two version entries
//   return a value instead.
// - Windows: the standard calling convention (WINAPI), imported from KYRADL20.dll by ordinal.
//   Elsewhere: the platform's C calling convention, from the shared library libKYRADL20.so.
#ifndef KEYRA_TOKEN_TOKEN_API_H
#define KEYRA_TOKEN_TOKEN_API_H

#include <stdint.h>

#if defined(_WIN32)
#define KEYRA_TOKEN_CALL __stdcall
#if defined(KEYRA_TOKEN_IMPLEMENTATION)
#define KEYRA_TOKEN_API
#else
#define KEYRA_TOKEN_API __declspec(dllimport)
#endif
#else
#define KEYRA_TOKEN_CALL
#define KEYRA_TOKEN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* @2 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_HMAC(uint8_t* pbText, int32_t lTextLen,
                                                                uint8_t* pbKey, int32_t lKeyLen,
                                                                uint8_t* pbInner, uint8_t* pbOuter,
                                                                uint8_t* pbDigest);
/* @3 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_Hash(uint8_t* pbData, int32_t lDataLen,
                                                                uint8_t* pbDigest);
/* @5 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t hCtx, int32_t lCodeRef,
                                                                  uint8_t* pbOldCode,
                                                                  int32_t lOldLen,
                                                                  uint8_t* pbNewCode,
                                                                  int32_t lNewLen);
/* @6 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeDir(int32_t hCtx, int32_t lMode,
                                                                 int32_t lDirID,
                                                                 const char* szName);
/* @7 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCleanup(int32_t hCtx, int32_t lWhat);
/* @8 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseDevice(int32_t hCtx);
/* @9 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseFile(int32_t hCtx);
/* @11 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateContext(int32_t* phCtx,
                                                                      int32_t lFlags,
                                                                      int32_t lReserved);
/* @12 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateDir(int32_t hCtx, int32_t lFlags,
                                                                  const char* szName,
                                                                  uint8_t* pbParam,
                                                                  uint8_t* pRecord,
                                                                  int32_t lRecordLen);
/* @13 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateFile(int32_t hCtx, int32_t lFlags,
                                                                   uint8_t* pRecord,
                                                                   int32_t lRecordLen);
/* @15 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteContext(int32_t hCtx);
/* @16 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteDir(int32_t hCtx, int32_t lMode,
                                                                  int32_t lDirID, uint8_t* pbName);
/* @17 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteFile(int32_t hCtx, int32_t lMode,
                                                                   int32_t lFileID);
/* @19 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDirectory(int32_t hCtx, int32_t lMode,
                                                                  int32_t lIndex, uint8_t* pRecord,
                                                                  int32_t lRecordLen);
/* @20 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGenRandom(int32_t hCtx, int32_t lFlags,
                                                                  uint8_t* pbOut, int32_t lLen);
/* @21 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetCurrentDir(int32_t hCtx, int32_t lMode,
                                                                      int32_t* plPath,
                                                                      int32_t lMaxCount,
                                                                      int32_t* plCount);
/* @22 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetDriverVersion(void);
/* @23 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetFileInfo(int32_t hCtx, int32_t lMode,
                                                                    int32_t lFileID,
                                                                    uint8_t* pbName,
                                                                    uint8_t* pRecord,
                                                                    int32_t lRecordLen);
/* @24 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetLibVersion(void);
/* @25 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetProperty(int32_t hCtx, int32_t lSelector,
                                                                    uint8_t* pbParam,
                                                                    uint8_t* pbValue,
                                                                    int32_t lValueLen);
/* @27 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenHashToken(int32_t hCtx, int32_t lAlgorithm,
                                                                  int32_t lKeyID, uint8_t* pbData,
                                                                  int32_t lDataLen, uint8_t* pbOut,
                                                                  int32_t lOutLen,
                                                                  int32_t* plOutDone);
/* @29 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5HMAC(int32_t hCtx, int32_t lKeyID,
                                                                int32_t lFlags, uint8_t* pbData,
                                                                int32_t lDataLen, uint8_t* pbMac);
/* @30 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenDevice(int32_t hCtx, int32_t lDevice,
                                                                   int32_t lReserved);
/* @31 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenFile(int32_t hCtx, int32_t lMode,
                                                                 int32_t lFileID, uint8_t* pRecord,
                                                                 int32_t lRecordLen);
/* @32 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenRead(int32_t hCtx, int32_t lMode,
                                                             int32_t lOffset, uint8_t* pbData,
                                                             int32_t lLength, int32_t* plDone);
/* @33 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t hCtx,
                                                                           int32_t lLevel);
/* @34 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenSetProperty(int32_t hCtx, int32_t lSelector,
                                                                    uint8_t* pbParam,
                                                                    uint8_t* pbValue,
                                                                    int32_t lValueLen);
/* @35 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t hCtx, int32_t lCodeRef,
                                                               uint8_t* pbCode, int32_t lCodeLen);
/* @36 */ KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenWrite(int32_t hCtx, int32_t lMode,
                                                              int32_t lOffset, uint8_t* pbData,
                                                              int32_t lLength, int32_t* plDone);

#ifdef __cplusplus
}
#endif

#endif  // KEYRA_TOKEN_TOKEN_API_H
