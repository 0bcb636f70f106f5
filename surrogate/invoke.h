// SPDX-License-Identifier: Apache-2.0
// The host's calls of the real library's entries: each entry of the table (tracer/entries.h) as
// the function token/token_api.h declares, called with the arguments of a slot.
#ifndef KEYRA_SURROGATE_INVOKE_H
#define KEYRA_SURROGATE_INVOKE_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "surrogate/call_layout.h"
#include "token/token_api.h"
#include "tracer/entries.h"

namespace surrogate {

using Invoker = int32_t (*)(void* function, const Argument* args);

template <typename T>
T ArgumentAs(const Argument& arg);
template <>
inline int32_t ArgumentAs<int32_t>(const Argument& arg) {
    return arg.number;
}
template <>
inline uint8_t* ArgumentAs<uint8_t*>(const Argument& arg) {
    return static_cast<uint8_t*>(arg.pointer);
}
template <>
inline int32_t* ArgumentAs<int32_t*>(const Argument& arg) {
    return static_cast<int32_t*>(arg.pointer);
}
template <>
inline const char* ArgumentAs<const char*>(const Argument& arg) {
    return static_cast<const char*>(arg.pointer);
}

template <typename Function>
struct Invoke;
template <typename... Args>
struct Invoke<int32_t(KEYRA_TOKEN_CALL*)(Args...)> {
    using Function = int32_t(KEYRA_TOKEN_CALL*)(Args...);
    static int32_t Call(void* function, const Argument* args) {
        return With(reinterpret_cast<Function>(function), args, std::index_sequence_for<Args...>{});
    }
    template <std::size_t... I>
    static int32_t With(Function function, const Argument* args, std::index_sequence<I...>) {
        return function(ArgumentAs<Args>(args[I])...);
    }
};

struct EntryFunction {
    const char* name;
    Invoker invoke;
};

#define KEYRA_SURROGATE_ENTRY(name) \
    { #name, &Invoke < decltype(&name)> ::Call }
// In the table's order.
inline constexpr EntryFunction kEntryFunctions[] = {
    KEYRA_SURROGATE_ENTRY(TokenMD5_HMAC),
    KEYRA_SURROGATE_ENTRY(TokenMD5_Hash),
    KEYRA_SURROGATE_ENTRY(TokenChangeCode),
    KEYRA_SURROGATE_ENTRY(TokenChangeDir),
    KEYRA_SURROGATE_ENTRY(TokenCleanup),
    KEYRA_SURROGATE_ENTRY(TokenCloseDevice),
    KEYRA_SURROGATE_ENTRY(TokenCloseFile),
    KEYRA_SURROGATE_ENTRY(TokenCreateContext),
    KEYRA_SURROGATE_ENTRY(TokenCreateDir),
    KEYRA_SURROGATE_ENTRY(TokenCreateFile),
    KEYRA_SURROGATE_ENTRY(TokenDeleteContext),
    KEYRA_SURROGATE_ENTRY(TokenDeleteDir),
    KEYRA_SURROGATE_ENTRY(TokenDeleteFile),
    KEYRA_SURROGATE_ENTRY(TokenDirectory),
    KEYRA_SURROGATE_ENTRY(TokenGenRandom),
    KEYRA_SURROGATE_ENTRY(TokenGetCurrentDir),
    KEYRA_SURROGATE_ENTRY(TokenGetDriverVersion),
    KEYRA_SURROGATE_ENTRY(TokenGetFileInfo),
    KEYRA_SURROGATE_ENTRY(TokenGetLibVersion),
    KEYRA_SURROGATE_ENTRY(TokenGetProperty),
    KEYRA_SURROGATE_ENTRY(TokenHashToken),
    KEYRA_SURROGATE_ENTRY(TokenMD5HMAC),
    KEYRA_SURROGATE_ENTRY(TokenOpenDevice),
    KEYRA_SURROGATE_ENTRY(TokenOpenFile),
    KEYRA_SURROGATE_ENTRY(TokenRead),
    KEYRA_SURROGATE_ENTRY(TokenResetSecurityState),
    KEYRA_SURROGATE_ENTRY(TokenSetProperty),
    KEYRA_SURROGATE_ENTRY(TokenVerify),
    KEYRA_SURROGATE_ENTRY(TokenWrite),
};
#undef KEYRA_SURROGATE_ENTRY

constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool FollowsTheTable() {
    if (sizeof kEntryFunctions / sizeof kEntryFunctions[0] != tracer::kEntryCount) {
        return false;
    }
    for (std::size_t i = 0; i < tracer::kEntryCount; ++i) {
        if (!SameName(kEntryFunctions[i].name, tracer::kEntries[i].name)) {
            return false;
        }
    }
    return true;
}
static_assert(FollowsTheTable(), "one function for each entry of the table, in its order");

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_INVOKE_H
