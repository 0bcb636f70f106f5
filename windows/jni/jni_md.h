// The machine-dependent part of jni.h for 32-bit Windows, where the JVM calls every native method
// and every function of the JNI table with the standard calling convention (stdcall) and finds the
// native methods among the DLL's exports.
//
// This folder holds nothing else: it stands in place of the JDK's platform folder on the include
// path of the Windows build, so the host JDK's jni.h is used with these definitions.
#ifndef KEYRA_WINDOWS_JNI_JNI_MD_H
#define KEYRA_WINDOWS_JNI_JNI_MD_H

#if !defined(_WIN32) || defined(_WIN64)
#error "this jni_md.h is for 32-bit Windows only"
#endif

// Lets the build check that this header, and not the host's, came with jni.h.
#define KEYRA_JNI_MD_WIN32 1

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

// jint is int (32 bits on Windows), so that it is the same type as int32_t.
typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif  // KEYRA_WINDOWS_JNI_JNI_MD_H
