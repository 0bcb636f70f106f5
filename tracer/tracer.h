// SPDX-License-Identifier: Apache-2.0
// The tracer's state in a process: its settings, the real token library's entries and the trace
// file, made on the first call of any entry and kept until the process ends.
//
// Settings (environment variables, read once, at the first call):
//   KEYRA_TRACE_LIBRARY       the real token library (see platform.h for the Windows default)
//   KEYRA_TRACE_FILE          the trace file; unset, or refused (platform.h): calls are passed on
//                             and not traced
//   KEYRA_TRACE_SHOW_SECRETS  1: PINs and keys are written in the clear (a test device only)
//   KEYRA_TRACE_MAX_BYTES     how many bytes of each buffer a line shows, 64 to 1048576 in decimal
//                             digits alone (1024)
#ifndef KEYRA_TRACER_TRACER_H
#define KEYRA_TRACER_TRACER_H

#include <atomic>
#include <cstdint>
#include <string>

#include "token/result_codes.h"
#include "tracer/entries.h"
#include "tracer/trace_line.h"

namespace tracer {

// What an entry answers when the real library, or its entry, is not there.
constexpr int32_t kUnavailable = keyra::codes::kErrNotSupported;

constexpr std::size_t kDefaultMaxBytes = 1024;
constexpr std::size_t kLeastMaxBytes = 64;
constexpr std::size_t kMostMaxBytes = 1048576;

class Tracer {
  public:
    // The one tracer of the process.
    static Tracer& Get();

    // The real library's entry at this index of kEntries, or null when it has none.
    void* Entry(std::size_t index) const { return entries_[index]; }

    // Whether calls are written to a trace file.
    bool Tracing() const { return file_ != -1; }
    const LineOptions& options() const { return options_; }

    // Appends a finished line to the trace file; the first failure is told on standard error.
    void Write(const std::string& line);

    // Tells the user `message` on standard error and, when tracing, in an "error" line.
    void Report(const std::string& message);

  private:
    Tracer();

    LineOptions options_{kDefaultMaxBytes, false};
    intptr_t file_ = -1;
    void* entries_[kMaxEntries] = {};
    std::atomic<bool> write_failed_{false};
};

// When and where, for a line made now.
Stamp StampNow();

}  // namespace tracer

#endif  // KEYRA_TRACER_TRACER_H
