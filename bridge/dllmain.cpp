// The library's entry point on Windows: no thread notifications, and nothing else. A context the
// Java side never deleted is not deleted when the library is unloaded.
#if defined(_WIN32)
#include <jni.h>
#include <windows.h>

#include <type_traits>

// The JVM calls native methods with the standard calling convention: the build must have given
// jni.h our jni_md.h for 32-bit Windows, not the host's (whose JNICALL is empty).
#if !defined(KEYRA_JNI_MD_WIN32)
#error "jni.h came with another platform's jni_md.h: see windows/jni/"
#endif
static_assert(std::is_same_v<void(JNICALL*)(JNIEnv*, jobject), void(__stdcall*)(JNIEnv*, jobject)>,
              "JNICALL must be stdcall");
static_assert(!std::is_same_v<void(__stdcall*)(JNIEnv*, jobject), void (*)(JNIEnv*, jobject)>,
              "this compiler does not tell the calling conventions apart");

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
#endif
