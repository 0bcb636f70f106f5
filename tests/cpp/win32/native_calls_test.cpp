// SPDX-License-Identifier: Apache-2.0
// The Windows layer of the C++ tests: the check every call into JKyrAI20.dll goes through, and
// what the DLL and its token library are in this process.
#include "tests/cpp/win32/native_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/token_calls.h"

#if defined(_WIN64)
// Callees of known behaviour: one of six arguments (two of them on the stack), one that pops its
// home area as a stdcall callee would pop its arguments on x86, and ones that change a
// callee-saved general register or xmm register.
extern "C" int64_t KeyraTestSixArguments(int32_t a, int64_t b, int32_t c, int64_t d, int32_t e,
                                         int64_t f) {
    return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}
extern "C" int32_t KeyraTestPopsSixteen(void);
extern "C" int32_t KeyraTestClobbersRsi(void);
extern "C" int32_t KeyraTestClobbersR14(void);
extern "C" int32_t KeyraTestClobbersXmm7(void);
asm(R"(
    .text
    .globl KeyraTestPopsSixteen
KeyraTestPopsSixteen:
    movl $7, %eax
    ret $16
    .globl KeyraTestClobbersRsi
KeyraTestClobbersRsi:
    xorl %esi, %esi
    movl $7, %eax
    ret
    .globl KeyraTestClobbersR14
KeyraTestClobbersR14:
    xorl %r14d, %r14d
    movl $7, %eax
    ret
    .globl KeyraTestClobbersXmm7
KeyraTestClobbersXmm7:
    pxor %xmm7, %xmm7
    movl $7, %eax
    ret
)");

#else
// Callees of known behaviour: a stdcall one, a cdecl one that leaves its arguments on the stack,
// and a stdcall one that changes esi.
extern "C" int32_t __stdcall KeyraTestStdcallSum(int32_t a, int32_t b) {
    return a + b;
}
extern "C" int32_t __cdecl KeyraTestCdeclSum(int32_t a, int32_t b) {
    return a + b;
}
extern "C" int32_t __stdcall KeyraTestClobbersEsi(void);
asm(R"(
    .text
    .globl _KeyraTestClobbersEsi@0
_KeyraTestClobbersEsi@0:
    xorl %esi, %esi
    movl $7, %eax
    ret
)");

#endif

