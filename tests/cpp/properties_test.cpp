// SPDX-License-Identifier: Apache-2.0
// The property methods: their call sequences and release orders (the parameter array before the
// value array), the value lengths and SetProperty's 64-byte buffer, and failed element requests.
#include <cstdint>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"
#include "tests/cpp/method_test.h"

namespace keyra_test {
namespace {

using ::testing::ElementsAreArray;

using PropertyMethod = void(JNICALL*)(JNIEnv*, jobject, jint, jbyteArray, jbyteArray, jint);

// The arrays are made when the returned call runs, because they need the running test. The
// expected sequences below refer to them as "param" and "value", and the 5 reappears as the second
// argument of the token calls.
MethodCall PropertyCall(PropertyMethod method, std::vector<jbyte> value, jint length) {
    return [=](BridgeTest& test, jobject api) {
        method(test.env, api, 5, test.Bytes("param", {1, 2}), test.Bytes("value", value), length);
    };
}
MethodCall GetPropertyCall(jint length = 4) {
    return PropertyCall(Java_keyrajni_KeyraAPI_GetProperty, {0, 0, 0, 0}, length);
}
// The size of the value and the length passed on vary separately: the defaults give five bytes and
// a length of 8, which is accepted because the limit is the 64-byte buffer and not the array.
MethodCall SetPropertyCall(std::size_t size = 5, jint length = 8) {
    std::vector<jbyte> value(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes count up from 1, so none is zero at the sizes used here and copied bytes stand
        // apart from the zeros that pad the buffer.
        value[i] = static_cast<jbyte>(i + 1);
    }
    return PropertyCall(Java_keyrajni_KeyraAPI_SetProperty, value, length);
}
// Without a value array, the length passes as it is.
MethodCall WithoutValue(PropertyMethod method, jint length) {
    return [=](BridgeTest& test, jobject api) {
        method(test.env, api, 5, test.Bytes("param", {1, 2}), nullptr, length);
    };
}

INSTANTIATE_TEST_SUITE_P(Properties, ContextMethodTest,
                         ::testing::Values(ContextMethod{"GetProperty", GetPropertyCall()},
                                           ContextMethod{"SetProperty", SetPropertyCall()}),
                         ContextMethodName);

std::vector<SequenceRow> PropertyRows() {
    // The length of the value is read before either array is pinned, so a refused length leaves
    // nothing to release.
    const Calls get = Seq(Guard(), LengthOf("value"), PinsBytes("param"), PinsBytes("value"),
                          LoadsContext(), "TokenGetProperty(7, 5, ptr, ptr, 4)");
    // SetProperty copies the value array into its buffer, so asks for its length once more.
    const Calls set = Seq(Guard(), LengthOf("value"), PinsBytes("param"), PinsBytes("value"),
                          LengthOf("value"), LoadsContext(), "TokenSetProperty(7, 5, ptr, ptr, 8)");
    const Calls releases = Seq(ReleasesBytes("param"), ReleasesBytes("value"));
    std::vector<SequenceRow> rows = {
        Row("GetProperty", GetPropertyCall()).Making(get, releases),
        Row("GetPropertyWithoutArrays",
            [](BridgeTest& test, jobject api) {
                // Null arrays are neither measured, pinned nor released, and the 9 goes through
                // with no array to check it against.
                Java_keyrajni_KeyraAPI_GetProperty(test.env, api, 5, nullptr, nullptr, 9);
            })
            .Making(Guard(), LoadsContext(), "TokenGetProperty(7, 5, null, null, 9)"),
        Row("SetProperty", SetPropertyCall()).Making(set, releases),
        Row("SetPropertyWithoutValue", WithoutValue(Java_keyrajni_KeyraAPI_SetProperty, 100))
            .Making(Guard(), PinsBytes("param"), LoadsContext(),
                    "TokenSetProperty(7, 5, ptr, null, 100)", ReleasesBytes("param")),
    };
    // The failing rows are built from the same calls and releases as the plain ones, so both
    // arrays must go back when the token call fails too.
    AddFailingRows(rows, "GetProperty", GetPropertyCall(), kTokenGetProperty, get, releases);
    AddFailingRows(rows, "SetProperty", SetPropertyCall(), kTokenSetProperty, set, releases);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Properties, MethodSequenceTest, ::testing::ValuesIn(PropertyRows()),
                         NameOfParam());

// GetProperty's length is bounded by its four-byte array, so 4 passes and 5 is refused.
// SetProperty's value size and length are each bounded by the buffer, so 64 passes and 65 is
// refused for either one. Zero passes, negatives do not.
std::vector<ArgumentCase> PropertyChecks() {
    return {
        Refused("GetPropertyLengthNegative", "GetProperty", GetPropertyCall(-1)),
        Refused("GetPropertyLengthPastTheValue", "GetProperty", GetPropertyCall(5)),
        Accepted("GetPropertyLengthOfTheValue", "GetProperty",
                 "TokenGetProperty(7, 5, ptr, ptr, 4)", GetPropertyCall(4)),
        Accepted("GetPropertyLengthZero", "GetProperty", "TokenGetProperty(7, 5, ptr, ptr, 0)",
                 GetPropertyCall(0)),
        Accepted("GetPropertyWithoutValueAnyLength", "GetProperty",
                 "TokenGetProperty(7, 5, ptr, null, 9)",
                 WithoutValue(Java_keyrajni_KeyraAPI_GetProperty, 9)),
        Refused("SetPropertyValueOf65Bytes", "SetProperty", SetPropertyCall(65, 8)),
        Refused("SetPropertyLengthOf65", "SetProperty", SetPropertyCall(5, 65)),
        Refused("SetPropertyLengthNegative", "SetProperty", SetPropertyCall(5, -1)),
        Accepted("SetPropertyValueOf64Bytes", "SetProperty", "TokenSetProperty(7, 5, ptr, ptr, 64)",
                 SetPropertyCall(64, 64)),
        Accepted("SetPropertyEmptyValue", "SetProperty", "TokenSetProperty(7, 5, ptr, ptr, 0)",
                 SetPropertyCall(0, 0)),
        Accepted("SetPropertyWithoutValueAnyLength", "SetProperty",
                 "TokenSetProperty(7, 5, ptr, null, 100)",
                 WithoutValue(Java_keyrajni_KeyraAPI_SetProperty, 100)),
    };
}

INSTANTIATE_TEST_SUITE_P(Properties, ArgumentCheckTest, ::testing::ValuesIn(PropertyChecks()),
                         NameOfParam());

INSTANTIATE_TEST_SUITE_P(
    Properties, ElementFailureTest,
    ::testing::ValuesIn(ElementFailures({
        {"GetProperty", GetPropertyCall(), {ByteArg("param"), ByteArg("value")}},
        {"SetProperty", SetPropertyCall(), {ByteArg("param"), ByteArg("value")}},
    })),
    NameOfParam());

// The token library reads the buffer, never the value array: 64 bytes, the value first, zeros
// after it.
TEST_F(BridgeTest, SetPropertyHandsOverTheWholeBuffer) {
    // Arguments count from 0, so 3 is the value pointer in TokenSetProperty(7, 5, ptr, ptr, 8).
    // The capture takes 64 bytes, well past the length of 8, and has to be set before the call is
    // made.
    RecorderSetCapture(kTokenSetProperty, 3, 64);
    jobject api = InitialisedApi();
    Native([&] { SetPropertyCall(5, 8)(*this, api); });
    std::vector<uint8_t> buffer(64, 0);
    for (uint8_t i = 0; i < 5; ++i) {
        buffer[i] = static_cast<uint8_t>(i + 1);
    }
    // Index 0 is the oldest recorded call, so TokenSetProperty must be the first token call in the
    // recorder. Expected are 1 to 5 and then 59 zeros.
    EXPECT_THAT(TokenCallBytes(0, 3), ElementsAreArray(buffer));
}

}  // namespace
}  // namespace keyra_test
