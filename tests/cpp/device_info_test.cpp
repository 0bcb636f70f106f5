// SPDX-License-Identifier: Apache-2.0
// The version and system information: their call sequences, GetVersionInfo's write after a failed
// call only while no exception is pending, and failed field lookups.
#include <cstdint>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"
#include "tests/cpp/method_test.h"

namespace keyra_test {
namespace {

// Checks how GetVersionInfo and GetSysInfo turn a record filled by TokenGetProperty into the
// fields of a Java object. Each record is described twice, as the raw bytes that the recorder
// writes and as the field values expected from them, so the two descriptions must be changed
// together. The tests compare exact call sequences, pass null objects and make field lookups fail.
// The two methods part ways after a failed token call: GetVersionInfo still writes its fields,
// while GetSysInfo writes none.
constexpr const char* kVersionInfoClass = "keyrajni/VersionInfo";
constexpr const char* kSysInfoClass = "keyrajni/SysInfo";

// The fields with the values of the records below.
const std::vector<InfoField>& VersionInfoImage() {
    // Static because callers receive a reference, which must outlive the call. The values restate
    // VersionRecordImage: its bytes 2A 00 00 00 give 42, and the three bytes after them give 1, 2
    // and 3.
    static const std::vector<InfoField> fields = {{"lDrvVer", "I", 42},
                                                  {"chFwVerMajor", "B", 1},
                                                  {"chFwVerMinor", "B", 2},
                                                  {"chProductCode", "B", 3}};
    return fields;
}
const std::vector<InfoField>& SysInfoImage() {
    // The -128 is the byte 0x80 of SysRecordImage read as a signed Java byte; a value carried over
    // as 128 would not match.
    static const std::vector<InfoField> fields = {
        {"lFreeSpace", "I", 16}, {"chFileSysType", "B", -128}, {"chMaxDirLevels", "B", 5}};
    return fields;
}

std::vector<uint8_t> VersionRecordImage() {
    // Eight bytes, the size stated in the expected token call. The last one, 0xFF, stands in no
    // expected field, so a read that slips onto it shows up as -1.
    return {0x2A, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFF};
}
std::vector<uint8_t> SysRecordImage() {
    // The filler exposes a read from the wrong place: a byte field taken from offset 18 instead of
    // 17 would give 0x77, which is 119, and not 5.
    std::vector<uint8_t> record(32, 0x77);
    const uint8_t free_space[] = {0x10, 0x00, 0x00, 0x00};
    // Offsets 4 to 7 hold lFreeSpace with the least significant byte first, so 10 00 00 00 is 16.
    // The four bytes before it keep the filler.
    std::copy(std::begin(free_space), std::end(free_space), record.begin() + 4);
    record[16] = 0x80;
    record[17] = 5;
    return record;
}

void GetVersionInfo(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_GetVersionInfo(
        test.env, api, test.Info(kVersionInfoClass, SpecsOf(VersionInfoImage())));
}
void GetSysInfo(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_GetSysInfo(test.env, api,
                                      test.Info(kSysInfoClass, SpecsOf(SysInfoImage())));
}

INSTANTIATE_TEST_SUITE_P(DeviceInfo, ContextMethodTest,
                         ::testing::Values(ContextMethod{"GetVersionInfo", GetVersionInfo},
                                           ContextMethod{"GetSysInfo", GetSysInfo}),
                         ContextMethodName);

std::vector<SequenceRow> DeviceInfoRows() {
    // Counted from 0, the record pointer is argument 3 of this call, after 7, 6 and null. That is
    // why the rows below program their output for argument 3.
    const Calls version = Seq(Guard(), LoadsContext(), "TokenGetProperty(7, 6, null, ptr, 8)");
    const Calls sys = Seq(Guard(), LoadsContext(), "TokenGetProperty(7, 12, null, ptr, 32)");
    // A copy of the fields with each value set to 0: what the object must receive when the call
    // fails and the token library has written nothing into the record.
    std::vector<InfoField> zeros = VersionInfoImage();
    for (InfoField& field : zeros) {
        field.value = 0;
    }
    // Builds the part that the failing rows share, up to and including the report. The expected
    // calls keep the order in which they are chained, so each row appends what follows the report.
    // The lambda refers to locals of this function and must not outlive it.
    const auto failing = [&](std::string name) {
        return Row(std::move(name), GetVersionInfo)
            .Answering(kTokenGetProperty, 0x1F)
            .Making(version)
            .Reporting(0x1F, "GetVersionInfo(0x1F).");
    };
    std::vector<SequenceRow> rows = {
        Row("GetVersionInfo", GetVersionInfo)
            .Writing(kTokenGetProperty, 3, VersionRecordImage())
            .Making(version, WritesFields("info", "VersionInfo", VersionInfoImage())),
        // After a failed call the object receives the record as the token library left it, once
        // the bridge has seen that the report left no exception.
        failing("GetVersionInfoFailing")
            .Making("ExceptionCheck()", WritesFields("info", "VersionInfo", zeros)),
        failing("GetVersionInfoFailingAfterWriting")
            .Writing(kTokenGetProperty, 3, VersionRecordImage())
            .Making("ExceptionCheck()", WritesFields("info", "VersionInfo", VersionInfoImage())),
        // A throwing Thrown1: nothing but the check follows the report.
        Throwing(failing("GetVersionInfoFailing")).Making("ExceptionCheck()"),
        // No Thrown1 to report to: the VM's error is pending and nothing follows either.
        Row("GetVersionInfoFailingWithoutThrown1",
            [](BridgeTest& test, jobject api) {
                // Set inside the row's call, just before the native method runs, so that the
                // lookup fails when the bridge tries to report 0x1F.
                test.jni.FailLookup("Thrown1");
                GetVersionInfo(test, api);
            })
            .Answering(kTokenGetProperty, 0x1F)
            .Making(version, "GetObjectClass(api)",
                    "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)", "ExceptionCheck()")
            .Leaving("java/lang/NoSuchMethodError"),
        Row("GetSysInfo", GetSysInfo)
            .Writing(kTokenGetProperty, 3, SysRecordImage())
            .Making(sys, WritesFields("info", "SysInfo", SysInfoImage())),
    };
    // GetSysInfo can use the shared failing rows because it writes no field after a failure. The
    // empty list says that it has no array elements to give back.
    AddFailingRows(rows, "GetSysInfo", GetSysInfo, kTokenGetProperty, sys, {});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(DeviceInfo, MethodSequenceTest, ::testing::ValuesIn(DeviceInfoRows()),
                         NameOfParam());

INSTANTIATE_TEST_SUITE_P(DeviceInfo, ArgumentCheckTest,
                         ::testing::Values(Refused("GetVersionInfoWithoutObject", "GetVersionInfo",
                                                   [](BridgeTest& test, jobject api) {
                                                       // The native function is called directly because the
                                                       // helper above it in this file would build an
                                                       // object.
                                                       Java_keyrajni_KeyraAPI_GetVersionInfo(
                                                           test.env, api, nullptr);
                                                   }),
                                           Refused("GetSysInfoWithoutObject", "GetSysInfo",
                                                   [](BridgeTest& test, jobject api) {
                                                       Java_keyrajni_KeyraAPI_GetSysInfo(
                                                           test.env, api, nullptr);
                                                   })),
                         NameOfParam());

// Describes a method that fills its object from the record after the token call. The selector and
// size go into the expected entry: 6 and 8 give "TokenGetProperty(7, 6, null, ptr, 8)". The
// expected calls end there, since the field lookups that are made to fail come next.
InfoMethod Written(const char* name, const char* class_name, const std::vector<InfoField>& fields,
                   std::vector<uint8_t> record, int32_t selector, int32_t size,
                   void(JNICALL* native)(JNIEnv*, jobject, jobject)) {
    return {name,
            class_name,
            fields,
            true,
            [record] {
                // The closure holds its own copy of the record, because it runs after Written has
                // returned and its parameter is gone.
                RecorderSetOutput(kTokenGetProperty, 3, record.data(),
                                  static_cast<int32_t>(record.size()));
            },
            [native](BridgeTest& test, jobject api, jobject info) { native(test.env, api, info); },
            Seq(Guard(), LoadsContext(),
                "TokenGetProperty(7, " + std::to_string(selector) + ", null, ptr, " +
                    std::to_string(size) + ")"),
            {}};
}

INSTANTIATE_TEST_SUITE_P(DeviceInfo, InfoFieldFailureTest,
                         ::testing::ValuesIn(InfoFieldFailures(
                             {Written("GetVersionInfo", kVersionInfoClass, VersionInfoImage(),
                                      VersionRecordImage(), 6, 8,
                                      Java_keyrajni_KeyraAPI_GetVersionInfo),
                              Written("GetSysInfo", kSysInfoClass, SysInfoImage(), SysRecordImage(),
                                      12, 32, Java_keyrajni_KeyraAPI_GetSysInfo)})),
                         NameOfParam());

}  // namespace
}  // namespace keyra_test
