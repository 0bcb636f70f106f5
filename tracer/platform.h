// SPDX-License-Identifier: Apache-2.0
// What the tracer asks of the operating system: its settings, the real token library, the trace
// file, and who is calling. platform.cpp is the POSIX version, platform_win.cpp the Windows one.
#ifndef KEYRA_TRACER_PLATFORM_H
#define KEYRA_TRACER_PLATFORM_H

#include <cstdint>
#include <string>

namespace tracer {

// The environment variable `name`, empty when it is unset.
std::string Setting(const char* name);

// The real token library: the file KEYRA_TRACE_LIBRARY names (on Windows, by default
// KYRADL20-real.dll in the tracer's own folder), loaded. Null, with `error` saying why, when it
// cannot be loaded, or when it is this tracer itself.
void* LoadRealLibrary(std::string& error);

// Entry `ordinal` of the real library: on Windows by its ordinal, elsewhere by its name. Null when
// the library has no such entry.
void* FindRealEntry(void* library, int32_t ordinal, const char* name);

// Whether `address` lies in the tracer's own module: an entry that resolves there would call the
// tracer again.
bool IsOwnCode(const void* address);

// The trace file KEYRA_TRACE_FILE names, opened for appending (created, mode 0600, when missing;
// the folder is not created), without waiting whatever the path names. Only a regular file of one
// name is taken, never through a link at the path; on POSIX it must also be the effective user's
// own and closed to group and others. -1, with `error` saying why, when it cannot be opened or is
// refused; -1 with no error when the setting is unset.
intptr_t OpenTraceFile(std::string& error);

// Appends `line` to the file in one write, which the system places at the end of the file as a
// whole, whoever else is appending. False, with `error`, when it could not be written whole.
bool AppendToTraceFile(intptr_t file, const std::string& line, std::string& error);

int64_t ProcessId();
int64_t ThreadId();

// Tells the user, on the standard error stream.
void Warn(const std::string& message);

}  // namespace tracer

#endif  // KEYRA_TRACER_PLATFORM_H
