// SPDX-License-Identifier: Apache-2.0
#include "tests/cpp/method_test.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace keyra_test {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix is compared as far as it goes and gives false; no length
    // check is needed first.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ShortClassName(const std::string& class_name) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is returned.
    // "keyrajni/FileInfo" gives "FileInfo", the form the log uses.
    return class_name.substr(class_name.rfind('/') + 1);
}

std::string PinOf(const PinnedArg& array) {
    return array.ints ? PinsInts(array.label) : PinsBytes(array.label);
}

std::string ReleaseOf(const PinnedArg& array) {
    return array.ints ? ReleasesInts(array.label) : ReleasesBytes(array.label);
}

bool IsPin(const std::string& entry) {
    // The opening parenthesis is part of the match, and release entries start with another word,
    // so they are not counted as pins.
    return StartsWith(entry, "GetByteArrayElements(") || StartsWith(entry, "GetIntArrayElements(");
}

}  // namespace

// Keeps the order of the fields, so a position in the result refers to the same field as in the
// input. InfoFieldFailureTest depends on this when it alters one entry.
std::vector<FieldSpec> SpecsOf(const std::vector<InfoField>& fields) {
    std::vector<FieldSpec> wanted;
    for (const InfoField& field : fields) {
        wanted.push_back({field.name, field.signature});
    }
    return wanted;
}

Calls ReadsFields(const std::string& object, const std::string& cls,
                  const std::vector<InfoField>& fields) {
    // The class is fetched once for all fields. With no fields the result is just this entry,
    // which is what a failure at position 0 needs.
    Calls calls{GetsClass(object)};
    for (const InfoField& field : fields) {
        AppendTo(calls, GetsFieldID(cls, field.name, field.signature),
                 ReadsField(object, field.name, field.signature));
    }
    return calls;
}

Calls WritesFields(const std::string& object, const std::string& cls,
                   const std::vector<InfoField>& fields) {
    Calls calls{GetsClass(object)};
    for (const InfoField& field : fields) {
        AppendTo(calls, GetsFieldID(cls, field.name, field.signature),
                 WritesField(object, field.name, field.signature, field.value));
    }
    return calls;
}

const std::vector<InfoField>& FileInfoImage() {
    // Built on first use and kept for the whole run, so the returned reference stays valid. The
    // values must match FileRecordImage(): the bytes 02 01 00 00 read as little-endian give 258,
    // and FE FF FF FF gives -2.
    static const std::vector<InfoField> fields = {
        {"lID", "I", 258},
        {"lFileSize", "I", -2},
        {"chFileType", "B", 1},
        {"chReadAccess", "B", 2},
        {"chWriteAccess", "B", 3},
        {"chCryptAccess", "B", 4},
        {"chGrantedAccess", "B", -1},
    };
    return fields;
}

std::vector<uint8_t> FileRecordImage() {
    // The filler is nonzero, so a field read from a wrong offset gives a wrong value instead of a
    // harmless-looking 0.
    std::vector<uint8_t> record(44, 0x77);
    const uint8_t id[] = {0x02, 0x01, 0x00, 0x00};
    const uint8_t size[] = {0xFE, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(id), std::end(id), record.begin());
    // The size starts at offset 8, not 4; bytes 4 to 7 keep the filler.
    std::copy(std::begin(size), std::end(size), record.begin() + 8);
    record[12] = 1;
    record[13] = 2;
    record[14] = 3;
    record[15] = 4;
    // Read as a signed Java byte, 0xFF becomes the -1 expected for chGrantedAccess.
    record[28] = 0xFF;
    return record;
}

Calls RaisesOutOfMemory(const std::string& what) {
    return {"ExceptionCheck()", "FindClass(java/lang/OutOfMemoryError)",
            "ThrowNew(OutOfMemoryError, " + what + ")"};
}

SequenceRow Row(std::string name, MethodCall call) {
    SequenceRow row;
    row.name = std::move(name);
    row.call = std::move(call);
    return row;
}

// Apply this to a finished row: it copies the calls and reports as they stand. They stay the same
// because the releases must still happen after Thrown1 has thrown.
SequenceRow Throwing(SequenceRow row) {
    row.name += "Throwing";
    row.throwing = true;
    row.pending = JniDouble::kKeyraException;
    return row;
}

void AddFailingRows(std::vector<SequenceRow>& rows, const std::string& name, MethodCall call,
                    int32_t ordinal, const Calls& before, const Calls& releases) {
    // The chained calls return a reference to the temporary row, and the copy made here outlives
    // it. The releases are appended after the report, so the row demands that order.
    const SequenceRow failing = Row(name + "Failing", std::move(call))
                                    .Answering(ordinal, 0x1F)
                                    .Making(before)
                                    .Reporting(0x1F, name + "(0x1F).")
                                    .Making(releases);
    rows.push_back(failing);
    // Works on a copy, so the plain row already in the list keeps its name and its empty pending
    // class.
    rows.push_back(Throwing(failing));
}

