// SPDX-License-Identifier: Apache-2.0
// What holds for every context method: the guard comes before anything else, nothing is examined,
// pinned or read after a failed guard, a failed lookup of bInit or hCtx is never used, and a
// report that throws is followed by nothing but releases.
#include "tests/cpp/context_method_test.h"

#include <algorithm>

namespace keyra_test {
namespace {

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The calls JNI permits while an exception is pending.
auto ReleaseOrExceptionCheck() {
    // The prefix matches the release of byte and int elements alike, so the suite need not know
    // which arrays a method takes.
    return AnyOf(StartsWith("Release"), Eq("ExceptionCheck()"));
}

// The exact match of seven entries, three from the guard and four from the report, rules out any
// pin, length query or context load. The handle 77 is there to show that the method leaves hCtx
// alone.
TEST_P(ContextMethodTest, WhileNotInitialisedReportsCode4AndDoesNothingElse) {
    jobject api = Api(77, 0);
    Call(api);
    EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), ReportsNotInitialized())));
    EXPECT_THAT(jni.Reports(api), ElementsAre(Report{4, "Not initialized(0x4)."}));
    EXPECT_FALSE(TokenCalled());
    EXPECT_EQ(HCtx(api), 77);
    EXPECT_EQ(BInit(api), 0);
}

// The log is the same as for a report that does not throw, so the exception causes no further JNI
// call, not even a check.
TEST_P(ContextMethodTest, AThrowingReportOfTheGuardEndsTheMethod) {
    jobject api = Api(77, 0);
    jni.SetThrowing(api, true);
    Call(api);
    EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), ReportsNotInitialized())));
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "keyrajni/KeyraException");
    EXPECT_FALSE(TokenCalled());
}

// A failed GetFieldID leaves NoSuchFieldError pending and yields no usable ID. Reading the field
// with it, or building a report, would be a forbidden JNI call, so the log ends at the lookup.
TEST_P(ContextMethodTest, WithoutTheFlagStopsAtTheFailedLookup) {
    jobject api = Api(77, 1);
    jni.FailLookup("bInit");
    Call(api);
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)", "GetFieldID(KeyraAPI, bInit, I)"));
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    EXPECT_THAT(jni.Reports(api), IsEmpty());
    EXPECT_FALSE(TokenCalled());
}

// The handle -2 differs from the usual 7 and shows that the sign survives the way to the token
// library. StartOver() keeps each flag's calls apart, so that exactly one token call is expected
// per pass.
TEST_P(ContextMethodTest, AnyNonZeroFlagPassesAndTheHandleReachesTheTokenUnchanged) {
    for (const jint flag : {1, 2, -1}) {
        SCOPED_TRACE("bInit " + std::to_string(flag));
        StartOver();
        jobject api = Api(-2, flag);
        Call(api);
        const Calls& log = Log();
        // Guards the slice below, which would run past the end of a shorter log.
        ASSERT_GE(log.size(), 3u);
        EXPECT_THAT(Calls(log.begin(), log.begin() + 3), ElementsAreArray(Guard()))
            << "the guard comes first";
        const std::vector<TokenCall> calls = TokenCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Int(0), -2);
        EXPECT_EQ(HCtx(api), -2);
        EXPECT_EQ(BInit(api), flag);
    }
}

TEST_P(ContextMethodTest, WithoutTheHandleCallsNoTokenEntry) {
    jobject api = Api(77, 1);
    jni.FailLookup("hCtx");
    Call(api);
    const Calls& log = Log();
    // Five entries are the least possible: three for the guard, then GetObjectClass and the
    // failing GetFieldID. Methods with arrays pin them in between, hence the search for the lookup
    // instead of a fixed position.
    ASSERT_GE(log.size(), 5u);
    EXPECT_THAT(Calls(log.begin(), log.begin() + 3), ElementsAreArray(Guard()));
    const auto lookup = std::find(log.begin(), log.end(), "GetFieldID(KeyraAPI, hCtx, I)");
    ASSERT_NE(lookup, log.end());
    EXPECT_THAT(Calls(lookup + 1, log.end()), Each(ReleaseOrExceptionCheck()))
        << "nothing but releases follows the failed lookup";
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    EXPECT_FALSE(TokenCalled());
    EXPECT_THAT(jni.Reports(api), IsEmpty());
}

TEST_P(ContextMethodTest, AThrowingReportOfATokenErrorIsTheLastCallButReleases) {
    if (!GetParam().reports_token_errors) {
        GTEST_SKIP() << GetParam().name << " does not report its entry's result";
    }
    // The suite does not know which entry a method calls, so every entry is set to fail with 0x1F.
    // The log shows that code as 31, the message as 0x1F.
    for (const int32_t ordinal : TokenOrdinals()) {
        RecorderSetResult(ordinal, 0x1F);
    }
    jobject api = InitialisedApi(-2);
    jni.SetThrowing(api, true);
    Call(api);
    ASSERT_EQ(jni.Reports(api).size(), 1u);
    const Report& report = jni.Reports(api)[0];
    EXPECT_EQ(report.code, 0x1F);
    EXPECT_EQ(report.message, std::string(GetParam().name) + "(0x1F).");
    const Calls& log = Log();
    const auto delivered = std::find(log.begin(), log.end(),
                                     "CallVoidMethodV(api.Thrown1, 31, " + report.message + ")");
    ASSERT_NE(delivered, log.end());
    EXPECT_THAT(Calls(delivered + 1, log.end()), Each(ReleaseOrExceptionCheck()))
        << "nothing but releases follows the report";
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "keyrajni/KeyraException");
    // A token error leaves the API object initialised with its handle unchanged.
    EXPECT_EQ(HCtx(api), -2);
    EXPECT_EQ(BInit(api), 1);
}

}  // namespace
}  // namespace keyra_test
