// SPDX-License-Identifier: Apache-2.0
#include "tracer/trace_line.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "token/coding.h"
#include "token/numbers.h"
#include "token/records.h"

namespace tracer {
namespace {

// A field of a record: its name, its offset and its width (1 for a byte, 4 for a little-endian
// int).
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
};

struct RecordLayout {
    std::size_t size;
    const Field* fields;
    std::size_t field_count;
};

using keyra::AccessInfoRecord;
using keyra::DirCreateRecord;
using keyra::FileInfoRecord;
using keyra::SysInfoRecord;
using keyra::VersionInfoRecord;

constexpr std::size_t kInt = sizeof(keyra::RecordInt);

constexpr Field kFileInfoFields[] = {
    {"lID", offsetof(FileInfoRecord, lID), kInt},
    {"lFileSize", offsetof(FileInfoRecord, lFileSize), kInt},
    {"chFileType", offsetof(FileInfoRecord, chFileType), 1},
    {"chReadAccess", offsetof(FileInfoRecord, chReadAccess), 1},
    {"chWriteAccess", offsetof(FileInfoRecord, chWriteAccess), 1},
    {"chCryptAccess", offsetof(FileInfoRecord, chCryptAccess), 1},
    {"chGrantedAccess", offsetof(FileInfoRecord, chGrantedAccess), 1},
};
constexpr Field kDirCreateFields[] = {{"lID", offsetof(DirCreateRecord, lID), kInt}};
constexpr Field kAccessInfoFields[] = {
    {"chMaxPinRetries", offsetof(AccessInfoRecord, chMaxPinRetries), 1},
    {"chCurPinCounter", offsetof(AccessInfoRecord, chCurPinCounter), 1},
    {"chCreateAccess", offsetof(AccessInfoRecord, chCreateAccess), 1},
    {"chDeleteAccess", offsetof(AccessInfoRecord, chDeleteAccess), 1},
};
constexpr Field kVersionInfoFields[] = {
    {"lDrvVer", offsetof(VersionInfoRecord, lDrvVer), kInt},
    {"chFwVerMajor", offsetof(VersionInfoRecord, chFwVerMajor), 1},
    {"chFwVerMinor", offsetof(VersionInfoRecord, chFwVerMinor), 1},
    {"chProductCode", offsetof(VersionInfoRecord, chProductCode), 1},
};
constexpr Field kSysInfoFields[] = {
    {"lFreeSpace", offsetof(SysInfoRecord, lFreeSpace), kInt},
    {"chFileSysType", offsetof(SysInfoRecord, chFileSysType), 1},
    {"chMaxDirLevels", offsetof(SysInfoRecord, chMaxDirLevels), 1},
};

template <std::size_t N>
constexpr RecordLayout LayoutOf(int32_t size, const Field (&fields)[N]) {
    return {static_cast<std::size_t>(size), fields, N};
}

constexpr RecordLayout kNoFields{0, nullptr, 0};
constexpr RecordLayout kFileInfo = LayoutOf(keyra::kFileInfoRecordSize, kFileInfoFields);
constexpr RecordLayout kDirCreate = LayoutOf(keyra::kDirCreateRecordSize, kDirCreateFields);
constexpr RecordLayout kLabel{static_cast<std::size_t>(keyra::property::kLabelSize), nullptr, 0};
constexpr RecordLayout kAccessInfo = LayoutOf(keyra::kAccessInfoRecordSize, kAccessInfoFields);
constexpr RecordLayout kVersionInfo = LayoutOf(keyra::kVersionInfoRecordSize, kVersionInfoFields);
constexpr RecordLayout kSysInfo = LayoutOf(keyra::kSysInfoRecordSize, kSysInfoFields);

// The layout of a property value, by its selector.
RecordLayout PropertyLayout(int32_t selector) {
    switch (selector) {
        case keyra::selector::kLabel:
            return kLabel;
        case keyra::selector::kAccessInfo:
            return kAccessInfo;
        case keyra::selector::kVersionInfo:
            return kVersionInfo;
        case keyra::selector::kSysInfo:
            return kSysInfo;
        default:
            return kNoFields;
    }
}

void AppendNumber(std::string& out, int64_t value) {
    out += std::to_string(value);
}

void AppendKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

// A JSON string: printable ASCII as it is, everything else escaped.
void AppendString(std::string& out, const char* data, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            out += "\\u00";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        }
    }
    out += '"';
}

