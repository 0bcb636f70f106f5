#include "tests/cpp/win32/native_calls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "keyrajni_KeyraAPI.h"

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
static_assert(sizeof(void*) == 4, "the checked call is for 32-bit x86");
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

namespace keyra_test::win32 {
namespace {

bool in_call = false;
int checked_calls = 0;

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
}

CallCheck EndCheckedCall() {
    in_call = false;
    ++checked_calls;
    const KeyraCallState& state = keyra_call_state;
    CallCheck check;
    check.stack_delta =
        static_cast<int32_t>(state.esp_after - state.entry_esp - 4u - state.argument_bytes);
    check.registers_kept = state.ebx_after == kEbxCanary && state.esi_after == kEsiCanary &&
                           state.edi_after == kEdiCanary && state.ebp_after == state.ebp;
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
                      << " bytes from where a stdcall function of its type leaves it";
    }
    if (!check.registers_kept) {
        ADD_FAILURE() << name << " did not preserve ebx, esi, edi and ebp";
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
