// SPDX-License-Identifier: Apache-2.0
#include "tests/cpp/win32/native_calls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "keyrajni_KeyraAPI.h"

#if defined(_WIN64)
namespace keyra_test::win32 {
namespace {

// The canary of callee-saved register i (in KeyraCallState's order), and of each half of xmm6 to
// xmm15.
constexpr uint64_t kRegisterCanary = 0x5EC0DE005EC0DE00;
constexpr uint64_t kXmmCanary = 0x5EC0DE115EC0DE11;

}  // namespace
}  // namespace keyra_test::win32

// The state of the checked call in progress, shared with the assembly below (offsets in bytes).
extern "C" {
struct KeyraCallState {
    const void* target;        // 0: the function to call
    uint64_t argument_bytes;   // 8: always 0: an x64 callee takes nothing off the stack
    uint64_t return_address;   // 16: the caller's
    uint64_t entry_rsp;        // 24: the stack pointer at entry, pointing at the return address
    uint64_t saved[8];         // 32: the caller's rbx, rbp, rdi, rsi, r12, r13, r14, r15
    uint64_t saved_xmm[20];    // 96: the caller's xmm6 to xmm15
    uint64_t rsp_after;        // 256: the stack pointer after the callee returned
    uint64_t after[8];         // 264: rbx to r15 after the callee returned
    uint64_t after_xmm[20];    // 328: xmm6 to xmm15 after the callee returned
    uint64_t canaries[8];      // 488: what rbx to r15 hold when the callee is entered
    uint64_t xmm_canaries[2];  // 552: what each of xmm6 to xmm15 holds then
};
KeyraCallState keyra_call_state;
}
// The assembly below reads and writes KeyraCallState at these offsets.
static_assert(offsetof(KeyraCallState, argument_bytes) == 8, "argument_bytes");
static_assert(offsetof(KeyraCallState, return_address) == 16, "return_address");
static_assert(offsetof(KeyraCallState, entry_rsp) == 24, "entry_rsp");
static_assert(offsetof(KeyraCallState, saved) == 32, "saved");
static_assert(offsetof(KeyraCallState, saved_xmm) == 96, "saved_xmm");
static_assert(offsetof(KeyraCallState, rsp_after) == 256, "rsp_after");
static_assert(offsetof(KeyraCallState, after) == 264, "after");
static_assert(offsetof(KeyraCallState, after_xmm) == 328, "after_xmm");
static_assert(offsetof(KeyraCallState, canaries) == 488, "canaries");
static_assert(offsetof(KeyraCallState, xmm_canaries) == 552, "xmm_canaries");

// Entered through a pointer of the callee's own type, so the arguments are in rcx, rdx, r8 and r9
// and on the stack above the caller's return address (its 32-byte home area, then the fifth
// argument on). Takes that return address off the stack and calls the target in its place, so the
// target finds the stack as the caller laid it out and aligned as at any call; the callee-saved
// registers hold canaries then. Afterwards records the stack pointer and the registers, puts back
// the stack pointer and the caller's registers, and returns to the caller with the target's result
// in rax (or xmm0) untouched. r10 and r11 are the scratch registers: no argument is passed in them.
asm(R"(
    .text
    .globl KeyraCheckedCall
KeyraCheckedCall:
    leaq keyra_call_state(%rip), %r10
    movq (%rsp), %r11
    movq %r11, 16(%r10)
    movq %rsp, 24(%r10)
    movq %rbx, 32(%r10)
    movq %rbp, 40(%r10)
    movq %rdi, 48(%r10)
    movq %rsi, 56(%r10)
    movq %r12, 64(%r10)
    movq %r13, 72(%r10)
    movq %r14, 80(%r10)
    movq %r15, 88(%r10)
    movdqu %xmm6, 96(%r10)
    movdqu %xmm7, 112(%r10)
    movdqu %xmm8, 128(%r10)
    movdqu %xmm9, 144(%r10)
    movdqu %xmm10, 160(%r10)
    movdqu %xmm11, 176(%r10)
    movdqu %xmm12, 192(%r10)
    movdqu %xmm13, 208(%r10)
    movdqu %xmm14, 224(%r10)
    movdqu %xmm15, 240(%r10)
    movq 488(%r10), %rbx
    movq 496(%r10), %rbp
    movq 504(%r10), %rdi
    movq 512(%r10), %rsi
    movq 520(%r10), %r12
    movq 528(%r10), %r13
    movq 536(%r10), %r14
    movq 544(%r10), %r15
    movdqu 552(%r10), %xmm6
    movdqa %xmm6, %xmm7
    movdqa %xmm6, %xmm8
    movdqa %xmm6, %xmm9
    movdqa %xmm6, %xmm10
    movdqa %xmm6, %xmm11
    movdqa %xmm6, %xmm12
    movdqa %xmm6, %xmm13
    movdqa %xmm6, %xmm14
    movdqa %xmm6, %xmm15
    addq $8, %rsp
    callq *(%r10)
    leaq keyra_call_state(%rip), %r10
    movq %rsp, 256(%r10)
    movq %rbx, 264(%r10)
    movq %rbp, 272(%r10)
    movq %rdi, 280(%r10)
    movq %rsi, 288(%r10)
    movq %r12, 296(%r10)
    movq %r13, 304(%r10)
    movq %r14, 312(%r10)
    movq %r15, 320(%r10)
    movdqu %xmm6, 328(%r10)
    movdqu %xmm7, 344(%r10)
    movdqu %xmm8, 360(%r10)
    movdqu %xmm9, 376(%r10)
    movdqu %xmm10, 392(%r10)
    movdqu %xmm11, 408(%r10)
    movdqu %xmm12, 424(%r10)
    movdqu %xmm13, 440(%r10)
    movdqu %xmm14, 456(%r10)
    movdqu %xmm15, 472(%r10)
    movq 24(%r10), %rsp
    addq $8, %rsp
    movq 32(%r10), %rbx
    movq 40(%r10), %rbp
    movq 48(%r10), %rdi
    movq 56(%r10), %rsi
    movq 64(%r10), %r12
    movq 72(%r10), %r13
    movq 80(%r10), %r14
    movq 88(%r10), %r15
    movdqu 96(%r10), %xmm6
    movdqu 112(%r10), %xmm7
    movdqu 128(%r10), %xmm8
    movdqu 144(%r10), %xmm9
    movdqu 160(%r10), %xmm10
    movdqu 176(%r10), %xmm11
    movdqu 192(%r10), %xmm12
    movdqu 208(%r10), %xmm13
    movdqu 224(%r10), %xmm14
    movdqu 240(%r10), %xmm15
    jmpq *16(%r10)
)");

