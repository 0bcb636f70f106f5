// SPDX-License-Identifier: Apache-2.0
// The machine-dependent part of jni.h for Windows, where the JVM finds the native methods among
// the DLL's exports. A 32-bit JVM calls every native method and every function of the JNI table
// with the standard calling convention (stdcall); x64 has one calling convention, which every
// function uses, so JNICALL names none there.
//
// This folder holds nothing else: it stands in place of the JDK's platform folder on the include
// path of the Windows builds, so the host JDK's jni.h is used with these definitions.
#ifndef KEYRA_WINDOWS_JNI_JNI_MD_H
#define KEYRA_WINDOWS_JNI_JNI_MD_H

#if !defined(_WIN32)
#error "this jni_md.h is for Windows only"
#endif

// Lets the build check that this header, and not the host's, came with jni.h.
#define KEYRA_JNI_MD_WINDOWS 1

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#if defined(_WIN64)
#define JNICALL
#else
#define JNICALL __stdcall
#endif

// jint is int (32 bits on Windows, x86 and x64 alike), so that it is the same type as int32_t.
typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif  // KEYRA_WINDOWS_JNI_JNI_MD_H
