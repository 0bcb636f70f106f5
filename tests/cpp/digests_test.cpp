// SPDX-License-Identifier: Apache-2.0
// The host digest methods, which have no guard: their call sequences and release orders (MD5_HMAC
// gives back arguments 1, 3, 5, 6 and 7 in this order), the refusals of too short optional arrays
// after the inputs are pinned, the length checks made before, and failed element requests.
#include <cstdint>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/method_test.h"

namespace keyra_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Checks MD5_Hash and MD5_HMAC, which work on arrays alone and never consult the API object's
// context. HashCall and HmacCall build the Java arrays and return a callable, and the sequence,
// argument and element failure tests all draw on these with different lengths and sizes. Arrays
// carry labels such as "data" and "inner", by which the expected calls name them. The order
// matters throughout: the required lengths are checked before anything is pinned, but an optional
// array is checked only after text and key are pinned, so refusing it must also give those back.
std::vector<jbyte> Zeros(std::size_t size) {
    return std::vector<jbyte>(size, 0);
}

// The length is passed apart from the array, which stays 3 bytes long, so -1 and 4 produce lengths
// that do not fit it. The arrays are created when the returned callable runs, because they need
// that test's environment.
MethodCall HashCall(jint length = 3, std::size_t digest_size = 16) {
    return [length, digest_size](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_MD5_1Hash(test.env, api, test.Bytes("data", {1, 2, 3}), length,
                                         test.Bytes("digest", Zeros(digest_size)));
    };
}

// MD5_HMAC with every array given: text of 3 bytes, key of 2, the two optional arrays and the
// digest of the sizes given.
MethodCall HmacCall(jint text_length = 3, jint key_length = 2, std::size_t inner_size = 16,
                    std::size_t outer_size = 16, std::size_t digest_size = 16) {
    // Captures by value, since the callable runs after HmacCall has returned. C++ leaves open in
    // which order the arrays in this argument list are created; the expectations do not depend on
    // it, as they name arrays by label.
    return [=](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_MD5_1HMAC(
            test.env, api, test.Bytes("text", {1, 2, 3}), text_length, test.Bytes("key", {4, 5}),
            key_length, test.Bytes("inner", Zeros(inner_size)),
            test.Bytes("outer", Zeros(outer_size)), test.Bytes("digest", Zeros(digest_size)));
    };
}

std::vector<SequenceRow> DigestRows() {
    // Both lengths are read before either array is pinned, so a refused length leaves nothing to
    // release.
    const Calls hash = Seq(LengthOf("data"), LengthOf("digest"), PinsBytes("data"),
                           PinsBytes("digest"), "TokenMD5_Hash(ptr, 3, ptr)");
    const Calls hash_releases = Seq(ReleasesBytes("data"), ReleasesBytes("digest"));
    // The part that precedes the optional arrays. It is kept apart because the refusal rows below
    // stop soon after it.
    const Calls inputs = Seq(LengthOf("text"), LengthOf("key"), LengthOf("digest"),
                             PinsBytes("text"), PinsBytes("key"));
    // Each optional array is measured and pinned before the next is looked at, and the digest is
    // pinned last although its length was read early.
    const Calls hmac =
        Seq(inputs, LengthOf("inner"), PinsBytes("inner"), LengthOf("outer"), PinsBytes("outer"),
            PinsBytes("digest"), "TokenMD5_HMAC(ptr, 3, ptr, 2, ptr, ptr, ptr)");
    const Calls hmac_releases =
        Seq(ReleasesBytes("text"), ReleasesBytes("key"), ReleasesBytes("inner"),
            ReleasesBytes("outer"), ReleasesBytes("digest"));

    std::vector<SequenceRow> rows = {
        Row("MD5_Hash", HashCall()).Making(hash, hash_releases),
        Row("MD5_HMAC", HmacCall()).Making(hmac, hmac_releases),
        Row("MD5_HMACWithOnlyTheDigest",
            [](BridgeTest& test, jobject api) {
                // A null text, key, inner or outer costs no JNI call and reaches the token library
                // as a null pointer; only the digest is measured, pinned and released.
                Java_keyrajni_KeyraAPI_MD5_1HMAC(test.env, api, nullptr, 0, nullptr, 0, nullptr,
                                                 nullptr, test.Bytes("digest", Zeros(16)));
            })
            .Making(LengthOf("digest"), PinsBytes("digest"),
                    "TokenMD5_HMAC(null, 0, null, 0, null, null, ptr)", ReleasesBytes("digest")),
    };
    AddFailingRows(rows, "MD5_Hash", HashCall(), kTokenMD5_Hash, hash, hash_releases);
    AddFailingRows(rows, "MD5_HMAC", HmacCall(), kTokenMD5_HMAC, hmac, hmac_releases);

    // A refused optional array: one report, then the releases of what was pinned so far.
    const auto refusal = [&](const std::string& name, MethodCall call, const Calls& before,
                             const Calls& releases) {
        // The chain order is the expected order: the calls made so far, the report, then the
        // releases. The code 17 appears in the message as 0x11.
        const SequenceRow row = Row(name, std::move(call))
                                    .Making(before)
                                    .Reporting(17, "MD5_HMAC(0x11).")
                                    .Making(releases);
        rows.push_back(row);
        // The same refusal with a Thrown1 that throws. The releases stay in the expectation, so a
        // pending exception must not keep the arrays from going back.
        rows.push_back(Throwing(row));
    };
    const Calls inputs_released = Seq(ReleasesBytes("text"), ReleasesBytes("key"));
    // Inner is measured but never pinned, so only text and key are released.
    refusal("MD5_HMACInnerOf15Bytes", HmacCall(3, 2, 15, 16), Seq(inputs, LengthOf("inner")),
            inputs_released);
    // The same sequence as with inner alone too short: the first refusal ends the method, and
    // outer is not even measured.
    refusal("MD5_HMACBothOf15Bytes", HmacCall(3, 2, 15, 15), Seq(inputs, LengthOf("inner")),
            inputs_released);
    // Here inner has passed its check at 16 bytes and is pinned, so it joins the releases, after
    // text and key.
    refusal("MD5_HMACOuterOf15Bytes", HmacCall(3, 2, 16, 15),
            Seq(inputs, LengthOf("inner"), PinsBytes("inner"), LengthOf("outer")),
            Seq(inputs_released, ReleasesBytes("inner")));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Digests, MethodSequenceTest, ::testing::ValuesIn(DigestRows()),
                         NameOfParam());

