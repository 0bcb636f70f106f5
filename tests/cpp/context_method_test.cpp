// What holds for every context method: the guard comes before anything else, nothing is examined,
// pinned or read after a failed guard, and a failed lookup of bInit or hCtx is never used.
#include "tests/cpp/context_method_test.h"

#include <algorithm>

namespace keyra_test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST_P(ContextMethodTest, WhileNotInitialisedReportsCode4AndDoesNothingElse) {
    jobject api = Api(77, 0);
    Call(api);
    EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), ReportsNotInitialized())));
    EXPECT_THAT(jni.Reports(api), ElementsAre(Report{4, "Not initialized(0x4)."}));
    EXPECT_FALSE(TokenCalled());
    EXPECT_EQ(HCtx(api), 77);
    EXPECT_EQ(BInit(api), 0);
}

TEST_P(ContextMethodTest, AThrowingReportOfTheGuardEndsTheMethod) {
    jobject api = Api(77, 0);
    jni.SetThrowing(api, true);
    Call(api);
    EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), ReportsNotInitialized())));
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "keyrajni/KeyraException");
    EXPECT_FALSE(TokenCalled());
}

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

TEST_P(ContextMethodTest, AnyNonZeroFlagPassesAndTheHandleReachesTheTokenUnchanged) {
    for (const jint flag : {1, 2, -1}) {
        SCOPED_TRACE("bInit " + std::to_string(flag));
        StartOver();
        jobject api = Api(-2, flag);
        Call(api);
        const Calls& log = Log();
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
    ASSERT_GE(log.size(), 5u);
    EXPECT_THAT(Calls(log.begin(), log.begin() + 3), ElementsAreArray(Guard()));
    const auto lookup = std::find(log.begin(), log.end(), "GetFieldID(KeyraAPI, hCtx, I)");
    ASSERT_NE(lookup, log.end());
    EXPECT_THAT(Calls(lookup + 1, log.end()), Each(StartsWith("Release")))
        << "nothing but releases follows the failed lookup";
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    EXPECT_FALSE(TokenCalled());
    EXPECT_THAT(jni.Reports(api), IsEmpty());
}

}  // namespace
}  // namespace keyra_test