void AppendHex(std::string& out, const uint8_t* data, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    out += '"';
    const std::size_t at = out.size();
    out.resize(at + 2 * size);
    char* hex = &out[at];
    for (std::size_t i = 0; i < size; ++i) {
        hex[2 * i] = kDigits[data[i] >> 4];
        hex[2 * i + 1] = kDigits[data[i] & 0xF];
    }
    out += '"';
}

std::size_t Length(int32_t value) {
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

// {"size":N,"hex":"..."}: the first bytes of the N at `data`, as many as `shown` allows; with the
// record's fields when all of its bytes are there.
void AppendBytes(std::string& out, const void* data, std::size_t size, std::size_t shown,
                 const RecordLayout& layout) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::size_t count = std::min(size, shown);
    out += "{\"size\":";
    AppendNumber(out, static_cast<int64_t>(size));
    out += ",\"hex\":";
    AppendHex(out, bytes, count);
    if (count < size) {
        out += ",\"cut\":true";
    }
    if (layout.field_count > 0 && count >= layout.size && size == layout.size) {
        out += ",\"fields\":{";
        for (std::size_t i = 0; i < layout.field_count; ++i) {
            const Field& field = layout.fields[i];
            if (i > 0) {
                out += ',';
            }
            AppendKey(out, field.name);
            AppendNumber(out, field.width == 4 ? keyra::GetInt32(bytes + field.offset)
                                               : bytes[field.offset]);
        }
        out += '}';
    }
    out += '}';
}

void AppendRedacted(std::string& out, std::size_t size) {
    out += "{\"size\":";
    AppendNumber(out, static_cast<int64_t>(size));
    out += ",\"redacted\":true}";
}

// What every line begins with: the format, when, and who called.
void AppendHead(std::string& out, const Stamp& stamp) {
    out += "{\"trace\":";
    AppendNumber(out, kTraceFormat);
    out += ",\"time\":";
    AppendString(out, stamp.time.data(), stamp.time.size());
    out += ",\"pid\":";
    AppendNumber(out, stamp.pid);
    out += ",\"thread\":";
    AppendNumber(out, stamp.thread);
}

bool IsOutput(Kind kind) {
    return kind == Kind::kBytesOut || kind == Kind::kRecordOut || kind == Kind::kRecordInOut ||
           kind == Kind::kIntOut || kind == Kind::kIntsOut;
}

}  // namespace

CallLine::CallLine(const EntrySpec& entry, const Value* args, const LineOptions& options,
                   const Stamp& stamp)
    : entry_(entry), args_(args), options_(options) {
    text_.reserve(256);
    AppendHead(text_, stamp);
    text_ += ",\"entry\":\"";
    text_ += entry.name;
    text_ += "\",\"ordinal\":";
    AppendNumber(text_, entry.ordinal);
    text_ += ",\"args\":{";
    for (std::size_t i = 0; i < entry.arg_count; ++i) {
        const ArgShape& shape = entry.args[i];
        const Value& value = args[i];
        if (i > 0) {
            text_ += ',';
        }
        AppendKey(text_, shape.name);
        if (shape.kind == Kind::kInt) {
            AppendNumber(text_, value.number);
            continue;
        }
        if (value.pointer == nullptr) {
            text_ += "null";
            continue;
        }
        switch (shape.kind) {
            case Kind::kBytesIn:
                AppendBytes(text_, value.pointer, Length(args[shape.bound].number),
                            options_.max_bytes, kNoFields);
                break;
            case Kind::kSecretIn:
                if (options_.show_secrets) {
                    AppendBytes(text_, value.pointer, Length(args[shape.bound].number),
                                options_.max_bytes, kNoFields);
                } else {
                    AppendRedacted(text_, Length(args[shape.bound].number));
                }
                break;
            case Kind::kRecordIn:
            case Kind::kRecordInOut:
                AppendRecord(i);
                break;
            case Kind::kString:
                if (shape.when != kNoArg && args[shape.when].number != shape.when_value) {
                    text_ += "{\"unread\":true}";
                } else {
                    // Up to the terminator, which the entry reads too: no further than the
                    // bytes shown and one more, to see whether there are more.
                    const auto* text = static_cast<const char*>(value.pointer);
                    const std::size_t size = strnlen(text, options_.max_bytes + 1);
                    const std::size_t shown = std::min(size, options_.max_bytes);
                    AppendBytes(text_, text, size, shown, kNoFields);
                    text_.pop_back();
                    text_ += ",\"text\":";
                    AppendString(text_, text, shown);
                    text_ += '}';
                }
                break;
            case Kind::kUnsized:
                text_ += "{\"unread\":true}";
                break;
            default:
                text_ += "\"out\"";
                break;
        }
    }
    text_ += '}';
}

