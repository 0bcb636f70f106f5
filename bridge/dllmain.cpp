// SPDX-License-Identifier: Apache-2.0
// The library's entry point on Windows: no thread notifications, and nothing else. A context the
// Java side never deleted is not deleted when the library is unloaded.
#if defined(_WIN32)
#include <jni.h>
#include <windows.h>

#include <type_traits>

// The build must have given jni.h our jni_md.h for Windows, not the host's.
#if !defined(KEYRA_JNI_MD_WINDOWS)
#error "jni.h came with another platform's jni_md.h: see windows/jni/"
#endif
#if defined(_WIN64)
// x64 has one calling convention: the compiler must not take JNICALL for anything else.
static_assert(std::is_same_v<void(JNICALL*)(JNIEnv*, jobject), void (*)(JNIEnv*, jobject)>,
              "JNICALL must be the x64 convention");
#else
// A 32-bit JVM calls native methods with the standard calling convention (the host's JNICALL is
// empty).
static_assert(std::is_same_v<void(JNICALL*)(JNIEnv*, jobject), void(__stdcall*)(JNIEnv*, jobject)>,
              "JNICALL must be stdcall");
static_assert(!std::is_same_v<void(__stdcall*)(JNIEnv*, jobject), void (*)(JNIEnv*, jobject)>,
              "this compiler does not tell the calling conventions apart");
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
#endif
