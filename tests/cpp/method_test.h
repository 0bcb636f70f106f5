// SPDX-License-Identifier: Apache-2.0
// Four tests every family of native methods shares, each fed with a table of the family's own:
//
//   MethodSequenceTest    rows of one call each: the whole sequence of JNI and token library calls,
//                         releases in the order the method's contract gives them, the reports and
//                         the exception left pending (a throwing Thrown1 included);
//   ArgumentCheckTest     argument checks refused before anything is pinned and without a token
//                         call, and their boundaries accepted;
//   ElementFailureTest    every array of every method that pins, failed at its position: nothing
//                         further pinned, no token call, only what was obtained released, an
//                         OutOfMemoryError pending (the bridge's own only when the VM left none);
//   InfoFieldFailureTest  every field of an information object, declared with another type: the
//                         method stops at that lookup, fields before it written, none after.
//
// A family instantiates each with INSTANTIATE_TEST_SUITE_P(Family, ..., ValuesIn(...),
// NameOfParam()), expanding its pinning methods with ElementFailures() and its information
// objects with InfoFieldFailures().
#ifndef KEYRA_TESTS_CPP_METHOD_TEST_H
#define KEYRA_TESTS_CPP_METHOD_TEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cpp/bridge_test.h"

namespace keyra_test {

// A call of one native method, with arguments the call builds itself (arrays and objects labelled
// for the log).
using MethodCall = std::function<void(BridgeTest&, jobject api)>;

// A field of an information object as a method handles it.
struct InfoField {
    const char* name;
    const char* signature;
    jint value;  // what the method writes, or what it reads from the object
};

std::vector<FieldSpec> SpecsOf(const std::vector<InfoField>& fields);

// GetObjectClass of the object, then each field's lookup on the class (its short name, "FileInfo")
// followed by its read, or by its write of the field's value.
Calls ReadsFields(const std::string& object, const std::string& cls,
                  const std::vector<InfoField>& fields);
Calls WritesFields(const std::string& object, const std::string& cls,
                   const std::vector<InfoField>& fields);

// FileInfo's seven fields, with the values of FileRecordImage().
constexpr const char* kFileInfoClass = "keyrajni/FileInfo";
const std::vector<InfoField>& FileInfoImage();

// A 44-byte file record as the token library leaves it: lID 258, lFileSize -2, the byte fields 1,
// 2, 3, 4 and -1 (at 28), and 0x77 in every reserved byte, none of which may reach the object.
std::vector<uint8_t> FileRecordImage();

// The JNI calls of the bridge's own OutOfMemoryError, raised when the VM left none pending, for
// what could not be had.
Calls RaisesOutOfMemory(const std::string& what = "the elements of a Java array");

// One row of MethodSequenceTest.
struct SequenceRow {
    std::string name;
    MethodCall call;
    std::vector<std::pair<int32_t, int32_t>> results;  // ordinal, result
    std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<uint8_t>>> outputs;
    bool throwing = false;
    Calls calls;
    std::vector<Report> reports;
    std::string pending;  // the class of the exception left pending, if any

    SequenceRow& Answering(int32_t ordinal, int32_t result) {
        results.emplace_back(ordinal, result);
        return *this;
    }
    // The token library writes these bytes through pointer argument `arg` of the entry.
    SequenceRow& Writing(int32_t ordinal, int32_t arg, std::vector<uint8_t> bytes) {
        outputs.push_back({{ordinal, arg}, std::move(bytes)});
        return *this;
    }
    template <typename... Parts>
    SequenceRow& Making(const Parts&... parts) {
        AppendTo(calls, parts...);
        return *this;
    }
    // A delivered report: its calls, and what Thrown1 receives.
    SequenceRow& Reporting(jint code, const std::string& message) {
        AppendTo(calls, Reports(code, message));
        reports.push_back(Report{code, message});
        return *this;
    }
    SequenceRow& Leaving(std::string exception_class) {
        pending = std::move(exception_class);
        return *this;
    }
};

SequenceRow Row(std::string name, MethodCall call);
// The same row with a Thrown1 that throws: the same calls, a KeyraException left pending.
SequenceRow Throwing(SequenceRow row);
// Two rows "<name>Failing" and "<name>FailingThrowing": the entry answers 0x1F, which is reported
// with the name after the calls `before`, and `releases` follow the report.
void AddFailingRows(std::vector<SequenceRow>& rows, const std::string& name, MethodCall call,
                    int32_t ordinal, const Calls& before, const Calls& releases);

// One case of ArgumentCheckTest: refused with 17 and the method's name, or accepted with this
// token call.
struct ArgumentCase {
    std::string name;
    MethodCall call;
    const char* method;      // the name the refusal reports
    std::string token_call;  // empty: refused; otherwise the token call that follows
    bool guarded = true;
};

ArgumentCase Refused(std::string name, const char* method, MethodCall call);
ArgumentCase Accepted(std::string name, const char* method, std::string token_call,
                      MethodCall call);
// MD5_Hash and MD5_HMAC, which have no guard.
ArgumentCase Unguarded(ArgumentCase check);

// A method that pins arrays: a call passing every one of them, and their labels in pin order.
struct PinnedArg {
    std::string label;
    bool ints;
};
inline PinnedArg ByteArg(std::string label) {
    return {std::move(label), false};
}
inline PinnedArg IntArg(std::string label) {
    return {std::move(label), true};
}

struct PinningMethod {
    const char* name;
    MethodCall call;
    std::vector<PinnedArg> arrays;
};

struct ElementFailure {
    std::string name;
    PinningMethod method;
    std::size_t position;
    bool vm_raises;  // the VM leaves its own OutOfMemoryError pending
};

// Every position of every method, once with the VM's exception and once without.
std::vector<ElementFailure> ElementFailures(const std::vector<PinningMethod>& methods);

// A method that reads or writes the fields of an information object.
struct InfoMethod {
    const char* name;
    const char* class_name;         // "keyrajni/FileInfo"
    std::vector<InfoField> fields;  // in the order the method handles them
    bool written;                   // written after the call (or read before it)
    std::function<void()> program;  // recorder outputs that make the written values
    std::function<void(BridgeTest&, jobject api, jobject info)> call;
    Calls before;    // every call before GetObjectClass(info)
    Calls releases;  // what follows the failed lookup, in any order
};

struct InfoFieldFailure {
    std::string name;
    InfoMethod method;
    std::size_t position;
};

// Every field of every method.
std::vector<InfoFieldFailure> InfoFieldFailures(const std::vector<InfoMethod>& methods);

class MethodSequenceTest : public BridgeTest, public ::testing::WithParamInterface<SequenceRow> {};
class ArgumentCheckTest : public BridgeTest, public ::testing::WithParamInterface<ArgumentCase> {};
class ElementFailureTest : public BridgeTest,
                           public ::testing::WithParamInterface<ElementFailure> {};
class InfoFieldFailureTest : public BridgeTest,
                             public ::testing::WithParamInterface<InfoFieldFailure> {};

inline void PrintTo(const SequenceRow& row, std::ostream* out) {
    *out << row.name;
}
inline void PrintTo(const ArgumentCase& check, std::ostream* out) {
    *out << check.name;
}
inline void PrintTo(const ElementFailure& failure, std::ostream* out) {
    *out << failure.name;
}
inline void PrintTo(const InfoFieldFailure& failure, std::ostream* out) {
    *out << failure.name;
}

}  // namespace keyra_test

#endif  // KEYRA_TESTS_CPP_METHOD_TEST_H
