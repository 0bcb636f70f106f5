// SPDX-License-Identifier: Apache-2.0
// The directory methods: their call sequences and release orders, the counts of GetCurrentDir,
// failed element requests, failed lookups of lID and of FileInfo, and the terminated copies of
// CreateDir and ChangeDir.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"
#include "tests/cpp/method_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace keyra_test {
namespace {

using ::testing::ElementsAre;

// Checks the five directory methods, from the arrays they pin to the fields they write back. Small
// call helpers build the Java arguments and are shared by the context, sequence and element
// failure tests, while FileInfo supplies an object with the fields of FileInfoImage. CreateDir and
// ChangeDir need extra care because they pass a temporary copy of the name: TerminatedCopyTest
// checks its contents and, where the build can tell, that it is freed before the bridge makes
// another JNI call. CreateDir also carries lID in both directions, reading it before the token
// call and writing it back only after success.
jobject FileInfo(BridgeTest& test) {
    return test.Info(kFileInfoClass, SpecsOf(FileInfoImage()));
}

void CreateDir(BridgeTest& test, jobject api) {
    jobject info = FileInfo(test);
    // CreateDir reads lID from the object before the token call, so the field is given a value
    // first.
    test.jni.SetField(info, "lID", 7);
    Java_keyrajni_KeyraAPI_CreateDir(test.env, api, 3, test.Bytes("name", {'D', '1'}),
                                     test.Bytes("param", {9}), info);
}
void DeleteDir(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_DeleteDir(test.env, api, 1, 2, test.Bytes("name", {'D', '1'}));
}
void ChangeDir(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_ChangeDir(test.env, api, 1, 2, test.Bytes("name", {'D', '1'}));
}
// The path always has 3 ints, so max_count alone decides whether the request fits: 3 fits exactly
// and 4 is one too many.
MethodCall GetCurrentDirCall(jint max_count = 3) {
    return [max_count](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_GetCurrentDir(test.env, api, 1, test.Ints("path", {0, 0, 0}),
                                             max_count, test.Ints("count", {0}));
    };
}
void Directory(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_Directory(test.env, api, 1, 2, FileInfo(test));
}

INSTANTIATE_TEST_SUITE_P(Directories, ContextMethodTest,
                         ::testing::Values(ContextMethod{"CreateDir", CreateDir},
                                           ContextMethod{"DeleteDir", DeleteDir},
                                           ContextMethod{"ChangeDir", ChangeDir},
                                           ContextMethod{"GetCurrentDir", GetCurrentDirCall()},
                                           ContextMethod{"Directory", Directory}),
                         ContextMethodName);

std::vector<SequenceRow> DirectoryRows() {
    // CreateDir: the name is pinned and copied, then the further array pinned, then lID read; lID
    // is written back after success only; the name goes back before the further array.
    const Calls create =
        Seq(Guard(), PinsBytes("name"), LengthOf("name"), PinsBytes("param"), GetsClass("info"),
            GetsFieldID("FileInfo", "lID", "I"), ReadsField("info", "lID", "I"), LoadsContext(),
            "TokenCreateDir(7, 3, ptr, ptr, ptr, 48)");
    const Calls create_releases = Seq(ReleasesBytes("name"), ReleasesBytes("param"));
    // DeleteDir never asks for the length of the name, unlike CreateDir and ChangeDir, which need
    // it to make their copies.
    const Calls remove =
        Seq(Guard(), PinsBytes("name"), LoadsContext(), "TokenDeleteDir(7, 1, 2, ptr)");
    const Calls change = Seq(Guard(), PinsBytes("name"), LengthOf("name"), LoadsContext(),
                             "TokenChangeDir(7, 1, 2, ptr)");
    // Both lengths are read before either array is pinned, so a refused argument leaves nothing to
    // release.
    const Calls current =
        Seq(Guard(), LengthOf("path"), LengthOf("count"), PinsInts("path"), PinsInts("count"),
            LoadsContext(), "TokenGetCurrentDir(7, 1, ptr, 3, ptr)");
    const Calls current_releases = Seq(ReleasesInts("path"), ReleasesInts("count"));
    // The context is loaded without touching the object first: Directory only writes to it, and
    // only after the token call.
    const Calls list = Seq(Guard(), LoadsContext(), "TokenDirectory(7, 1, 2, ptr, 44)");

    std::vector<SequenceRow> rows = {
        Row("CreateDir", CreateDir)
            .Writing(kTokenCreateDir, 4, {12, 0, 0, 0})
            .Making(create, GetsClass("info"), GetsFieldID("FileInfo", "lID", "I"),
                    WritesField("info", "lID", "I", 12), create_releases),
        Row("CreateDirWithNothingGiven",
            [](BridgeTest& test, jobject api) {
                // Null name and param become null pointers, but the record pointer is still passed
                // with size 48 when the object is null. No field is read or written then.
                Java_keyrajni_KeyraAPI_CreateDir(test.env, api, 3, nullptr, nullptr, nullptr);
            })
            .Making(Guard(), LoadsContext(), "TokenCreateDir(7, 3, null, null, ptr, 48)"),
        Row("DeleteDir", DeleteDir).Making(remove, ReleasesBytes("name")),
        Row("ChangeDir", ChangeDir).Making(change, ReleasesBytes("name")),
        Row("ChangeDirWithoutName",
            [](BridgeTest& test, jobject api) {
                // A null name stays null and is not turned into an empty string;
                // AnEmptyNameIsTheEmptyString covers the other case.
                Java_keyrajni_KeyraAPI_ChangeDir(test.env, api, 1, 2, nullptr);
            })
            .Making(Guard(), LoadsContext(), "TokenChangeDir(7, 1, 2, null)"),
        Row("GetCurrentDir", GetCurrentDirCall()).Making(current, current_releases),
        Row("Directory", Directory)
            .Writing(kTokenDirectory, 3, FileRecordImage())
            .Making(list, WritesFields("info", "FileInfo", FileInfoImage())),
        Row("DirectoryWithoutInfo",
            [](BridgeTest& test, jobject api) {
                // The token library still receives a record to fill. What it writes there is
                // dropped, so the expected calls end with the token call.
                Java_keyrajni_KeyraAPI_Directory(test.env, api, 1, 2, nullptr);
            })
            .Writing(kTokenDirectory, 3, FileRecordImage())
            .Making(list),
    };
    // The calls passed as create include the read of lID but not the write, so after a failure the
    // object must keep its old value.
    AddFailingRows(rows, "CreateDir", CreateDir, kTokenCreateDir, create, create_releases);
    AddFailingRows(rows, "DeleteDir", DeleteDir, kTokenDeleteDir, remove, {ReleasesBytes("name")});
    AddFailingRows(rows, "ChangeDir", ChangeDir, kTokenChangeDir, change, {ReleasesBytes("name")});
    AddFailingRows(rows, "GetCurrentDir", GetCurrentDirCall(), kTokenGetCurrentDir, current,
                   current_releases);
    AddFailingRows(rows, "Directory", Directory, kTokenDirectory, list, {});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Directories, MethodSequenceTest, ::testing::ValuesIn(DirectoryRows()),
                         NameOfParam());

// The number of ints the token library may write lies between 0 and the path's length, and the
// count array holds one int.
std::vector<ArgumentCase> CurrentDirChecks() {
    // Builds a call with arrays of chosen sizes. The vectors are captured by value because the
    // call runs after this function has returned.
    const auto with = [](std::vector<jint> path, jint max_count, std::vector<jint> count) {
        return [=](BridgeTest& test, jobject api) {
            Java_keyrajni_KeyraAPI_GetCurrentDir(test.env, api, 1, test.Ints("path", path),
                                                 max_count, test.Ints("count", count));
        };
    };
    return {
        Refused("CountNegative", "GetCurrentDir", GetCurrentDirCall(-1)),
        Refused("CountPastThePath", "GetCurrentDir", GetCurrentDirCall(4)),
        Refused("CountMaximum", "GetCurrentDir", GetCurrentDirCall(INT32_MAX)),
        Refused("EmptyCountArray", "GetCurrentDir", with({0, 0, 0}, 3, {})),
        Refused("NullPath", "GetCurrentDir",
                [](BridgeTest& test, jobject api) {
                    // A null path is refused even with a count of 0, whereas an empty path with
                    // the same count is accepted below.
                    Java_keyrajni_KeyraAPI_GetCurrentDir(test.env, api, 1, nullptr, 0,
                                                         test.Ints("count", {0}));
                }),
        Accepted("CountOfThePath", "GetCurrentDir", "TokenGetCurrentDir(7, 1, ptr, 3, ptr)",
                 GetCurrentDirCall(3)),
        Accepted("CountZero", "GetCurrentDir", "TokenGetCurrentDir(7, 1, ptr, 0, ptr)",
                 GetCurrentDirCall(0)),
        Accepted("EmptyPath", "GetCurrentDir", "TokenGetCurrentDir(7, 1, ptr, 0, ptr)",
                 with({}, 0, {0, 0})),
    };
}

INSTANTIATE_TEST_SUITE_P(Directories, ArgumentCheckTest, ::testing::ValuesIn(CurrentDirChecks()),
                         NameOfParam());

INSTANTIATE_TEST_SUITE_P(
    Directories, ElementFailureTest,
    ::testing::ValuesIn(ElementFailures({
        {"CreateDir", CreateDir, {ByteArg("name"), ByteArg("param")}},
        {"DeleteDir", DeleteDir, {ByteArg("name")}},
        {"ChangeDir", ChangeDir, {ByteArg("name")}},
        {"GetCurrentDir", GetCurrentDirCall(), {IntArg("path"), IntArg("count")}},
    })),
    NameOfParam());

// The two entries differ in when the object is first touched. CreateDir looks up lID before the
// token call, so its expected calls stop after the pins and no output is programmed. Directory
// touches its object after the token call, so its calls run up to that call and a record is
// supplied. The last list names what must still be released after the failed lookup.
std::vector<InfoMethod> DirectoryInfoMethods() {
    return {
        // Any object whose class has an int field lID serves CreateDir.
        {"CreateDir",
         "keyrajni/DirId",
         {{"lID", "I", 7}},
         false,
         nullptr,
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_CreateDir(test.env, api, 3, test.Bytes("name", {'D'}),
                                              test.Bytes("param", {9}), info);
         },
         Seq(Guard(), PinsBytes("name"), LengthOf("name"), PinsBytes("param")),
         {ReleasesBytes("name"), ReleasesBytes("param")}},
        {"Directory",
         kFileInfoClass,
         FileInfoImage(),
         true,
         [] {
             // The record is built when the step runs, not when the table is made.
             const std::vector<uint8_t> record = FileRecordImage();
             RecorderSetOutput(kTokenDirectory, 3, record.data(),
                               static_cast<int32_t>(record.size()));
         },
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_Directory(test.env, api, 1, 2, info);
         },
         Seq(Guard(), LoadsContext(), "TokenDirectory(7, 1, 2, ptr, 44)"),
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Directories, InfoFieldFailureTest,
                         ::testing::ValuesIn(InfoFieldFailures(DirectoryInfoMethods())),
                         NameOfParam());

// The two methods that hand the token library a NUL-terminated copy of their name.
struct CopyingMethod {
    const char* name;
    // Selects which token library entry the recorder is programmed for.
    int32_t ordinal;
    int32_t arg;  // the copy's place among the entry's arguments
    std::function<void(BridgeTest&, jobject api, jbyteArray name)> call;
};

// GoogleTest finds this function through the namespace of the type and uses it to print the
// parameter in test listings and failures; without it the raw bytes of the struct would be shown.
void PrintTo(const CopyingMethod& method, std::ostream* out) {
    *out << method.name;
}

class TerminatedCopyTest : public BridgeTest, public ::testing::WithParamInterface<CopyingMethod> {
  protected:
    // Whether the block at this address has been freed, where the build can tell: AddressSanitizer
    // poisons a freed block. Elsewhere nothing.
    static std::optional<bool> Freed(int64_t address) {
#if defined(__SANITIZE_ADDRESS__)
        // The recorder hands out pointer arguments as 64-bit integers, so the value is turned back
        // into a pointer first. It is only tested for poisoning and never read through.
        return __asan_address_is_poisoned(
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(address))) != 0;
#else
        (void)address;
        // An empty result means unknown, not "still allocated"; the test skips its check on the
        // freed block in that case.
        return std::nullopt;
#endif
    }
};