std::vector<ArgumentCase> DigestChecks() {
    std::vector<ArgumentCase> cases = {
        Refused("MD5_HashWithoutData", "MD5_Hash",
                [](BridgeTest& test, jobject api) {
                    Java_keyrajni_KeyraAPI_MD5_1Hash(test.env, api, nullptr, 0,
                                                     test.Bytes("digest", Zeros(16)));
                }),
        Refused("MD5_HashWithoutDigest", "MD5_Hash",
                [](BridgeTest& test, jobject api) {
                    Java_keyrajni_KeyraAPI_MD5_1Hash(test.env, api, test.Bytes("data", {1}), 1,
                                                     nullptr);
                }),
        Refused("MD5_HashLengthNegative", "MD5_Hash", HashCall(-1)),
        Refused("MD5_HashLengthPastTheData", "MD5_Hash", HashCall(4)),
        Refused("MD5_HashDigestOf15Bytes", "MD5_Hash", HashCall(3, 15)),
        Accepted("MD5_HashLengthZero", "MD5_Hash", "TokenMD5_Hash(ptr, 0, ptr)", HashCall(0)),
        Accepted("MD5_HashDigestOf17Bytes", "MD5_Hash", "TokenMD5_Hash(ptr, 3, ptr)",
                 HashCall(3, 17)),
        Refused("MD5_HMACWithoutDigest", "MD5_HMAC",
                [](BridgeTest& test, jobject api) {
                    Java_keyrajni_KeyraAPI_MD5_1HMAC(test.env, api, nullptr, 0, nullptr, 0, nullptr,
                                                     nullptr, nullptr);
                }),
        Refused("MD5_HMACDigestOf15Bytes", "MD5_HMAC", HmacCall(3, 2, 16, 16, 15)),
        Refused("MD5_HMACTextLengthNegative", "MD5_HMAC", HmacCall(-1, 2)),
        Refused("MD5_HMACTextLengthPastTheText", "MD5_HMAC", HmacCall(4, 2)),
        Refused("MD5_HMACKeyLengthNegative", "MD5_HMAC", HmacCall(3, -1)),
        Refused("MD5_HMACKeyLengthPastTheKey", "MD5_HMAC", HmacCall(3, 3)),
        Accepted("MD5_HMACLengthsZero", "MD5_HMAC", "TokenMD5_HMAC(ptr, 0, ptr, 0, ptr, ptr, ptr)",
                 HmacCall(0, 0)),
        Accepted("MD5_HMACLongerArrays", "MD5_HMAC", "TokenMD5_HMAC(ptr, 3, ptr, 2, ptr, ptr, ptr)",
                 HmacCall(3, 2, 17, 64, 17)),
    };
    for (ArgumentCase& check : cases) {
        check = Unguarded(std::move(check));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Digests, ArgumentCheckTest, ::testing::ValuesIn(DigestChecks()),
                         NameOfParam());

// The arrays are listed in the order in which they are pinned, which for MD5_HMAC is also the
// order of its parameters.
INSTANTIATE_TEST_SUITE_P(
    Digests, ElementFailureTest,
    ::testing::ValuesIn(ElementFailures({
        {"MD5_Hash", HashCall(), {ByteArg("data"), ByteArg("digest")}},
        {"MD5_HMAC",
         HmacCall(),
         {ByteArg("text"), ByteArg("key"), ByteArg("inner"), ByteArg("outer"), ByteArg("digest")}},
    })),
    NameOfParam());

// Without a context, and without even the fields of one: neither bInit nor hCtx is read.
TEST_F(BridgeTest, DigestsReadNoFieldOfTheApiObject) {
    jobject api = Api(0, 0);
    // Either lookup would now fail and leave an error pending, so a method that read the field
    // could not pass unnoticed.
    jni.FailLookup("bInit");
    jni.FailLookup("hCtx");
    Native([&] { HashCall()(*this, api); });
    Native([&] { HmacCall()(*this, api); });
    EXPECT_THAT(Log(), Not(Contains(HasSubstr("KeyraAPI"))));
    // One call from each method shows that both got as far as the token library, so the missing
    // field reads are not due to an early return.
    EXPECT_EQ(TokenCalls().size(), 2u);
    EXPECT_THAT(jni.Reports(api), IsEmpty());
    EXPECT_FALSE(jni.Pending());
}

}  // namespace
}  // namespace keyra_test
