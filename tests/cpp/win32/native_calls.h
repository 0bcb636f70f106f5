// SPDX-License-Identifier: Apache-2.0
// The Windows builds of the C++ tests call the native methods of the real JKyrAI20.dll, as the JVM
// on Windows does: the DLL is loaded with LoadLibrary (beside the recording KYRADL20.dll, which the
// loader binds to its imports by ordinal), each method is found by its exported name and called
// through a JNICALL pointer of the method's exact type (stdcall on x86, the one convention on x64).
//
// The tests themselves do not change: native_calls.cpp defines every function that javac's
// keyrajni_KeyraAPI.h declares, from a table generated from that header, as a call of the export of
// the same name through CallExport. A method the DLL does not export fails the test that calls it
// (and NativeMethodNames() lets a test check them all up front).
//
// Every such call goes through KeyraCheckedCall, which checks that the callee left the stack
// pointer where its convention says (on x86 it takes its own arguments off the stack, no more and
// no fewer; on x64 it takes none) and kept the callee-saved registers (x86: ebx, esi, edi, ebp;
// x64: rbx, rbp, rdi, rsi, r12 to r15 and xmm6 to xmm15); a breach fails the running test and is
// repaired before the caller continues, so it is reported rather than crashed on.
#ifndef KEYRA_TESTS_CPP_WIN32_NATIVE_CALLS_H
#define KEYRA_TESTS_CPP_WIN32_NATIVE_CALLS_H

#include <jni.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace keyra_test::win32 {

// What one checked call left behind.
struct CallCheck {
    // The stack pointer after the call less where a callee of this type leaves it: 0, or on x86
    // -8 for a cdecl callee of two ints, which leaves its arguments on the stack.
    int32_t stack_delta = 0;
    bool registers_kept = true;  // the callee-saved registers as they were
};

// The bytes of arguments a stdcall callee of these parameters takes off the stack.
template <typename... Parameters>
constexpr uint32_t StdcallArgumentBytes() {
    return (0u + ... + static_cast<uint32_t>((sizeof(Parameters) + 3u) / 4u * 4u));
}

// The bytes of arguments a JNICALL callee of these parameters takes off the stack: on x86 a
// stdcall callee's, on x64 none (the caller owns its argument area).
template <typename... Parameters>
constexpr uint32_t CalleePoppedBytes() {
#if defined(_WIN64)
    return 0;
#else
    return StdcallArgumentBytes<Parameters...>();
#endif
}

// The entry every checked call goes through (see native_calls.cpp); never called by this name.
extern "C" void KeyraCheckedCall(void);

// Sets up and reads back the one checked call in progress (calls do not nest).
void BeginCheckedCall(const void* target, uint32_t argument_bytes);
CallCheck EndCheckedCall();

// How many checked calls have been made in this process.
int CheckedCalls();

// Calls `target` as a function of type `Function` (a JNICALL pointer) through KeyraCheckedCall,
// and leaves what the check saw in `check`. The arguments have the function's own parameter types,
// so that their sizes are what the callee takes off the stack.
template <typename Function, typename... Args>
auto CheckedCall(const void* target, CallCheck& check, Args... args)
    -> decltype(std::declval<Function>()(args...)) {
    using Result = decltype(std::declval<Function>()(args...));
    static_assert(std::is_same_v<Function, Result(JNICALL*)(Args...)>,
                  "the arguments must have the parameter types of the JNICALL function");
    BeginCheckedCall(target, CalleePoppedBytes<Args...>());
    const Function function =
        reinterpret_cast<Function>(reinterpret_cast<void*>(&KeyraCheckedCall));
    if constexpr (std::is_void_v<Result>) {
        function(args...);
        check = EndCheckedCall();
    } else {
        const Result result = function(args...);
        check = EndCheckedCall();
        return result;
    }
}

// The address of JKyrAI20.dll's export `name`, the DLL loaded from the program's folder on first
// use; null, and a failure of the running test, when there is none.
const void* FindExport(const char* name);

// Fails the running test for a breach the check saw in the call of `name`.
void ReportCallCheck(const char* name, const CallCheck& check);

// Calls JKyrAI20.dll's native method `name`, of type `Function`, checked. Without the export
// nothing is called and the result is 0.
template <typename Function, typename... Args>
auto CallExport(const char* name, Args... args) -> decltype(std::declval<Function>()(args...)) {
    using Result = decltype(std::declval<Function>()(args...));
    const void* target = FindExport(name);
    if (target == nullptr) {
        return Result();
    }
    CallCheck check;
    if constexpr (std::is_void_v<Result>) {
        CheckedCall<Function>(target, check, args...);
        ReportCallCheck(name, check);
    } else {
        const Result result = CheckedCall<Function>(target, check, args...);
        ReportCallCheck(name, check);
        return result;
    }
}

// The names of the native methods keyrajni_KeyraAPI.h declares, in its order.
const std::vector<const char*>& NativeMethodNames();

}  // namespace keyra_test::win32

#endif  // KEYRA_TESTS_CPP_WIN32_NATIVE_CALLS_H