void CallLine::AppendRecord(std::size_t index) {
    const ArgShape& shape = entry_.args[index];
    const Value& value = args_[index];
    const std::size_t bound = Length(args_[shape.bound].number);
    RecordLayout layout = kNoFields;
    std::size_t size = bound;
    if (shape.layout == Layout::kFileInfo) {
        layout = kFileInfo;
        size = std::min(bound, kFileInfo.size);
    } else if (shape.layout == Layout::kDirCreate) {
        layout = kDirCreate;
        size = std::min(bound, kDirCreate.size);
    } else if (shape.layout == Layout::kProperty) {
        const int32_t selector = args_[1].number;
        if (IsKeySelector(selector) && !options_.show_secrets) {
            AppendRedacted(text_, size);
            return;
        }
        layout = PropertyLayout(selector);
    }
    AppendBytes(text_, value.pointer, size, std::max(options_.max_bytes, layout.size), layout);
}

void CallLine::Finish(int32_t result, int64_t duration_ns) {
    text_ += ",\"out\":{";
    bool first = true;
    for (std::size_t i = 0; i < entry_.arg_count; ++i) {
        const ArgShape& shape = entry_.args[i];
        const Value& value = args_[i];
        if (!IsOutput(shape.kind) || value.pointer == nullptr) {
            continue;
        }
        if (!first) {
            text_ += ',';
        }
        first = false;
        AppendKey(text_, shape.name);
        switch (shape.kind) {
            case Kind::kIntOut: {
                int32_t number;
                std::memcpy(&number, value.pointer, sizeof number);
                AppendNumber(text_, number);
                break;
            }
            case Kind::kIntsOut: {
                // As many as the count says, never more than the room the call gave.
                const Value& done = args_[shape.done];
                int32_t count = 0;
                if (done.pointer != nullptr) {
                    std::memcpy(&count, done.pointer, sizeof count);
                }
                const std::size_t n = std::min(Length(count), Length(args_[shape.bound].number));
                const std::size_t shown = std::min(n, options_.max_bytes / sizeof(int32_t));
                const auto* ints = static_cast<const uint8_t*>(value.pointer);
                text_ += '[';
                for (std::size_t k = 0; k < shown; ++k) {
                    if (k > 0) {
                        text_ += ',';
                    }
                    AppendNumber(text_, keyra::GetInt32(ints + k * sizeof(int32_t)));
                }
                text_ += ']';
                break;
            }
            case Kind::kBytesOut: {
                std::size_t size = static_cast<std::size_t>(shape.size);
                if (shape.bound != kNoArg) {
                    size = Length(args_[shape.bound].number);
                    const Value& done =
                        shape.done != kNoArg ? args_[shape.done] : Value{0, nullptr};
                    if (done.pointer != nullptr) {
                        int32_t count;
                        std::memcpy(&count, done.pointer, sizeof count);
                        size = std::min(size, Length(count));
                    }
                }
                AppendBytes(text_, value.pointer, size, options_.max_bytes, kNoFields);
                break;
            }
            default:
                AppendRecord(i);
                break;
        }
    }
    text_ += "},\"result\":";
    AppendNumber(text_, result);
    text_ += ",\"duration_ns\":";
    AppendNumber(text_, duration_ns);
    text_ += "}\n";
}

std::string EventLine(const Stamp& stamp, const char* kind, const std::string& message) {
    std::string line;
    AppendHead(line, stamp);
    line += ',';
    AppendKey(line, kind);
    AppendString(line, message.data(), message.size());
    line += "}\n";
    return line;
}

std::string UtcNow() {
    using namespace std::chrono;
    const int64_t micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t seconds = micros / 1000000;
    const int64_t days = seconds / 86400;
    const int64_t second_of_day = seconds % 86400;
    // The civil date of a day count since 1970-01-01 (proleptic Gregorian).
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t day_of_era = z - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%06lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second_of_day / 3600),
                  static_cast<long long>(second_of_day / 60 % 60),
                  static_cast<long long>(second_of_day % 60),
                  static_cast<long long>(micros % 1000000));
    return text;
}

}  // namespace tracer
