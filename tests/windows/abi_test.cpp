// JKyrAI20.dll as the JVM on 32-bit Windows meets it, run under wine: the DLL is loaded with
// LoadLibrary beside the recording KYRADL20.dll, each native method is found by its exported name
// and called through a stdcall pointer, and the test checks what reached each ordinal of the token
// library, what came back, and that the stack pointer and the callee-saved registers are intact
// across the call.
//
// Given an argument, the program runs instead in the folder of the build's JKyrAI20.dll and
// software token (the files a user ships, with our KYRADL20.dll in place of the maker's) and goes
// once through the lifecycle over the software token.
//
// The JNI environment here is the smallest that the lifecycle methods need. Its functions are
// declared __stdcall in their own right, not through JNICALL, so they do not compile into the JNI
// table unless jni.h's JNICALL is stdcall too.
#include <jni.h>
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "softtoken/token_errors.h"
#include "softtoken/version.h"

namespace {

// What one call through KeyraCallStdcall left behind.
struct CallCheck {
    int32_t esp_delta;  // the stack pointer after the call less before it: 0 for a stdcall callee
    uint32_t ebx;
    uint32_t esi;
    uint32_t edi;
};

constexpr uint32_t kEbxCanary = 0x5EB1C0DE;
constexpr uint32_t kEsiCanary = 0x5E51C0DE;
constexpr uint32_t kEdiCanary = 0x5ED1C0DE;

}  // namespace

// Pushes `count` arguments (the last first), loads canaries into the callee-saved registers, calls
// `function`, records the stack pointer's change and the registers, restores the stack pointer
// (so that a wrong convention is reported, not crashed on) and returns the function's result.
extern "C" int32_t KeyraCallStdcall(const void* function, const int32_t* args, int32_t count,
                                    CallCheck* check);
asm(R"(
    .text
    .globl _KeyraCallStdcall
_KeyraCallStdcall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    # 8(%ebp): function, 12(%ebp): args, 16(%ebp): count, 20(%ebp): check
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  movl 8(%ebp), %eax
    movl $0x5EB1C0DE, %ebx
    movl $0x5E51C0DE, %esi
    movl $0x5ED1C0DE, %edi
    call *%eax
    # The stack pointer is compared with its value before the arguments were pushed: ebp - 12.
    movl 20(%ebp), %ecx
    movl %esp, %edx
    subl %ebp, %edx
    addl $12, %edx
    movl %edx, 0(%ecx)
    movl %ebx, 4(%ecx)
    movl %esi, 8(%ecx)
    movl %edi, 12(%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

int failures = 0;
int checks = 0;

void Check(bool ok, const char* what, int line) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAILED (line %d): %s\n", line, what);
    }
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

// --- The recorder, by name from KYRADL20.dll (cdecl).

struct Recorder {
    void (*Reset)();
    void (*SetResult)(int32_t, int32_t);
    void (*SetOutput)(int32_t, int32_t, const uint8_t*, int32_t);
    int32_t (*CallCount)();
    int32_t (*CallOrdinal)(int32_t);
    int32_t (*CallArgCount)(int32_t);
    int64_t (*CallArg)(int32_t, int32_t);
};

template <typename Function>
bool Find(HMODULE module, const char* name, Function& function) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        std::printf("FAILED: no export %s\n", name);
        return false;
    }
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    return true;
}

// --- The smallest JNI environment: one API object with hCtx, bInit and Thrown1.

struct Report {
    jint code;
    std::string message;
};

struct ApiObject {
    jint hCtx = 0;
    jint bInit = 0;
    std::vector<Report> reports;
};

struct Env {
    JNIEnv env;
    JNINativeInterface_ table;
    ApiObject object;
    std::vector<std::string> strings;
};

Env the_env;

// The one environment; the bridge must hand back the pointer it was given.
Env* EnvOf(JNIEnv* env) {
    Check(env == &the_env.env, "the JNIEnv* reached the JNI function", __LINE__);
    return &the_env;
}

// Distinct non-null identifiers; the bridge only passes them back.
char kClassTag;
char kHCtxTag;
char kBInitTag;
char kThrown1Tag;

jclass __stdcall GetObjectClass(JNIEnv* /*env*/, jobject /*object*/) {
    return reinterpret_cast<jclass>(&kClassTag);
}

