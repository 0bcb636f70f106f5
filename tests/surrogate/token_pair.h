// SPDX-License-Identifier: Apache-2.0
// The surrogate's tests: the stand-in and, beside it, the same software token called directly,
// each loaded on its own (RTLD_LOCAL) and reached through its entries by name.
//
// Settings: KEYRA_TEST_STANDIN (the stand-in), KEYRA_TEST_DIRECT (the software token of this
// build), KEYRA_TEST_STORES (a folder for the stores), and the stand-in's own settings.
// token_pair.cpp is the POSIX version, token_pair_win.cpp the Windows one.
#ifndef KEYRA_TESTS_SURROGATE_TOKEN_PAIR_H
#define KEYRA_TESTS_SURROGATE_TOKEN_PAIR_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "softtoken/entries/use_store.h"
#include "token/token_api.h"

namespace surrogate_test {

// Every entry of token/token_api.h, applied to X.
// clang-format off
#define KEYRA_TEST_ENTRIES(X) \
    X(TokenMD5_HMAC) \
    X(TokenMD5_Hash) \
    X(TokenChangeCode) \
    X(TokenChangeDir) \
    X(TokenCleanup) \
    X(TokenCloseDevice) \
    X(TokenCloseFile) \
    X(TokenCreateContext) \
    X(TokenCreateDir) \
    X(TokenCreateFile) \
    X(TokenDeleteContext) \
    X(TokenDeleteDir) \
    X(TokenDeleteFile) \
    X(TokenDirectory) \
    X(TokenGenRandom) \
    X(TokenGetCurrentDir) \
    X(TokenGetDriverVersion) \
    X(TokenGetFileInfo) \
    X(TokenGetLibVersion) \
    X(TokenGetProperty) \
    X(TokenHashToken) \
    X(TokenMD5HMAC) \
    X(TokenOpenDevice) \
    X(TokenOpenFile) \
    X(TokenRead) \
    X(TokenResetSecurityState) \
    X(TokenSetProperty) \
    X(TokenVerify) \
    X(TokenWrite)
// clang-format on

// One token library's entries, and the software token's choice of store.
struct Token {
#define KEYRA_TEST_MEMBER(name) decltype(&::name) name = nullptr;
    KEYRA_TEST_ENTRIES(KEYRA_TEST_MEMBER)
#undef KEYRA_TEST_MEMBER
    decltype(&::KeyraSoftTokenUseStore) KeyraSoftTokenUseStore = nullptr;
    decltype(&::KeyraSoftTokenStorePath) KeyraSoftTokenStorePath = nullptr;
    decltype(&::KeyraSoftTokenStoreVersion) KeyraSoftTokenStoreVersion = nullptr;
};

// The stand-in, loaded once.
Token& StandIn();
// The software token, loaded once.
Token& Direct();

// A store path of its own under KEYRA_TEST_STORES, removed first.
std::string FreshStore(const std::string& name);
// Sets the environment variable `name` for this process and the hosts it starts from now on.
void SetSetting(const char* name, const std::string& value);

// The running surrogate hosts that are children of this process.
std::vector<pid_t> Hosts();
// Kills `pid` and waits until it has gone (a zombie counts as gone).
void KillAndWait(pid_t pid);
// Whether `pid` has gone within `seconds`.
bool GoneWithin(pid_t pid, double seconds);
// The number of threads of `pid`.
int Threads(pid_t pid);

// The test code's PIN, which every fresh store starts with (KEYRA_SOFTTOKEN_INITIAL_PIN).
constexpr char kPin[] = "24681357";

}  // namespace surrogate_test

#endif  // KEYRA_TESTS_SURROGATE_TOKEN_PAIR_H
