// SPDX-License-Identifier: Apache-2.0
// A host that answers garbage (KEYRA_TEST_GARBAGE, in garbage_host.cpp and garbage_host_win.cpp):
// the stand-in takes nothing of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/surrogate/token_pair.h"
#include "token/result_codes.h"

namespace surrogate_test {
namespace {

namespace codes = keyra::codes;

TEST(SurrogateGarbage, AReadyOfAnotherKindIsNoHost) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(StandIn().TokenGetLibVersion(), codes::kErrNotSupported);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("answered what no surrogate host answers"), std::string::npos) << told;
}

TEST(SurrogateGarbage, AnAnswerOfAnotherCallIsLost) {
    uint8_t digest[16] = {1, 2, 3};
    const uint8_t before[16] = {1, 2, 3};
    EXPECT_EQ(StandIn().TokenMD5_Hash(nullptr, 0, digest), codes::kErrSurrogateLost);
    // Nothing of the garbage reached the caller's buffer.
    EXPECT_EQ(std::memcmp(digest, before, sizeof digest), 0);
    // The host was killed for it; the next one answers garbage as well.
    EXPECT_TRUE(Hosts().empty() || GoneWithin(Hosts()[0], 2.0));
    EXPECT_EQ(StandIn().TokenGetLibVersion(), codes::kErrSurrogateLost);
}

}  // namespace
}  // namespace surrogate_test
