// SPDX-License-Identifier: Apache-2.0
// The Windows natives as keyrajni.jar carries them (windows-x86/JKyrAI20.dll, and the software
// token in windows-x86/softtoken/; windows-x86_64/ likewise), loaded the way the JVM loads a
// library named by its full path: with LoadLibrary, whose search for the bridge's KYRADL20.dll does
// not include the bridge's folder.
//
//   keyra_jar_natives_test BRIDGE TOKEN    (host paths; run from a folder without KYRADL20.dll)
//
// The bridge alone does not bind the jar's software token; with the token loaded first by its full
// path, as the property keyrajni.softtoken=true does, the bridge binds that one.
#include <windows.h>

#include <cstdio>
#include <string>

#include "keyrajni_KeyraAPI.h"

namespace {

int failures = 0;

void Check(bool condition, const char* what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition) {
        ++failures;
    }
}

// A host path as wine sees it: the host's root is drive Z:.
std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path.rfind('\\', 0) == 0 ? "Z:" + path : path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("FAILED: usage: keyra_jar_natives_test BRIDGE TOKEN\n");
        return 2;
    }
    const std::string bridge_path = WindowsPath(argv[1]);
    const std::string token_path = WindowsPath(argv[2]);

    HMODULE alone = LoadLibraryA(bridge_path.c_str());
    Check(alone == nullptr && GetLastError() == ERROR_MOD_NOT_FOUND,
          "the jar's bridge alone finds no KYRADL20.dll: the jar's software token is not used "
          "unasked");
    if (alone != nullptr) {
        FreeLibrary(alone);
    }

    HMODULE token = LoadLibraryA(token_path.c_str());
    Check(token != nullptr, "the jar's software token loads by its full path");
    HMODULE bridge = LoadLibraryA(bridge_path.c_str());
    Check(bridge != nullptr, "the jar's bridge loads once the software token is loaded");
    if (token == nullptr || bridge == nullptr) {
        return 1;
    }
    Check(GetModuleHandleA("KYRADL20.dll") == token, "the bridge binds the loaded software token");

    using Version = jint(JNICALL*)(JNIEnv*, jobject);
    using TokenVersion = int32_t(WINAPI*)();
    // GetLibVersion makes no JNI call: it needs no environment.
    auto native = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(bridge, "Java_keyrajni_KeyraAPI_GetLibVersion")));
    auto entry = reinterpret_cast<TokenVersion>(
        reinterpret_cast<void*>(GetProcAddress(token, MAKEINTRESOURCEA(24))));
    Check(native != nullptr && entry != nullptr && native(nullptr, nullptr) == entry() &&
              entry() == 0x00020001,
          "GetLibVersion answers the software token's version");

    FreeLibrary(bridge);
    FreeLibrary(token);
    std::printf("%s\n", failures == 0 ? "jar natives: ok" : "jar natives: FAILED");
    return failures == 0 ? 0 : 1;
}