TEST_P(TerminatedCopyTest, TheTokenReadsTheBytesAndTheTerminatorOfACopyFreedBeforeTheReport) {
    const CopyingMethod& method = GetParam();
    // Four bytes cover the 3-byte name and its terminator.
    RecorderSetCapture(method.ordinal, method.arg, 4);
    // The failure makes the bridge report, which guarantees a JNI call after the token call at
    // which the copy can be examined.
    RecorderSetResult(method.ordinal, 0x1F);
    // What the token library writes into the string reaches no Java array.
    const uint8_t scribble[] = {'x', 'y'};
    RecorderSetOutput(method.ordinal, method.arg, scribble, 2);
    // The zero in the middle shows that the copy takes its size from the array: a copy that
    // stopped at the first NUL would lose the 'B'.
    jbyteArray name = Bytes("name", {'A', 0, 'B'});
    jobject api = InitialisedApi();
    // At the first JNI call after the token library returned, the copy must be gone already.
    std::optional<std::optional<bool>> freed_at_next_call;
    jni.BeforeEachCall([&] {
        Log();
        // Only the first JNI call after the token call counts. A later look could find the block
        // freed even though it had outlived the report.
        if (TokenCalled() && !freed_at_next_call) {
            freed_at_next_call = Freed(RecorderCallArg(0, method.arg));
        }
    });

    Native([&] { method.call(*this, api, name); });

    // These are the bytes before the scribble, so the capture shows what the token library was
    // given and not what it wrote.
    EXPECT_THAT(TokenCallBytes(0, method.arg), ElementsAre('A', 0, 'B', 0));
    EXPECT_NE(RecorderCallArg(0, method.arg), 0);
    const Calls& log = Log();
    const auto call = std::find_if(log.begin(), log.end(), [](const std::string& entry) {
        return entry.rfind("Token", 0) == 0;
    });
    ASSERT_NE(call, log.end());
    // The entry after the call is read next, so there must be one.
    ASSERT_NE(call + 1, log.end());
    EXPECT_EQ(*(call + 1), "GetObjectClass(api)") << "the report follows the call";
    // The 'x' and 'y' went into the copy. Had the pinned elements been passed instead, the array
    // could have come back starting with them.
    EXPECT_THAT(jni.Bytes(name), ElementsAre('A', 0, 'B'));
    // Fails if the callback never ran after the token call; otherwise the check below would be
    // skipped without notice.
    ASSERT_TRUE(freed_at_next_call);
    if (*freed_at_next_call) {
        EXPECT_TRUE(**freed_at_next_call) << "the copy outlived the call";
    }
}