#else
namespace keyra_test::win32 {
namespace {

constexpr uint32_t kEbxCanary = 0x5EB1C0DE;
constexpr uint32_t kEsiCanary = 0x5E51C0DE;
constexpr uint32_t kEdiCanary = 0x5ED1C0DE;

}  // namespace
}  // namespace keyra_test::win32

// The state of the checked call in progress, shared with the assembly below (offsets in bytes).
extern "C" {
struct KeyraCallState {
    const void* target;       // 0: the function to call
    uint32_t argument_bytes;  // 4: what a stdcall callee of its type takes off the stack
    uint32_t return_address;  // 8: the caller's
    uint32_t entry_esp;       // 12: the stack pointer at entry, pointing at the return address
    uint32_t ebx;             // 16: the caller's callee-saved registers
    uint32_t esi;             // 20
    uint32_t edi;             // 24
    uint32_t ebp;             // 28
    uint32_t esp_after;       // 32: the stack pointer after the callee returned
    uint32_t ebx_after;       // 36: the registers after the callee returned
    uint32_t esi_after;       // 40
    uint32_t edi_after;       // 44
    uint32_t ebp_after;       // 48
};
KeyraCallState keyra_call_state;
}
// The assembly below reads and writes KeyraCallState at these offsets.
static_assert(offsetof(KeyraCallState, argument_bytes) == 4, "argument_bytes");
static_assert(offsetof(KeyraCallState, return_address) == 8, "return_address");
static_assert(offsetof(KeyraCallState, entry_esp) == 12, "entry_esp");
static_assert(offsetof(KeyraCallState, ebx) == 16 && offsetof(KeyraCallState, ebp) == 28, "ebx");
static_assert(offsetof(KeyraCallState, esp_after) == 32, "esp_after");
static_assert(offsetof(KeyraCallState, ebx_after) == 36 &&
                  offsetof(KeyraCallState, ebp_after) == 48,
              "ebx_after");
static_assert(sizeof(KeyraCallState) == 52, "KeyraCallState");

// Entered through a pointer of the callee's own type, so the arguments lie on the stack as the
// caller pushed them, above its return address. Takes that return address off the stack and calls
// the target in its place, with canaries in ebx, esi and edi; then records the stack pointer and
// the registers, puts back the stack pointer a stdcall callee leaves and the caller's registers,
// and returns to the caller with the target's result in eax (and edx) untouched.
asm(R"(
    .text
    .globl _KeyraCheckedCall
_KeyraCheckedCall:
    movl (%esp), %ecx
    movl %ecx, _keyra_call_state+8
    movl %esp, _keyra_call_state+12
    movl %ebx, _keyra_call_state+16
    movl %esi, _keyra_call_state+20
    movl %edi, _keyra_call_state+24
    movl %ebp, _keyra_call_state+28
    movl $0x5EB1C0DE, %ebx
    movl $0x5E51C0DE, %esi
    movl $0x5ED1C0DE, %edi
    addl $4, %esp
    call *_keyra_call_state
    movl %esp, _keyra_call_state+32
    movl %ebx, _keyra_call_state+36
    movl %esi, _keyra_call_state+40
    movl %edi, _keyra_call_state+44
    movl %ebp, _keyra_call_state+48
    movl _keyra_call_state+12, %esp
    addl $4, %esp
    addl _keyra_call_state+4, %esp
    movl _keyra_call_state+16, %ebx
    movl _keyra_call_state+20, %esi
    movl _keyra_call_state+24, %edi
    movl _keyra_call_state+28, %ebp
    jmp *_keyra_call_state+8
)");