jfieldID __stdcall GetFieldID(JNIEnv* /*env*/, jclass /*cls*/, const char* name,
                              const char* signature) {
    if (std::strcmp(signature, "I") != 0) {
        return nullptr;
    }
    if (std::strcmp(name, "hCtx") == 0) {
        return reinterpret_cast<jfieldID>(&kHCtxTag);
    }
    if (std::strcmp(name, "bInit") == 0) {
        return reinterpret_cast<jfieldID>(&kBInitTag);
    }
    return nullptr;
}

jint* FieldOf(JNIEnv* env, jfieldID field) {
    ApiObject& object = EnvOf(env)->object;
    return field == reinterpret_cast<jfieldID>(&kHCtxTag) ? &object.hCtx : &object.bInit;
}

jint __stdcall GetIntField(JNIEnv* env, jobject /*object*/, jfieldID field) {
    return *FieldOf(env, field);
}

void __stdcall SetIntField(JNIEnv* env, jobject /*object*/, jfieldID field, jint value) {
    *FieldOf(env, field) = value;
}

jmethodID __stdcall GetMethodID(JNIEnv* /*env*/, jclass /*cls*/, const char* name,
                                const char* signature) {
    if (std::strcmp(name, "Thrown1") == 0 &&
        std::strcmp(signature, "(ILjava/lang/String;)V") == 0) {
        return reinterpret_cast<jmethodID>(&kThrown1Tag);
    }
    return nullptr;
}

jstring __stdcall NewStringUTF(JNIEnv* env, const char* text) {
    std::vector<std::string>& strings = EnvOf(env)->strings;
    strings.emplace_back(text);
    return reinterpret_cast<jstring>(static_cast<intptr_t>(strings.size()));
}

void __stdcall CallVoidMethodV(JNIEnv* env, jobject /*object*/, jmethodID method, va_list args) {
    if (method != reinterpret_cast<jmethodID>(&kThrown1Tag)) {
        return;
    }
    const jint code = va_arg(args, jint);
    const auto text = static_cast<size_t>(reinterpret_cast<intptr_t>(va_arg(args, jstring)));
    EnvOf(env)->object.reports.push_back({code, EnvOf(env)->strings.at(text - 1)});
}

jboolean __stdcall ExceptionCheck(JNIEnv* /*env*/) {
    return JNI_FALSE;
}

void MakeEnv(Env& env) {
    env.table = JNINativeInterface_{};
    env.table.GetObjectClass = GetObjectClass;
    env.table.GetFieldID = GetFieldID;
    env.table.GetIntField = GetIntField;
    env.table.SetIntField = SetIntField;
    env.table.GetMethodID = GetMethodID;
    env.table.NewStringUTF = NewStringUTF;
    env.table.CallVoidMethodV = CallVoidMethodV;
    env.table.ExceptionCheck = ExceptionCheck;
    env.env.functions = &env.table;
}

// --- Calling the native methods.

struct Bridge {
    HMODULE module;
    Env* env;
};

// Calls the native method `name` as the JVM does, (env, self, args...), and checks the stack and
// the callee-saved registers afterwards.
int32_t CallNative(const Bridge& bridge, const char* name, std::initializer_list<int32_t> args) {
    FARPROC function = GetProcAddress(bridge.module, name);
    Check(function != nullptr, name, __LINE__);
    if (function == nullptr) {
        return 0;
    }
    std::vector<int32_t> all = {
        static_cast<int32_t>(reinterpret_cast<intptr_t>(&bridge.env->env)),
        static_cast<int32_t>(reinterpret_cast<intptr_t>(&bridge.env->object))};
    all.insert(all.end(), args);
    CallCheck check{};
    const int32_t result = KeyraCallStdcall(reinterpret_cast<const void*>(function), all.data(),
                                            static_cast<int32_t>(all.size()), &check);
    if (check.esp_delta != 0) {
        std::printf("FAILED: %s moved the stack pointer by %d bytes\n", name,
                    static_cast<int>(check.esp_delta));
        ++failures;
    }
    if (check.ebx != kEbxCanary || check.esi != kEsiCanary || check.edi != kEdiCanary) {
        std::printf("FAILED: %s did not preserve ebx, esi and edi\n", name);
        ++failures;
    }
    checks += 2;
    return result;
}

// A pointer argument: its address is not compared.
constexpr int64_t kPointer = INT64_MIN;

struct Expected {
    int32_t ordinal;
    std::vector<int64_t> args;
};

