// SPDX-License-Identifier: Apache-2.0
// The token cryptography methods: their call sequences and release orders (MD5HMAC gives the MAC
// back before the data), the length checks, GenRandom without output, and failed element requests.
#include <cstdint>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"
#include "tests/cpp/method_test.h"

namespace keyra_test {
namespace {

// As long as HashTokenCall's default out_length, so the default call passes the length check
// exactly at its limit.
const std::vector<jbyte> kSixteen(16, 0);

// The method gets no length for the output: the 5 in the expected token call comes from the size
// of this array.
void GenRandom(BridgeTest& test, jobject api) {
    Java_keyrajni_KeyraAPI_GenRandom(test.env, api, 1, test.Bytes("seed", {1, 2}),
                                     test.Bytes("out", {0, 0, 0, 0, 0}), 0);
}
// The arrays stay at 3 and 16 bytes whatever lengths are passed, so 4 or 17 reaches one byte past
// the end. The values are captured by copy because the lambda outlives this function.
MethodCall HashTokenCall(jint data_length = 3, jint out_length = 16) {
    return [data_length, out_length](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_HashToken(test.env, api, 1, 2, test.Bytes("data", {1, 2, 3}),
                                         data_length, test.Bytes("out", kSixteen), out_length,
                                         test.Ints("done", {0}));
    };
}
// The MAC has no length argument, so its check is exercised by changing the size of the array
// itself.
MethodCall Md5HmacCall(jint data_length = 3, std::size_t mac_size = 16) {
    return [data_length, mac_size](BridgeTest& test, jobject api) {
        Java_keyrajni_KeyraAPI_MD5HMAC(test.env, api, 1, 2, test.Bytes("data", {1, 2, 3}),
                                       data_length,
                                       test.Bytes("mac", std::vector<jbyte>(mac_size, 0)));
    };
}

// Each name must be the one the method puts in its error message, because the shared suite
// expects, for example, "MD5HMAC(0x1F).".
INSTANTIATE_TEST_SUITE_P(Crypto, ContextMethodTest,
                         ::testing::Values(ContextMethod{"GenRandom", GenRandom},
                                           ContextMethod{"HashToken", HashTokenCall()},
                                           ContextMethod{"MD5HMAC", Md5HmacCall()}),
                         ContextMethodName);

// Each method's sequence is split into the calls up to the token entry and the releases after it,
// so that the successful and the failing rows can share both halves.
std::vector<SequenceRow> CryptoRows() {
    // GenRandom asks for the output's length before the call, and for the seed's only to mix it in
    // after a successful one.
    const Calls random = Seq(Guard(), PinsBytes("seed"), PinsBytes("out"), LengthOf("out"),
                             LoadsContext(), "TokenGenRandom(7, 1, ptr, 5)");
    const Calls random_releases = Seq(ReleasesBytes("seed"), ReleasesBytes("out"));
    // All three lengths are queried before the first array is pinned. The token call then carries
    // the lengths the caller passed, not the ones queried.
    const Calls hash = Seq(Guard(), LengthOf("data"), LengthOf("out"), LengthOf("done"),
                           PinsBytes("data"), PinsBytes("out"), PinsInts("done"), LoadsContext(),
                           "TokenHashToken(7, 1, 2, ptr, 3, ptr, 16, ptr)");
    const Calls hash_releases =
        Seq(ReleasesBytes("data"), ReleasesBytes("out"), ReleasesInts("done"));
    const Calls hmac = Seq(Guard(), LengthOf("data"), LengthOf("mac"), PinsBytes("data"),
                           PinsBytes("mac"), LoadsContext(), "TokenMD5HMAC(7, 1, 2, ptr, 3, ptr)");
    // The reverse of the pinning order, unlike GenRandom and HashToken, which release in the order
    // they pinned.
    const Calls hmac_releases = Seq(ReleasesBytes("mac"), ReleasesBytes("data"));

    std::vector<SequenceRow> rows = {
        Row("GenRandom", GenRandom).Making(random, LengthOf("seed"), random_releases),
        Row("GenRandomWithoutSeed",
            [](BridgeTest& test, jobject api) {
                // A null seed leaves no trace: it is not pinned, its length is not asked for after
                // the token call, and there is nothing to release.
                Java_keyrajni_KeyraAPI_GenRandom(test.env, api, 1, nullptr,
                                                 test.Bytes("out", {0, 0, 0, 0, 0}), 0);
            })
            .Making(Guard(), PinsBytes("out"), LengthOf("out"), LoadsContext(),
                    "TokenGenRandom(7, 1, ptr, 5)", ReleasesBytes("out")),
        Row("HashToken", HashTokenCall()).Making(hash, hash_releases),
        Row("HashTokenWithoutArrays",
            [](BridgeTest& test, jobject api) {
                // Null arrays are not checked against their lengths. The 3 and the 16 go to the
                // token library as given, next to null pointers.
                Java_keyrajni_KeyraAPI_HashToken(test.env, api, 1, 2, nullptr, 3, nullptr, 16,
                                                 nullptr);
            })
            .Making(Guard(), LoadsContext(), "TokenHashToken(7, 1, 2, null, 3, null, 16, null)"),
        Row("MD5HMAC", Md5HmacCall()).Making(hmac, hmac_releases),
        Row("MD5HMACWithoutArrays",
            [](BridgeTest& test, jobject api) {
                Java_keyrajni_KeyraAPI_MD5HMAC(test.env, api, 1, 2, nullptr, 3, nullptr);
            })
            .Making(Guard(), LoadsContext(), "TokenMD5HMAC(7, 1, 2, null, 3, null)"),
    };
    // The failing rows take the sequence without the seed's length query, since GenRandom makes
    // that query just after a successful call.
    AddFailingRows(rows, "GenRandom", GenRandom, kTokenGenRandom, random, random_releases);
    AddFailingRows(rows, "HashToken", HashTokenCall(), kTokenHashToken, hash, hash_releases);
    AddFailingRows(rows, "MD5HMAC", Md5HmacCall(), kTokenMD5HMAC, hmac, hmac_releases);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Crypto, MethodSequenceTest, ::testing::ValuesIn(CryptoRows()),
                         NameOfParam());

// The cases sit on both sides of each limit: for three bytes of data, -1 and 4 are refused while 0
// and 3 are accepted. An accepted case also states the token call that must result.
std::vector<ArgumentCase> CryptoChecks() {
    return {
        Refused("GenRandomWithoutOutput", "GenRandom",
                [](BridgeTest& test, jobject api) {
                    // The output is the one array here that may not be null, as its length decides
                    // how many bytes are requested.
                    Java_keyrajni_KeyraAPI_GenRandom(test.env, api, 1, test.Bytes("seed", {1}),
                                                     nullptr, 0);
                }),
        Accepted("GenRandomEmptyOutput", "GenRandom", "TokenGenRandom(7, 1, ptr, 0)",
                 [](BridgeTest& test, jobject api) {
                     // An empty output is different from a missing one: the token library is still
                     // called, with a valid pointer and a count of 0.
                     Java_keyrajni_KeyraAPI_GenRandom(test.env, api, 1, nullptr,
                                                      test.Bytes("out", {}), 0);
                 }),
        Refused("HashTokenDataLengthNegative", "HashToken", HashTokenCall(-1, 16)),
        Refused("HashTokenDataLengthPastTheData", "HashToken", HashTokenCall(4, 16)),
        Refused("HashTokenOutLengthNegative", "HashToken", HashTokenCall(3, -1)),
        Refused("HashTokenOutLengthPastTheOutput", "HashToken", HashTokenCall(3, 17)),
        Refused("HashTokenEmptyDone", "HashToken",
                [](BridgeTest& test, jobject api) {
                    // The other arrays are null and their lengths zero, which leaves the empty
                    // done array as the sole reason to refuse.
                    Java_keyrajni_KeyraAPI_HashToken(test.env, api, 1, 2, nullptr, 0, nullptr, 0,
                                                     test.Ints("done", {}));
                }),
        Accepted("HashTokenLengthsZero", "HashToken",
                 "TokenHashToken(7, 1, 2, ptr, 0, ptr, 0, ptr)", HashTokenCall(0, 0)),
        Accepted("HashTokenLengthsOfTheArrays", "HashToken",
                 "TokenHashToken(7, 1, 2, ptr, 3, ptr, 16, ptr)", HashTokenCall(3, 16)),
        Refused("MD5HMACDataLengthNegative", "MD5HMAC", Md5HmacCall(-1, 16)),
        Refused("MD5HMACDataLengthPastTheData", "MD5HMAC", Md5HmacCall(4, 16)),
        Refused("MD5HMACMacOf15Bytes", "MD5HMAC", Md5HmacCall(3, 15)),
        Refused("MD5HMACEmptyMac", "MD5HMAC", Md5HmacCall(3, 0)),
        Accepted("MD5HMACMacOf17Bytes", "MD5HMAC", "TokenMD5HMAC(7, 1, 2, ptr, 3, ptr)",
                 Md5HmacCall(3, 17)),
        Accepted("MD5HMACWithoutMac", "MD5HMAC", "TokenMD5HMAC(7, 1, 2, ptr, 0, null)",
                 [](BridgeTest& test, jobject api) {
                     // The minimum of 16 bytes applies to a MAC array that is present: 15 bytes
                     // are refused and 17 accepted, while null is passed on. The data length 0 is
                     // below the one byte supplied, so it passes too.
                     Java_keyrajni_KeyraAPI_MD5HMAC(test.env, api, 1, 2, test.Bytes("data", {1}), 0,
                                                    nullptr);
                 }),
    };
}

INSTANTIATE_TEST_SUITE_P(Crypto, ArgumentCheckTest, ::testing::ValuesIn(CryptoChecks()),
                         NameOfParam());

// The arrays are listed in the order the method pins them, as in the sequences above: MD5HMAC pins
// the data before the MAC, although it releases them the other way round. A change to a method's
// pinning order has to be made here as well.
INSTANTIATE_TEST_SUITE_P(
    Crypto, ElementFailureTest,
    ::testing::ValuesIn(ElementFailures({
        {"GenRandom", GenRandom, {ByteArg("seed"), ByteArg("out")}},
        {"HashToken", HashTokenCall(), {ByteArg("data"), ByteArg("out"), IntArg("done")}},
        {"MD5HMAC", Md5HmacCall(), {ByteArg("data"), ByteArg("mac")}},
    })),
    NameOfParam());

}  // namespace
}  // namespace keyra_test
