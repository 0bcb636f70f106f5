// SPDX-License-Identifier: Apache-2.0
// A stand-in whose host cannot start: every entry answers kErrNotSupported, and the reason is
// told once on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/surrogate/token_pair.h"
#include "token/result_codes.h"

namespace surrogate_test {
namespace {

TEST(SurrogateWithoutAHost, EveryEntryAnswersNotSupported) {
    ::testing::internal::CaptureStderr();
    int32_t ctx = 0;
    uint8_t digest[16] = {};
    EXPECT_EQ(StandIn().TokenCreateContext(&ctx, 0, 0), keyra::codes::kErrNotSupported);
    EXPECT_EQ(ctx, 0);
    EXPECT_EQ(StandIn().TokenGetLibVersion(), keyra::codes::kErrNotSupported);
    EXPECT_EQ(StandIn().TokenMD5_Hash(nullptr, 0, digest), keyra::codes::kErrNotSupported);
    EXPECT_EQ(StandIn().TokenOpenDevice(1, 0, 0), keyra::codes::kErrInvalidHandle);
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string reason = "every entry answers 0x20";
    ASSERT_NE(told.find(reason), std::string::npos) << told;
    EXPECT_EQ(told.find(reason), told.rfind(reason)) << told;
    EXPECT_NE(told.find("keyra surrogate: "), std::string::npos) << told;
    // The reason, as each setting gives it (KEYRA_TEST_REASON).
    const char* why = std::getenv("KEYRA_TEST_REASON");
    ASSERT_NE(why, nullptr);
    EXPECT_NE(told.find(why), std::string::npos) << told;
}

}  // namespace
}  // namespace surrogate_test