ArgumentCase Refused(std::string name, const char* method, MethodCall call) {
    // The empty token call is what marks a refusal; ArgumentCheckTest chooses its branch by it.
    return ArgumentCase{std::move(name), std::move(call), method, "", true};
}

ArgumentCase Accepted(std::string name, const char* method, std::string token_call,
                      MethodCall call) {
    // The token call must not be empty here, or the case would be checked as a refusal.
    return ArgumentCase{std::move(name), std::move(call), method, std::move(token_call), true};
}

ArgumentCase Unguarded(ArgumentCase check) {
    // Matters for refusals only, where it removes the guard's calls from the expected log; the
    // accepted branch does not look at it.
    check.guarded = false;
    return check;
}

// A method with three arrays gives six cases, and one with none gives none. The label is part of
// the case name, so labels have to differ within a method.
std::vector<ElementFailure> ElementFailures(const std::vector<PinningMethod>& methods) {
    std::vector<ElementFailure> failures;
    for (const PinningMethod& method : methods) {
        for (std::size_t position = 0; position < method.arrays.size(); ++position) {
            for (const bool vm_raises : {true, false}) {
                failures.push_back(ElementFailure{std::string(method.name) + "_" +
                                                      method.arrays[position].label +
                                                      (vm_raises ? "_VmRaises" : "_BridgeRaises"),
                                                  method, position, vm_raises});
            }
        }
    }
    return failures;
}

std::vector<InfoFieldFailure> InfoFieldFailures(const std::vector<InfoMethod>& methods) {
    std::vector<InfoFieldFailure> failures;
    for (const InfoMethod& method : methods) {
        for (std::size_t position = 0; position < method.fields.size(); ++position) {
            failures.push_back(InfoFieldFailure{
                std::string(method.name) + "_" + method.fields[position].name, method, position});
        }
    }
    return failures;
}

TEST_P(MethodSequenceTest, MakesExactlyItsCalls) {
    const SequenceRow& row = GetParam();
    for (const auto& result : row.results) {
        RecorderSetResult(result.first, result.second);
    }
    for (const auto& output : row.outputs) {
        // The key pairs the ordinal with the argument index, and the vector holds the raw bytes to
        // write there.
        RecorderSetOutput(output.first.first, output.first.second, output.second.data(),
                          static_cast<int32_t>(output.second.size()));
    }
    jobject api = InitialisedApi();
    jni.SetThrowing(api, row.throwing);

    Native([&] { row.call(*this, api); });

    EXPECT_THAT(Log(), ElementsAreArray(row.calls));
    EXPECT_THAT(jni.Reports(api), ElementsAreArray(row.reports));
    // An empty class name means that no exception may be left, so a row that expects one has to
    // name it.
    if (row.pending.empty()) {
        EXPECT_FALSE(jni.Pending());
    } else {
        ASSERT_TRUE(jni.Pending());
        EXPECT_EQ(jni.Pending()->class_name, row.pending);
    }
}

TEST_P(ArgumentCheckTest, RefusesBeforePinningOrPassesTheTokenLibrary) {
    const ArgumentCase& check = GetParam();
    jobject api = InitialisedApi();

    Native([&] { check.call(*this, api); });

    // The lengths may be asked for; nothing else happens before the refusal.
    Calls calls;
    std::copy_if(Log().begin(), Log().end(), std::back_inserter(calls),
                 [](const std::string& entry) { return !StartsWith(entry, "GetArrayLength("); });
    // The code 17 appears in hexadecimal in the message, as 0x11.
    const std::string message = std::string(check.method) + "(0x11).";
    if (check.token_call.empty()) {
        // Nothing but the guard and the report may remain once the length queries are removed, so
        // an array pinned before the refusal fails the test.
        EXPECT_THAT(calls,
                    ElementsAreArray(Seq(check.guarded ? Guard() : Calls(), Reports(17, message))));
        EXPECT_THAT(jni.Reports(api), ElementsAreArray({Report{17, message}}));
        EXPECT_FALSE(TokenCalled());
    } else {
        ASSERT_EQ(TokenCalls().size(), 1u);
        // Looks only for the token call, because the pins and releases around it depend on the
        // method and are checked by MethodSequenceTest.
        EXPECT_THAT(calls, ::testing::Contains(check.token_call));
        EXPECT_THAT(jni.Reports(api), IsEmpty());
    }
    EXPECT_FALSE(jni.Pending());
}