void CheckCalls(const Recorder& recorder, std::initializer_list<Expected> expected, int line) {
    Check(recorder.CallCount() == static_cast<int32_t>(expected.size()), "number of token calls",
          line);
    int32_t call = 0;
    for (const Expected& e : expected) {
        Check(recorder.CallOrdinal(call) == e.ordinal, "ordinal reached", line);
        Check(recorder.CallArgCount(call) == static_cast<int32_t>(e.args.size()),
              "argument count reached", line);
        for (size_t arg = 0; arg < e.args.size(); ++arg) {
            if (e.args[arg] != kPointer) {
                Check(recorder.CallArg(call, static_cast<int32_t>(arg)) == e.args[arg],
                      "argument value reached", line);
            }
        }
        ++call;
    }
}

bool ReportIs(const ApiObject& object, jint code, const char* message) {
    return object.reports.size() == 1 && object.reports[0].code == code &&
           object.reports[0].message == message;
}

// The measurement itself: a cdecl callee leaves its arguments on the stack, a stdcall one does not,
// and a callee that changes a callee-saved register is seen.
extern "C" int32_t __cdecl CdeclSum(int32_t a, int32_t b) {
    return a + b;
}
extern "C" int32_t __stdcall StdcallSum(int32_t a, int32_t b) {
    return a + b;
}
extern "C" int32_t __stdcall ClobbersEsi(void);
asm(R"(
    .text
    .globl _ClobbersEsi@0
_ClobbersEsi@0:
    xorl %esi, %esi
    movl $7, %eax
    ret
)");

void TestCallCheck() {
    const int32_t args[2] = {40, 2};
    CallCheck check{};
    CHECK(KeyraCallStdcall(reinterpret_cast<const void*>(&StdcallSum), args, 2, &check) == 42);
    CHECK(check.esp_delta == 0);
    CHECK(check.ebx == kEbxCanary && check.esi == kEsiCanary && check.edi == kEdiCanary);
    CHECK(KeyraCallStdcall(reinterpret_cast<const void*>(&CdeclSum), args, 2, &check) == 42);
    CHECK(check.esp_delta == -8);
    CHECK(KeyraCallStdcall(reinterpret_cast<const void*>(&ClobbersEsi), args, 0, &check) == 7);
    CHECK(check.esp_delta == 0 && check.esi != kEsiCanary);
}

void TestVersions(const Bridge& bridge, const Recorder& recorder) {
    recorder.Reset();
    recorder.SetResult(24, 0x01020304);
    CHECK(CallNative(bridge, "Java_keyrajni_KeyraAPI_GetLibVersion", {}) == 0x01020304);
    CheckCalls(recorder, {{24, {}}}, __LINE__);

    recorder.Reset();
    recorder.SetResult(22, -2);
    CHECK(CallNative(bridge, "Java_keyrajni_KeyraAPI_GetDriverVersion", {}) == -2);
    CheckCalls(recorder, {{22, {}}}, __LINE__);
}

void TestLifecycle(const Bridge& bridge, const Recorder& recorder) {
    ApiObject& object = bridge.env->object;
    object = ApiObject{};
    object.hCtx = 0x55;
    const int32_t stored = static_cast<int32_t>(0xCAFEF00Du);

    // CreateContext stores the handle the token library wrote: 0xCAFEF00D, a negative int.
    recorder.Reset();
    const uint8_t handle[4] = {0x0D, 0xF0, 0xFE, 0xCA};
    recorder.SetOutput(11, 0, handle, 4);
    CallNative(bridge, "Java_keyrajni_KeyraAPI_CreateContext", {7, -9});
    CheckCalls(recorder, {{11, {kPointer, 7, -9}}}, __LINE__);
    CHECK(object.hCtx == stored);
    CHECK(object.bInit == 1);
    CHECK(object.reports.empty());

    // OpenDevice passes the handle and the device, and 0 in place of its second Java argument.
    recorder.Reset();
    CallNative(bridge, "Java_keyrajni_KeyraAPI_OpenDevice", {3, 99});
    CheckCalls(recorder, {{30, {stored, 3, 0}}}, __LINE__);

    // A token library error reaches Thrown1 through CallVoidMethodV.
    recorder.Reset();
    recorder.SetResult(8, 0x1F);
    CallNative(bridge, "Java_keyrajni_KeyraAPI_CloseDevice", {});
    CheckCalls(recorder, {{8, {stored}}}, __LINE__);
    CHECK(ReportIs(object, 0x1F, "CloseDevice(0x1F)."));

    // Cleanup with an int argument, then FreeLibrary closes and deletes the context.
    recorder.Reset();
    object.reports.clear();
    CallNative(bridge, "Java_keyrajni_KeyraAPI_Cleanup", {-1});
    CallNative(bridge, "Java_keyrajni_KeyraAPI_FreeLibrary", {});
    CheckCalls(recorder, {{7, {stored, -1}}, {8, {stored}}, {15, {stored}}}, __LINE__);
    CHECK(object.hCtx == 0);
    CHECK(object.bInit == 1);
    CHECK(object.reports.empty());

    // The guard: with bInit 0 nothing reaches the token library.
    recorder.Reset();
    object.bInit = 0;
    CallNative(bridge, "Java_keyrajni_KeyraAPI_OpenDevice", {0, 0});
    CheckCalls(recorder, {}, __LINE__);
    CHECK(ReportIs(object, 4, "Not initialized(0x4)."));
}

