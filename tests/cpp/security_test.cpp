// SPDX-License-Identifier: Apache-2.0
// The access control methods: their call sequences and release orders, the code lengths of Verify
// and ChangeCode, failed element requests and failed AccessInfo lookups.
#include <cstdint>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"
#include "tests/cpp/method_test.h"

namespace keyra_test {
namespace {

constexpr const char* kAccessInfoClass = "keyrajni/AccessInfo";

// AccessInfo's fields with the values of the record 03 02 AA BB 11 22 ...
const std::vector<InfoField>& AccessInfoImage() {
    // Bytes 0, 1, 4 and 5 of the record become fields; AA and BB at 2 and 3 belong to none. "B" is
    // JNI's signature for a byte. The four values differ, so a swapped pair of fields would show.
    static const std::vector<InfoField> fields = {{"chMaxPinRetries", "B", 3},
                                                  {"chCurPinCounter", "B", 2},
                                                  {"chCreateAccess", "B", 0x11},
                                                  {"chDeleteAccess", "B", 0x22}};
    return fields;
}

// Sixteen bytes, the size the token calls below are given: the six known ones and ten of 0x77. No
// field holds 0xAA, 0xBB or 0x77, so a field taken from one of those bytes cannot match by chance.
std::vector<uint8_t> AccessRecordImage() {
    std::vector<uint8_t> record(16, 0x77);
    const uint8_t head[] = {0x03, 0x02, 0xAA, 0xBB, 0x11, 0x22};
    std::copy(std::begin(head), std::end(head), record.begin());
    return record;
}

// The object is declared and filled from the same list that the expected field reads and writes
// use, so the two cannot drift apart.
jobject AccessInfo(BridgeTest& test) {
    jobject info = test.Info(kAccessInfoClass, SpecsOf(AccessInfoImage()));
    for (const InfoField& field : AccessInfoImage()) {
        test.jni.SetField(info, field.name, field.value);
    }
    return info;
}

// The code stays four bytes long and only the length varies, so 4 is the last one accepted.
MethodCall VerifyCall(jint length = 4) {
    return [length](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_Verify(test.env, api, 1, test.Bytes("code", {1, 2, 3, 4}), length);
    };
}
// The codes differ in size, two bytes and three, so a length checked against the wrong array
// shows: a first length of 3 is refused although the second code would hold it.
MethodCall ChangeCodeCall(jint old_length = 2, jint new_length = 3) {
    return [old_length, new_length](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_ChangeCode(test.env, api, 1, test.Bytes("old", {1, 2}), old_length,
                                          test.Bytes("new", {3, 4, 5}), new_length);
    };
}
// With no length to vary, this and the next two are plain functions, used as a MethodCall
// directly.
void ResetSecurityState(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_ResetSecurityState(test.env, api, 2);
}
void GetAccessInfo(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_GetAccessInfo(test.env, api, 5, AccessInfo(test));
}
void SetAccessInfo(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_SetAccessInfo(test.env, api, 5, AccessInfo(test));
}

INSTANTIATE_TEST_SUITE_P(Access, ContextMethodTest,
                         ::testing::Values(ContextMethod{"Verify", VerifyCall()},
                                           ContextMethod{"ChangeCode", ChangeCodeCall()},
                                           ContextMethod{"ResetSecurityState", ResetSecurityState},
                                           ContextMethod{"GetAccessInfo", GetAccessInfo},
                                           ContextMethod{"SetAccessInfo", SetAccessInfo}),
                         ContextMethodName);

// Each sequence is written once and serves both the plain row and the failing rows of its method.
// ChangeCode asks for both lengths before it pins either code, so a bad second length is refused
// with nothing to give back.
std::vector<SequenceRow> AccessRows() {
    const Calls verify = Seq(Guard(), LengthOf("code"), PinsBytes("code"), LoadsContext(),
                             "TokenVerify(7, 1, ptr, 4)");
    // The first code goes back before the second.
    const Calls change =
        Seq(Guard(), LengthOf("old"), LengthOf("new"), PinsBytes("old"), PinsBytes("new"),
            LoadsContext(), "TokenChangeCode(7, 1, ptr, 2, ptr, 3)");
    const Calls change_releases = Seq(ReleasesBytes("old"), ReleasesBytes("new"));
    const Calls reset = Seq(Guard(), LoadsContext(), "TokenResetSecurityState(7, 2)");
    // Access information travels as a 16-byte property record with no parameter array, hence the
    // null. GetAccessInfo writes the object's fields only after this call, while SetAccessInfo
    // below reads them before it loads the context.
    const Calls get = Seq(Guard(), LoadsContext(), "TokenGetProperty(7, 5, null, ptr, 16)");
    const Calls set = Seq(Guard(), ReadsFields("info", "AccessInfo", AccessInfoImage()),
                          LoadsContext(), "TokenSetProperty(7, 5, null, ptr, 16)");

    std::vector<SequenceRow> rows = {
        Row("Verify", VerifyCall()).Making(verify, ReleasesBytes("code")),
        Row("VerifyWithoutCode",
            [](BridgeTest& test, jobject api) {
                Java_keyrajni_KeyraAPI_Verify(test.env, api, 1, nullptr, 4);
            })
            .Making(Guard(), LoadsContext(), "TokenVerify(7, 1, null, 4)"),
        Row("ChangeCode", ChangeCodeCall()).Making(change, change_releases),
        Row("ChangeCodeWithoutTheFirst",
            [](BridgeTest& test, jobject api) {
                // Only the missing code's steps drop out; its length 2 still reaches the token
                // call, and the second code is measured, pinned and released as usual.
                Java_keyrajni_KeyraAPI_ChangeCode(test.env, api, 1, nullptr, 2,
                                                  test.Bytes("new", {3, 4, 5}), 3);
            })
            .Making(Guard(), LengthOf("new"), PinsBytes("new"), LoadsContext(),
                    "TokenChangeCode(7, 1, null, 2, ptr, 3)", ReleasesBytes("new")),
        Row("ResetSecurityState", ResetSecurityState).Making(reset),
        Row("GetAccessInfo", GetAccessInfo)
            .Writing(kTokenGetProperty, 3, AccessRecordImage())
            .Making(get, WritesFields("info", "AccessInfo", AccessInfoImage())),
        Row("SetAccessInfo", SetAccessInfo).Making(set),
    };
    // A failed token call does not excuse the releases: the code arrays go back as they do after a
    // success.
    AddFailingRows(rows, "Verify", VerifyCall(), kTokenVerify, verify, {ReleasesBytes("code")});
    AddFailingRows(rows, "ChangeCode", ChangeCodeCall(), kTokenChangeCode, change, change_releases);
    AddFailingRows(rows, "ResetSecurityState", ResetSecurityState, kTokenResetSecurityState, reset,
                   {});
    // Nothing is expected after the failed call here, so the object's fields must stay unwritten.
    AddFailingRows(rows, "GetAccessInfo", GetAccessInfo, kTokenGetProperty, get, {});
    AddFailingRows(rows, "SetAccessInfo", SetAccessInfo, kTokenSetProperty, set, {});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Access, MethodSequenceTest, ::testing::ValuesIn(AccessRows()),
                         NameOfParam());

// A length after a given code lies between 0 and the code's length; a null code passes any.
std::vector<ArgumentCase> CodeLengthChecks() {
    // Each refused ChangeCode row has one bad length beside a good one, so the refusal has a
    // single cause. The limits are 4 for Verify and 2 and 3 for ChangeCode; the next length up is
    // refused.
    return {
        Refused("VerifyLengthNegative", "Verify", VerifyCall(-1)),
        Refused("VerifyLengthPastTheCode", "Verify", VerifyCall(5)),
        Accepted("VerifyLengthOfTheCode", "Verify", "TokenVerify(7, 1, ptr, 4)", VerifyCall(4)),
        Accepted("VerifyLengthZero", "Verify", "TokenVerify(7, 1, ptr, 0)", VerifyCall(0)),
        Accepted("VerifyWithoutCodeAnyLength", "Verify", "TokenVerify(7, 1, null, 99)",
                 [](BridgeTest& test, jobject api) {
                     Java_keyrajni_KeyraAPI_Verify(test.env, api, 1, nullptr, 99);
                 }),
        Refused("ChangeCodeFirstLengthNegative", "ChangeCode", ChangeCodeCall(-1, 3)),
        Refused("ChangeCodeFirstLengthPastTheCode", "ChangeCode", ChangeCodeCall(3, 3)),
        Refused("ChangeCodeSecondLengthNegative", "ChangeCode", ChangeCodeCall(2, -1)),
        Refused("ChangeCodeSecondLengthPastTheCode", "ChangeCode", ChangeCodeCall(2, 4)),
        Accepted("ChangeCodeLengthsZero", "ChangeCode", "TokenChangeCode(7, 1, ptr, 0, ptr, 0)",
                 ChangeCodeCall(0, 0)),
        Accepted("ChangeCodeWithoutCodesAnyLengths", "ChangeCode",
                 "TokenChangeCode(7, 1, null, -1, null, 1000)",
                 [](BridgeTest& test, jobject api) {
                     Java_keyrajni_KeyraAPI_ChangeCode(test.env, api, 1, nullptr, -1, nullptr,
                                                       1000);
                 }),
        Refused("GetAccessInfoWithoutObject", "GetAccessInfo",
                [](BridgeTest& test, jobject api) {
                    // A missing object is refused, unlike a null code, which is passed on.
                    Java_keyrajni_KeyraAPI_GetAccessInfo(test.env, api, 5, nullptr);
                }),
        Refused("SetAccessInfoWithoutObject", "SetAccessInfo",
                [](BridgeTest& test, jobject api) {
                    Java_keyrajni_KeyraAPI_SetAccessInfo(test.env, api, 5, nullptr);
                }),
    };
}

INSTANTIATE_TEST_SUITE_P(Access, ArgumentCheckTest, ::testing::ValuesIn(CodeLengthChecks()),
                         NameOfParam());

// The arguments stand in pin order: when the request for the second code fails, the first is
// already held.
INSTANTIATE_TEST_SUITE_P(Access, ElementFailureTest,
                         ::testing::ValuesIn(ElementFailures({
                             {"Verify", VerifyCall(), {ByteArg("code")}},
                             {"ChangeCode", ChangeCodeCall(), {ByteArg("old"), ByteArg("new")}},
                         })),
                         NameOfParam());

// The entries differ in when the fields are reached. GetAccessInfo has made its token call by the
// time it writes them, so that call is among those expected; SetAccessInfo reads them first and is
// expected to get no further than the guard.
std::vector<InfoMethod> AccessInfoMethods() {
    return {
        {"GetAccessInfo",
         kAccessInfoClass,
         AccessInfoImage(),
         true,
         [] {
             // This has to run before the method, because the token call fills the record from
             // which the fields are written. Argument 3 is the record pointer, counting from 0.
             const std::vector<uint8_t> record = AccessRecordImage();
             RecorderSetOutput(kTokenGetProperty, 3, record.data(),
                               static_cast<int32_t>(record.size()));
         },
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_GetAccessInfo(test.env, api, 5, info);
         },
         Seq(Guard(), LoadsContext(), "TokenGetProperty(7, 5, null, ptr, 16)"),
         {}},
        {"SetAccessInfo",
         kAccessInfoClass,
         AccessInfoImage(),
         false,
         nullptr,
         [](BridgeTest& test, jobject api, jobject info) {
             Java_keyrajni_KeyraAPI_SetAccessInfo(test.env, api, 5, info);
         },
         Guard(),
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Access, InfoFieldFailureTest,
                         ::testing::ValuesIn(InfoFieldFailures(AccessInfoMethods())),
                         NameOfParam());

}  // namespace
}  // namespace keyra_test