TEST_P(TerminatedCopyTest, AnEmptyNameIsTheEmptyString) {
    const CopyingMethod& method = GetParam();
    jobject api = InitialisedApi();
    jbyteArray name = Bytes("name", {});
    Native([&] { method.call(*this, api, name); });
    // An empty array gives a pointer to a lone terminator, which differs from the null pointer
    // passed for a null name.
    EXPECT_NE(RecorderCallArg(0, method.arg), 0);
    EXPECT_THAT(TokenCallBytes(0, method.arg), ElementsAre(0));
}

// The name is argument 2 of TokenCreateDir and argument 3 of TokenChangeDir, counted from 0 with
// the context first. CreateDir leaves out its other array and its object, so the name is the sole
// Java array in the call.
INSTANTIATE_TEST_SUITE_P(
    Directories, TerminatedCopyTest,
    ::testing::Values(CopyingMethod{"CreateDir", kTokenCreateDir, 2,
                                    [](BridgeTest& test, jobject api, jbyteArray name) {
                                        Java_keyrajni_KeyraAPI_CreateDir(test.env, api, 3, name,
                                                                         nullptr, nullptr);
                                    }},
                      CopyingMethod{"ChangeDir", kTokenChangeDir, 3,
                                    [](BridgeTest& test, jobject api, jbyteArray name) {
                                        Java_keyrajni_KeyraAPI_ChangeDir(test.env, api, 1, 2, name);
                                    }}),
    NameOfParam());

}  // namespace
}  // namespace keyra_test