#endif

namespace keyra_test::win32 {
namespace {

bool in_call = false;
int checked_calls = 0;

#if defined(_WIN64)
constexpr const char* kConvention = "x64";
constexpr const char* kCalleeSaved = "rbx, rbp, rdi, rsi, r12 to r15 and xmm6 to xmm15";
#else
constexpr const char* kConvention = "stdcall";
constexpr const char* kCalleeSaved = "ebx, esi, edi and ebp";
#endif

// JKyrAI20.dll from the current folder, and its KYRADL20.dll from the same folder: the program's
// own, or the folder a suite runs in (the files a user ships, say).
HMODULE LoadBridge() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetFullPathNameW(L"JKyrAI20.dll", MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE Bridge() {
    static const HMODULE module = LoadBridge();
    return module;
}

// After the last test: the DLL loaded by the tests unloads.
class UnloadsTheBridge : public ::testing::Environment {
  public:
    void TearDown() override {
        const HMODULE module = GetModuleHandleW(L"JKyrAI20.dll");
        if (module != nullptr) {
            EXPECT_NE(FreeLibrary(module), 0) << "FreeLibrary(JKyrAI20.dll): " << GetLastError();
        }
    }
};
::testing::Environment* const unloads_the_bridge =
    ::testing::AddGlobalTestEnvironment(new UnloadsTheBridge);

}  // namespace

void BeginCheckedCall(const void* target, uint32_t argument_bytes) {
    if (in_call) {
        // The state of the call in progress would be lost, and its return with it.
        std::fprintf(stderr, "checked calls do not nest\n");
        std::abort();
    }
    in_call = true;
    keyra_call_state = KeyraCallState{};
    keyra_call_state.target = target;
    keyra_call_state.argument_bytes = argument_bytes;
#if defined(_WIN64)
    for (uint64_t i = 0; i < 8; ++i) {
        keyra_call_state.canaries[i] = kRegisterCanary + i;
    }
    keyra_call_state.xmm_canaries[0] = kXmmCanary;
    keyra_call_state.xmm_canaries[1] = ~kXmmCanary;
#endif
}

CallCheck EndCheckedCall() {
    in_call = false;
    ++checked_calls;
    const KeyraCallState& state = keyra_call_state;
    CallCheck check;
#if defined(_WIN64)
    check.stack_delta =
        static_cast<int32_t>(state.rsp_after - state.entry_rsp - 8u - state.argument_bytes);
    for (int i = 0; i < 8; ++i) {
        check.registers_kept = check.registers_kept && state.after[i] == state.canaries[i];
    }
    for (int i = 0; i < 20; ++i) {
        check.registers_kept =
            check.registers_kept && state.after_xmm[i] == state.xmm_canaries[i % 2];
    }
#else
    check.stack_delta =
        static_cast<int32_t>(state.esp_after - state.entry_esp - 4u - state.argument_bytes);
    check.registers_kept = state.ebx_after == kEbxCanary && state.esi_after == kEsiCanary &&
                           state.edi_after == kEdiCanary && state.ebp_after == state.ebp;
#endif
    return check;
}

int CheckedCalls() {
    return checked_calls;
}

const void* FindExport(const char* name) {
    const HMODULE module = Bridge();
    if (module == nullptr) {
        ADD_FAILURE() << "LoadLibrary(JKyrAI20.dll) failed: error " << GetLastError();
        return nullptr;
    }
    const FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        ADD_FAILURE() << "JKyrAI20.dll exports no " << name;
        return nullptr;
    }
    return reinterpret_cast<const void*>(address);
}

void ReportCallCheck(const char* name, const CallCheck& check) {
    if (check.stack_delta != 0) {
        ADD_FAILURE() << name << " left the stack pointer " << check.stack_delta
                      << " bytes from where a " << kConvention << " function of its type leaves it";
    }
    if (!check.registers_kept) {
        ADD_FAILURE() << name << " did not preserve " << kCalleeSaved;
    }
}

const std::vector<const char*>& NativeMethodNames() {
    static const std::vector<const char*> names = {
#define KEYRA_NATIVE_METHOD(name, result, parameters, ...) #name,
#include "native_methods.inc"
#undef KEYRA_NATIVE_METHOD
    };
    return names;
}

}  // namespace keyra_test::win32

// Each native method the header declares, as a checked call of JKyrAI20.dll's export of that name.
#define KEYRA_NATIVE_METHOD(name, result, parameters, ...)                         \
    extern "C" result JNICALL name parameters {                                    \
        return keyra_test::win32::CallExport<decltype(&name)>(#name, __VA_ARGS__); \
    }
#include "native_methods.inc"
#undef KEYRA_NATIVE_METHOD
