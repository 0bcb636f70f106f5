// SPDX-License-Identifier: Apache-2.0
#include "tests/tracer/trace_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tracer_test {

TraceFile::TraceFile() {
    const char* path = std::getenv("KEYRA_TRACE_FILE");
    path_ = path != nullptr ? path : "";
}

std::string TraceFile::All() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> TraceFile::NewLines() {
    const std::string text = All();
    std::vector<std::string> lines;
    while (offset_ < text.size()) {
        const std::size_t end = text.find('\n', offset_);
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(offset_, end - offset_);
        offset_ = end + 1;
        // Blanks that keep a line from crossing a page (tracer/platform.cpp).
        if (line.find_first_not_of(' ') != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

namespace {

// The end of the JSON value that starts at `at`: one past its last character; npos when the text
// ends inside a string, an object or an array (a cut line).
std::size_t ValueEnd(const std::string& text, std::size_t at) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                if (depth == 0) {
                    return i + 1;
                }
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return i;
            }
            if (--depth == 0) {
                return i + 1;
            }
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return depth == 0 && !in_string ? text.size() : std::string::npos;
}

// The members of the object that starts at `at`: key -> value text.
std::string FindMember(const std::string& text, std::size_t at, const std::string& key) {
    if (at >= text.size() || text[at] != '{') {
        return "";
    }
    std::size_t i = at + 1;
    while (i < text.size() && text[i] == '"') {
        const std::size_t key_end = text.find('"', i + 1);
        if (key_end == std::string::npos || key_end + 1 >= text.size() ||
            text[key_end + 1] != ':') {
            return "";
        }
        const std::string name = text.substr(i + 1, key_end - i - 1);
        const std::size_t value = key_end + 2;
        const std::size_t end = ValueEnd(text, value);
        if (name == key) {
            return text.substr(value, end - value);
        }
        if (end >= text.size() || text[end] != ',') {
            return "";
        }
        i = end + 1;
    }
    return "";
}

}  // namespace

bool IsWholeLine(const std::string& line) {
    return line.rfind("{\"trace\":1,", 0) == 0 && ValueEnd(line, 0) == line.size();
}

std::string Member(const std::string& line, const std::string& key, const std::string& within) {
    if (within.empty()) {
        return FindMember(line, 0, key);
    }
    const std::string object = FindMember(line, 0, within);
    return FindMember(object, 0, key);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

}  // namespace tracer_test