TEST_P(ElementFailureTest, CallsNothingFurtherAndReleasesOnlyWhatWasObtained) {
    const ElementFailure& failure = GetParam();
    const std::vector<PinnedArg>& arrays = failure.method.arrays;
    jni.FailElements(arrays[failure.position].label, failure.vm_raises);
    jobject api = InitialisedApi();

    Native([&] { failure.method.call(*this, api); });

    const Calls& log = Log();
    // Finds the request that failed and splits the log there. The search takes the first match, so
    // the label must identify one array of the call.
    const auto failed = std::find(log.begin(), log.end(), PinOf(arrays[failure.position]));
    ASSERT_NE(failed, log.end()) << "the array was never asked for";
    Calls pins_before;
    std::copy_if(log.begin(), failed, std::back_inserter(pins_before), IsPin);
    Calls obtained;
    Calls releases;
    // Only arrays before the failed position were obtained. With position 2, arrays 0 and 1 must
    // be released, and array 2 must not, since it gave no elements.
    for (std::size_t i = 0; i < failure.position; ++i) {
        obtained.push_back(PinOf(arrays[i]));
        releases.push_back(ReleaseOf(arrays[i]));
    }
    // Also confirms that the labels in the table are in the order in which the method really pins.
    EXPECT_THAT(pins_before, ElementsAreArray(obtained));

    // When the VM has raised its own error, the bridge checks for it and adds nothing; otherwise
    // it has to find the class and throw.
    const Calls raise = failure.vm_raises ? Calls{"ExceptionCheck()"} : RaisesOutOfMemory();
    const Calls after(failed + 1, log.end());
    // Needed before the slices below, which would otherwise run past the end of a short log.
    ASSERT_GE(after.size(), raise.size());
    EXPECT_THAT(Calls(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(raise.size())),
                ElementsAreArray(raise));
    EXPECT_THAT(Calls(after.begin() + static_cast<std::ptrdiff_t>(raise.size()), after.end()),
                UnorderedElementsAreArray(releases))
        << "nothing but the releases of what was obtained";

    EXPECT_FALSE(TokenCalled());
    EXPECT_THAT(jni.Reports(api), IsEmpty());
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
    if (failure.vm_raises) {
        // Both errors have the same class, so the message is what tells the VM's exception from
        // one raised by the bridge.
        EXPECT_TRUE(StartsWith(jni.Pending()->message, "Get")) << "the VM's own is kept";
    }
}

TEST_P(InfoFieldFailureTest, StopsAtTheFailedLookup) {
    const InfoFieldFailure& failure = GetParam();
    const InfoMethod& method = failure.method;
    // The class declares the failing field with the other type, so its lookup fails.
    std::vector<FieldSpec> wanted = SpecsOf(method.fields);
    FieldSpec& odd = wanted[failure.position];
    // GetFieldID matches name and signature together, so a field declared as "B" is not found when
    // asked for as "I". The table in method.fields is left alone and still holds the signature the
    // method asks for.
    odd.signature = odd.signature == "I" ? "B" : "I";
    constexpr int64_t kUntouched = 99;
    jobject info = Info(method.class_name, wanted);
    for (const InfoField& field : method.fields) {
        // Objects to be written start at 99 so that a write can be seen, which requires that no
        // expected value is 99. Objects to be read get the real values and must still hold them at
        // the end.
        jni.SetField(info, field.name, method.written ? kUntouched : field.value);
    }
    if (method.program) {
        method.program();
    }
    jobject api = InitialisedApi();

    Native([&] { method.call(*this, api, info); });

    const std::string cls = ShortClassName(method.class_name);
    // The fields before the failing one, which were looked up and handled normally; empty for
    // position 0.
    const std::vector<InfoField> handled(
        method.fields.begin(),
        method.fields.begin() + static_cast<std::ptrdiff_t>(failure.position));
    const InfoField& failed = method.fields[failure.position];
    // Ends with the failing lookup itself, which is logged although it gives no field ID.
    const Calls expected =
        Seq(method.before,
            method.written ? WritesFields("info", cls, handled) : ReadsFields("info", cls, handled),
            GetsFieldID(cls, failed.name, failed.signature));
    const Calls& log = Log();
    ASSERT_GE(log.size(), expected.size()) << ::testing::PrintToString(log);
    EXPECT_THAT(Calls(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                ElementsAreArray(expected));
    EXPECT_THAT(Calls(log.begin() + static_cast<std::ptrdiff_t>(expected.size()), log.end()),
                UnorderedElementsAreArray(method.releases))
        << "nothing but releases follows the failed lookup";

    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    EXPECT_EQ(jni.Pending()->message, failed.name);
    EXPECT_THAT(jni.Reports(api), IsEmpty());
    // Fields are written after the token call, so there the token has already been called when the
    // lookup fails. Fields that are read supply its input, so the call must not take place.
    EXPECT_EQ(TokenCalled(), method.written) << "a field read before the call stops it";
    for (std::size_t i = 0; i < method.fields.size(); ++i) {
        const InfoField& field = method.fields[i];
        // For a written FileInfo failing at position 2, lID is 258 and lFileSize is -2, while
        // chFileType and the fields after it still hold 99.
        const int64_t expected_value = !method.written        ? field.value
                                       : i < failure.position ? field.value
                                                              : kUntouched;
        EXPECT_EQ(jni.Field(info, field.name), expected_value) << field.name;
    }
}

}  // namespace keyra_test
