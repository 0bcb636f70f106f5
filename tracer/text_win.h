// SPDX-License-Identifier: Apache-2.0
// What the tracer on Windows, and the surrogate's stand-in and host there, read of the system and
// say of it: a setting, a path in UTF-8, the system's message for an error, a module's file.
#ifndef KEYRA_TRACER_TEXT_WIN_H
#define KEYRA_TRACER_TEXT_WIN_H

#include <windows.h>

#include <string>

namespace tracer {

// The environment variable `name`, empty when it is unset.
std::wstring Variable(const wchar_t* name);

std::string Utf8(const std::wstring& text);

// "error N (the system's message)".
std::string SystemMessage(DWORD code);

// The full path of `module`'s file (null: the program's), empty when the system gives none.
std::wstring ModulePath(HMODULE module);

// The folder of `path`, with its separator: empty when it has none.
std::wstring FolderOf(const std::wstring& path);

}  // namespace tracer

#endif  // KEYRA_TRACER_TEXT_WIN_H