void TestSoftToken(const Bridge& bridge) {
    ApiObject& object = bridge.env->object;
    object = ApiObject{};
    CHECK(CallNative(bridge, "Java_keyrajni_KeyraAPI_GetLibVersion", {}) == softtoken::kLibVersion);
    CHECK(CallNative(bridge, "Java_keyrajni_KeyraAPI_GetDriverVersion", {}) ==
          softtoken::kDriverVersion);

    CallNative(bridge, "Java_keyrajni_KeyraAPI_CreateContext", {0, 0});
    CHECK(object.bInit == 1 && object.hCtx != 0);
    CallNative(bridge, "Java_keyrajni_KeyraAPI_OpenDevice", {0, 0});
    CHECK(object.reports.empty());
    CallNative(bridge, "Java_keyrajni_KeyraAPI_OpenDevice", {0, 0});
    CHECK(ReportIs(object, softtoken::kErrDeviceAlreadyOpen, "OpenDevice(0x25)."));
    object.reports.clear();

    CallNative(bridge, "Java_keyrajni_KeyraAPI_CloseDevice", {});
    CallNative(bridge, "Java_keyrajni_KeyraAPI_DeleteContext", {});
    CHECK(object.reports.empty());
    CHECK(object.bInit == 0 && object.hCtx != 0);
    CallNative(bridge, "Java_keyrajni_KeyraAPI_FreeLibrary", {});
    CHECK(object.hCtx == 0);
    CHECK(object.reports.empty());
}

int RunOverSoftToken() {
    // JKyrAI20.dll from the current folder, its KYRADL20.dll from the same folder.
    wchar_t path[MAX_PATH];
    const DWORD length = GetFullPathNameW(L"JKyrAI20.dll", MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        std::printf("FAILED: no full path for JKyrAI20.dll\n");
        return 1;
    }
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::printf("FAILED: LoadLibraryEx(JKyrAI20.dll): error %lu\n", GetLastError());
        return 1;
    }
    HMODULE token = GetModuleHandleW(L"KYRADL20.dll");
    CHECK(token != nullptr && GetProcAddress(token, "RecorderReset") == nullptr);

    MakeEnv(the_env);
    TestCallCheck();
    TestSoftToken({module, &the_env});
    CHECK(FreeLibrary(module) != 0);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    if (argc > 1) {
        return RunOverSoftToken();
    }
    // JKyrAI20.dll beside this program, and KYRADL20.dll (the recorder) beside it: the loader
    // binds the token library by ordinal when the bridge loads.
    HMODULE module = LoadLibraryW(L"JKyrAI20.dll");
    if (module == nullptr) {
        std::printf("FAILED: LoadLibrary(JKyrAI20.dll): error %lu\n", GetLastError());
        return 1;
    }
    HMODULE token = GetModuleHandleW(L"KYRADL20.dll");
    if (token == nullptr) {
        std::printf("FAILED: KYRADL20.dll was not loaded with JKyrAI20.dll\n");
        return 1;
    }
    Recorder recorder{};
    if (!Find(token, "RecorderReset", recorder.Reset) ||
        !Find(token, "RecorderSetResult", recorder.SetResult) ||
        !Find(token, "RecorderSetOutput", recorder.SetOutput) ||
        !Find(token, "RecorderCallCount", recorder.CallCount) ||
        !Find(token, "RecorderCallOrdinal", recorder.CallOrdinal) ||
        !Find(token, "RecorderCallArgCount", recorder.CallArgCount) ||
        !Find(token, "RecorderCallArg", recorder.CallArg)) {
        return 1;
    }

    MakeEnv(the_env);
    const Bridge bridge{module, &the_env};

    TestCallCheck();
    TestVersions(bridge, recorder);
    TestLifecycle(bridge, recorder);

    CHECK(FreeLibrary(module) != 0);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
