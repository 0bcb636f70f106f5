// SPDX-License-Identifier: Apache-2.0
// The tracer's tests read the trace file the tracer writes (KEYRA_TRACE_FILE), line by line, as a
// user's script would.
#ifndef KEYRA_TESTS_TRACER_TRACE_FILE_H
#define KEYRA_TESTS_TRACER_TRACE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracer_test {

// The trace file that KEYRA_TRACE_FILE names, read from where the last look stopped.
class TraceFile {
  public:
    TraceFile();

    // The lines written since the last look, without their newlines and without the blank ones;
    // a last line without its newline is kept for the next look.
    std::vector<std::string> NewLines();

    // Everything in the file.
    std::string All() const;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::size_t offset_ = 0;
};

// Whether `line` is one whole line of the trace: a JSON object of the current format whose braces
// and quotes balance.
bool IsWholeLine(const std::string& line);

// The value of the member `key` of the line's object at the outer level, or of the object `within`
// ("args", "out"), as its JSON text ("32", "\"TokenRead\"", "{...}"); empty when there is none.
std::string Member(const std::string& line, const std::string& key, const std::string& within = "");

// Bytes as the trace writes them: lowercase hex.
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace tracer_test

#endif  // KEYRA_TESTS_TRACER_TRACE_FILE_H
