// SPDX-License-Identifier: Apache-2.0
// The file methods: their call sequences and release orders, the length checks of Read and Write,
// failed element requests and failed FileInfo lookups.
#include <cstdint>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"
#include "tests/cpp/method_test.h"

namespace keyra_test {
namespace {

// Checks the file methods, which either exchange a FileInfo object with the token library or move
// bytes through a Java array. CreateFile reads the object into a record before the token call and
// writes it back after success, while OpenFile and GetFileInfo only write it. Read and Write have
// the same signature and differ in name, function and ordinal, so one table drives the tests of
// both. The byte count is checked before any array is pinned, and pinned arrays are given back
// after a success and after a report alike.
jobject FileInfo(BridgeTest& test) {
    return test.Info(kFileInfoClass, SpecsOf(FileInfoImage()));
}

using Transfer = void(JNICALL*)(JNIEnv*, jobject, jint, jint, jbyteArray, jint, jintArray);

// One row for each of the two transfer methods. The name is more than a label: it also forms the
// expected token entry and the name in the expected report, so it must match the Java method
// exactly.
struct TransferMethod {
    const char* name;
    Transfer native;
    int32_t ordinal;
};

// The order counts, because the context and element failure tests pick Read as element 0 and Write
// as element 1.
const TransferMethod kTransfers[] = {{"Read", Java_keyrajni_KeyraAPI_Read, kTokenRead},
                                     {"Write", Java_keyrajni_KeyraAPI_Write, kTokenWrite}};

// Read or Write of a 3-byte array and a 1-int array.
MethodCall TransferCall(const TransferMethod& method, jint length = 3) {
    // Copies the function pointer and not the reference to the table row, so the callable depends
    // on nothing outside itself. The array keeps 3 bytes whatever length is passed.
    return [native = method.native, length](BridgeTest& test, jobject api) {
        native(test.env, api, 1, 2, test.Bytes("data", {0, 0, 0}), length, test.Ints("done", {0}));
    };
}

// For Read and the default length this gives "TokenRead(7, 1, 2, ptr, 3, ptr)". The leading 7 is
// the context, followed by the two ints that TransferCall passes.
std::string TransferEntry(const TransferMethod& method, jint length = 3) {
    return std::string("Token") + method.name + "(7, 1, 2, ptr, " + std::to_string(length) +
           ", ptr)";
}

void CreateFile(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_CreateFile(test.env, api, 3, FileInfo(test));
}
void DeleteFile(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_DeleteFile(test.env, api, 1, 2);
}
void OpenFile(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_OpenFile(test.env, api, 1, 2, FileInfo(test));
}
void CloseFile(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_CloseFile(test.env, api);
}
void GetFileInfo(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_GetFileInfo(test.env, api, 1, 2, test.Bytes("name", {'F', '1'}),
                                       FileInfo(test));
}

// The transfer calls use their default length of 3, which fits the array, so the argument check
// cannot stop them before the context matters.
INSTANTIATE_TEST_SUITE_P(Files, ContextMethodTest,
                         ::testing::Values(ContextMethod{"CreateFile", CreateFile},
                                           ContextMethod{"DeleteFile", DeleteFile},
                                           ContextMethod{"OpenFile", OpenFile},
                                           ContextMethod{"CloseFile", CloseFile},
                                           ContextMethod{"GetFileInfo", GetFileInfo},
                                           ContextMethod{"Read", TransferCall(kTransfers[0])},
                                           ContextMethod{"Write", TransferCall(kTransfers[1])}),
                         ContextMethodName);

// The expected reads of the fields of FileInfoImage from the object, made by CreateFile before the
// token call.
Calls LoadsFileInfo() {
    return ReadsFields("info", "FileInfo", FileInfoImage());
}
// The expected writes of the same fields. The values match FileRecordImage, so rows that use this
// must program that record as output.
Calls StoresFileInfo() {
    return WritesFields("info", "FileInfo", FileInfoImage());
}

std::vector<SequenceRow> FileRows() {
    std::vector<SequenceRow> rows = {
        // The object is read into the record and, after success, written from the record as the
        // token library left it.
        Row("CreateFile", CreateFile)
            .Writing(kTokenCreateFile, 2, FileRecordImage())
            .Making(Guard(), LoadsFileInfo(), LoadsContext(), "TokenCreateFile(7, 3, ptr, 44)",
                    StoresFileInfo()),
        Row("CreateFileFailing", CreateFile)
            .Answering(kTokenCreateFile, 0x1F)
            .Writing(kTokenCreateFile, 2, FileRecordImage())
            .Making(Guard(), LoadsFileInfo(), LoadsContext(), "TokenCreateFile(7, 3, ptr, 44)")
            .Reporting(0x1F, "CreateFile(0x1F)."),
        Row("CreateFileWithoutInfo",
            [](BridgeTest& test, jobject api) {
                // A null object gives a null record pointer while the size stays 44. OpenFile
                // treats the same case differently and passes a record anyway.
                Java_keyrajni_KeyraAPI_CreateFile(test.env, api, 3, nullptr);
            })
            .Making(Guard(), LoadsContext(), "TokenCreateFile(7, 3, null, 44)"),
        Row("DeleteFile", DeleteFile).Making(Guard(), LoadsContext(), "TokenDeleteFile(7, 1, 2)"),
        Row("OpenFile", OpenFile)
            .Writing(kTokenOpenFile, 3, FileRecordImage())
            .Making(Guard(), LoadsContext(), "TokenOpenFile(7, 1, 2, ptr, 44)", StoresFileInfo()),
        Row("OpenFileFailing", OpenFile)
            .Answering(kTokenOpenFile, 0x1F)
            .Writing(kTokenOpenFile, 3, FileRecordImage())
            .Making(Guard(), LoadsContext(), "TokenOpenFile(7, 1, 2, ptr, 44)")
            .Reporting(0x1F, "OpenFile(0x1F)."),
        Row("OpenFileWithoutInfo",
            [](BridgeTest& test, jobject api) {
                // OpenFile hands over its own record even without an object, so the pointer is not
                // null; what lands in the record is then dropped.
                Java_keyrajni_KeyraAPI_OpenFile(test.env, api, 1, 2, nullptr);
            })
            .Making(Guard(), LoadsContext(), "TokenOpenFile(7, 1, 2, ptr, 44)"),
        Row("CloseFile", CloseFile).Making(Guard(), LoadsContext(), "TokenCloseFile(7)"),
        // The name's elements go back after the object is written.
        Row("GetFileInfo", GetFileInfo)
            .Writing(kTokenGetFileInfo, 4, FileRecordImage())
            .Making(Guard(), PinsBytes("name"), LoadsContext(),
                    "TokenGetFileInfo(7, 1, 2, ptr, ptr, 44)", StoresFileInfo(),
                    ReleasesBytes("name")),
        Row("GetFileInfoWithoutName",
            [](BridgeTest& test, jobject api) {
                // Without a name nothing is pinned or released, but the object is still filled
                // from the record.
                Java_keyrajni_KeyraAPI_GetFileInfo(test.env, api, 1, 2, nullptr, FileInfo(test));
            })
            .Writing(kTokenGetFileInfo, 4, FileRecordImage())
            .Making(Guard(), LoadsContext(), "TokenGetFileInfo(7, 1, 2, null, ptr, 44)",
                    StoresFileInfo()),
    };
    // After a failure the name is released and the object is left alone, so no field writes are
    // among the calls passed here.
    AddFailingRows(
        rows, "GetFileInfo", GetFileInfo, kTokenGetFileInfo,
        Seq(Guard(), PinsBytes("name"), LoadsContext(), "TokenGetFileInfo(7, 1, 2, ptr, ptr, 44)"),
        {ReleasesBytes("name")});
    // Read and Write: the byte array goes back before the int array, after a report too.
    for (const TransferMethod& method : kTransfers) {
        // Lengths come first, for both arrays, so a refused argument leaves nothing pinned. The
        // context is loaded only once both arrays are held.
        const Calls before = Seq(Guard(), LengthOf("data"), LengthOf("done"), PinsBytes("data"),
                                 PinsInts("done"), LoadsContext(), TransferEntry(method));
        const Calls releases = Seq(ReleasesBytes("data"), ReleasesInts("done"));
        rows.push_back(Row(method.name, TransferCall(method)).Making(before, releases));
        AddFailingRows(rows, method.name, TransferCall(method), method.ordinal, before, releases);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Files, MethodSequenceTest, ::testing::ValuesIn(FileRows()), NameOfParam());

// The number of bytes lies between 0 and the byte array's length, and the int array holds one int.
std::vector<ArgumentCase> TransferChecks() {
    std::vector<ArgumentCase> cases;
    for (const TransferMethod& method : kTransfers) {
        // A std::string, because the case names are formed with +, which does not join two C
        // strings. The prefix keeps the names of Read and Write apart, as GoogleTest demands
        // unique parameter names within a suite.
        const std::string name = method.name;
        cases.push_back(Refused(name + "LengthNegative", method.name, TransferCall(method, -1)));
        // One more than the 3 bytes of the array, the smallest length that does not fit.
        cases.push_back(Refused(name + "LengthPastTheArray", method.name, TransferCall(method, 4)));
        cases.push_back(
            Refused(name + "LengthMinimum", method.name, TransferCall(method, INT32_MIN)));
        // The length fits, so the refusal is due to the int array alone: it has no element to take
        // the number of bytes done.
        cases.push_back(Refused(name + "EmptyDone", method.name,
                                [native = method.native](BridgeTest& test, jobject api) {
                                    native(test.env, api, 1, 2, test.Bytes("data", {0, 0, 0}), 3,
                                           test.Ints("done", {}));
                                }));
        // Null data is refused even with length 0, whereas an empty array with the same length is
        // accepted below.
        cases.push_back(Refused(name + "NullData", method.name,
                                [native = method.native](BridgeTest& test, jobject api) {
                                    native(test.env, api, 1, 2, nullptr, 0, test.Ints("done", {0}));
                                }));
        cases.push_back(Accepted(name + "LengthOfTheArray", method.name, TransferEntry(method, 3),
                                 TransferCall(method, 3)));
        cases.push_back(Accepted(name + "LengthZero", method.name, TransferEntry(method, 0),
                                 TransferCall(method, 0)));
        cases.push_back(Accepted(
            name + "EmptyData", method.name, TransferEntry(method, 0),
            [native = method.native](BridgeTest& test, jobject api) {
                // Nothing is to be moved, yet the call reaches the token library with a non-null
                // pointer and length 0. The second int in the other array shows that it may be
                // longer than needed.
                native(test.env, api, 1, 2, test.Bytes("data", {}), 0, test.Ints("done", {0, 0}));
            }));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ArgumentCheckTest, ::testing::ValuesIn(TransferChecks()),
                         NameOfParam());

// The arrays stand in the order in which they are pinned. The FileInfo object is not listed, since
// its failures are tested through its field lookups.
INSTANTIATE_TEST_SUITE_P(
    Files, ElementFailureTest,
    ::testing::ValuesIn(ElementFailures({
        {"GetFileInfo", GetFileInfo, {ByteArg("name")}},
        {"Read", TransferCall(kTransfers[0]), {ByteArg("data"), IntArg("done")}},
        {"Write", TransferCall(kTransfers[1]), {ByteArg("data"), IntArg("done")}},
    })),
    NameOfParam());

std::vector<InfoMethod> FileInfoMethods() {
    // Makes the step that programs the recorder to write the file record. The argument is counted
    // from 0 with the context first, so it is 3 for OpenFile and 4 for GetFileInfo, where the name
    // comes before the record.
    const auto program = [](int32_t ordinal, int32_t arg) {
        return [ordinal, arg] {
            const std::vector<uint8_t> record = FileRecordImage();
            RecorderSetOutput(ordinal, arg, record.data(), static_cast<int32_t>(record.size()));
        };
    };
    // CreateFile reads its fields before the token call, so it needs no programmed output and its
    // expected calls are just the guard. The other two fill the object afterwards, so theirs run
    // through the token call.
    return {
        {"CreateFile",
         kFileInfoClass,
         FileInfoImage(),
         false,
         nullptr,
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_CreateFile(test.env, api, 3, info);
         },
         Guard(),
         {}},
        {"OpenFile",
         kFileInfoClass,
         FileInfoImage(),
         true,
         program(kTokenOpenFile, 3),
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_OpenFile(test.env, api, 1, 2, info);
         },
         Seq(Guard(), LoadsContext(), "TokenOpenFile(7, 1, 2, ptr, 44)"),
         {}},
        {"GetFileInfo",
         kFileInfoClass,
         FileInfoImage(),
         true,
         program(kTokenGetFileInfo, 4),
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_GetFileInfo(test.env, api, 1, 2, test.Bytes("name", {'F'}),
                                                info);
         },
         Seq(Guard(), PinsBytes("name"), LoadsContext(), "TokenGetFileInfo(7, 1, 2, ptr, ptr, 44)"),
         {ReleasesBytes("name")}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, InfoFieldFailureTest,
                         ::testing::ValuesIn(InfoFieldFailures(FileInfoMethods())), NameOfParam());

}  // namespace
}  // namespace keyra_test