namespace keyra_test::win32 {
namespace {

using Sum = int32_t(JNICALL*)(int32_t, int32_t);
using Seven = int32_t(JNICALL*)();

template <typename Function>
const void* Address(Function function) {
    return reinterpret_cast<const void*>(function);
}

#if defined(_WIN64)
TEST(CheckedCall, PassesArgumentsInRegistersAndOnTheStack) {
    using Six = int64_t(JNICALL*)(int32_t, int64_t, int32_t, int64_t, int32_t, int64_t);
    CallCheck check;
    EXPECT_EQ(CheckedCall<Six>(Address(&KeyraTestSixArguments), check, 1, int64_t{2}, 3, int64_t{4},
                               5, int64_t{6}),
              654321);
    EXPECT_EQ(check.stack_delta, 0);
    EXPECT_TRUE(check.registers_kept);
}

TEST(CheckedCall, SeesACalleeTakeBytesOffTheStackAndCarriesOn) {
    CallCheck check;
    EXPECT_EQ(CheckedCall<Seven>(Address(&KeyraTestPopsSixteen), check), 7);
    EXPECT_EQ(check.stack_delta, 16);
    EXPECT_TRUE(check.registers_kept);
}

TEST(CheckedCall, SeesACalleeThatChangesACalleeSavedRegister) {
    for (const auto& [name, callee] :
         {std::pair{"rsi", &KeyraTestClobbersRsi}, std::pair{"r14", &KeyraTestClobbersR14},
          std::pair{"xmm7", &KeyraTestClobbersXmm7}}) {
        CallCheck check;
        EXPECT_EQ(CheckedCall<Seven>(Address(callee), check), 7) << name;
        EXPECT_EQ(check.stack_delta, 0) << name;
        EXPECT_FALSE(check.registers_kept) << name;
    }
}

TEST(CheckedCall, AnX64CalleeTakesNoArgumentsOffTheStack) {
    EXPECT_EQ((CalleePoppedBytes<JNIEnv*, jobject, jint, jbyteArray, jintArray>()), 0u);
    EXPECT_EQ((StdcallArgumentBytes<jint, jlong, jboolean>()), 16u);
}

#else
TEST(CheckedCall, PassesAStdcallCalleeOfTheRightType) {
    CallCheck check;
    EXPECT_EQ(CheckedCall<Sum>(Address(&KeyraTestStdcallSum), check, 40, 2), 42);
    EXPECT_EQ(check.stack_delta, 0);
    EXPECT_TRUE(check.registers_kept);
}

TEST(CheckedCall, SeesACdeclCalleeLeaveItsArgumentsAndCarriesOn) {
    CallCheck check;
    EXPECT_EQ(CheckedCall<Sum>(Address(&KeyraTestCdeclSum), check, 40, 2), 42);
    EXPECT_EQ(check.stack_delta, -8);
    EXPECT_TRUE(check.registers_kept);
}

TEST(CheckedCall, SeesACalleeThatChangesACalleeSavedRegister) {
    CallCheck check;
    EXPECT_EQ(CheckedCall<Seven>(Address(&KeyraTestClobbersEsi), check), 7);
    EXPECT_EQ(check.stack_delta, 0);
    EXPECT_FALSE(check.registers_kept);
}

TEST(CheckedCall, CountsTheArgumentsAsStdcallDoes) {
    EXPECT_EQ((StdcallArgumentBytes<JNIEnv*, jobject>()), 8u);
    EXPECT_EQ((StdcallArgumentBytes<JNIEnv*, jobject, jint, jbyteArray, jintArray>()), 20u);
    EXPECT_EQ((StdcallArgumentBytes<jint, jlong, jboolean>()), 16u);
}

#endif

TEST(Exports, EveryNativeMethodOfTheHeaderIsExportedByItsName) {
    ASSERT_FALSE(NativeMethodNames().empty());
    for (const char* name : NativeMethodNames()) {
        EXPECT_NE(FindExport(name), nullptr) << name;
    }
}

TEST(Exports, ACallOfANativeMethodGoesToTheDllThroughTheCheck) {
    RecorderReset();
    RecorderSetResult(kTokenGetLibVersion, 0x0A0B0C0D);
    const int before = CheckedCalls();
    EXPECT_EQ(Java_keyrajni_KeyraAPI_GetLibVersion(nullptr, nullptr), 0x0A0B0C0D);
    EXPECT_EQ(CheckedCalls(), before + 1);
    EXPECT_EQ(RecorderCallCount(), 1);
    EXPECT_EQ(RecorderCallOrdinal(0), kTokenGetLibVersion);
    RecorderReset();
}

TEST(Exports, TheTokenLibraryTheBridgeBindsIsTheRecorder) {
    ASSERT_NE(FindExport("Java_keyrajni_KeyraAPI_LoadLibrary"), nullptr);
    const HMODULE token = GetModuleHandleW(L"KYRADL20.dll");
    ASSERT_NE(token, nullptr);
    EXPECT_NE(GetProcAddress(token, "RecorderReset"), nullptr);
    // The one in this program's folder, the recorder's.
    wchar_t program[MAX_PATH];
    wchar_t library[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    ASSERT_NE(GetModuleFileNameW(token, library, MAX_PATH), 0u);
    std::wstring folder(program);
    folder.resize(folder.rfind(L'\\') + 1);
    EXPECT_EQ(std::wstring(library), folder + L"KYRADL20.dll");
}

}  // namespace
}  // namespace keyra_test::win32
