// SPDX-License-Identifier: Apache-2.0
// The software token's choice of store through the stand-in: it reaches the host's library, holds
// for every host started after it, and answers as the software token does; a library without it
// answers kErrNotSupported (SurrogateWithoutAStoreChoice, over the tracer, which lacks it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/surrogate/token_pair.h"
#include "token/result_codes.h"

namespace surrogate_test {
namespace {

namespace codes = keyra::codes;

// Opens and closes the device once, in a context of its own: the store it takes is made.
void OpenOnce() {
    int32_t ctx = 0;
    ASSERT_EQ(StandIn().TokenCreateContext(&ctx, 0, 0), codes::kOk);
    EXPECT_EQ(StandIn().TokenOpenDevice(ctx, 0, 0), codes::kOk);
    EXPECT_EQ(StandIn().TokenCloseDevice(ctx), codes::kOk);
    EXPECT_EQ(StandIn().TokenDeleteContext(ctx), codes::kOk);
}

TEST(SurrogateStoreChoice, HoldsForEveryHostUntilChosenAgain) {
    const std::string settings = FreshStore("choice settings");
    const std::string chosen = FreshStore("choice chosen");
    setenv("KEYRA_SOFTTOKEN_STORE", settings.c_str(), 1);
    ASSERT_EQ(StandIn().KeyraSoftTokenUseStore(chosen.c_str()), codes::kOk);
    OpenOnce();
    EXPECT_TRUE(std::filesystem::exists(chosen));

    // A new host, unseen, takes the chosen store as well, never the one of the settings.
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    std::filesystem::remove(chosen);
    OpenOnce();
    EXPECT_TRUE(std::filesystem::exists(chosen));
    EXPECT_FALSE(std::filesystem::exists(settings));

    // None chosen: the settings again, in this host and the next.
    ASSERT_EQ(StandIn().KeyraSoftTokenUseStore(nullptr), codes::kOk);
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    OpenOnce();
    EXPECT_TRUE(std::filesystem::exists(settings));
}

// What a choice answers: an empty path as the software token answers it in-process, a path longer
// than the channel carries as too large, never cut; a refused choice leaves the one before it.
TEST(SurrogateStoreChoice, RefusesAsTheSoftwareTokenAndCutsNothing) {
    const std::string kept = FreshStore("choice kept");
    ASSERT_EQ(StandIn().KeyraSoftTokenUseStore(kept.c_str()), codes::kOk);
    const struct {
        const char* what;
        std::string path;
        int32_t answer;
    } cases[] = {
        {"an empty path", "", Direct().KeyraSoftTokenUseStore("")},
        {"a path longer than the channel carries", std::string(64 * 1024 + 1, 'a'),
         codes::kErrOutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.answer, codes::kOk);
        EXPECT_EQ(StandIn().KeyraSoftTokenUseStore(c.path.c_str()), c.answer);
    }
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    OpenOnce();
    EXPECT_TRUE(std::filesystem::exists(kept));
    ASSERT_EQ(StandIn().KeyraSoftTokenUseStore(nullptr), codes::kOk);
}

TEST(SurrogateWithoutAStoreChoice, AnswersNotSupportedAndServesTheEntries) {
    const std::string store = FreshStore("no choice");
    EXPECT_EQ(StandIn().KeyraSoftTokenUseStore(store.c_str()), codes::kErrNotSupported);
    EXPECT_EQ(StandIn().KeyraSoftTokenUseStore(nullptr), codes::kErrNotSupported);
    EXPECT_EQ(StandIn().TokenGetLibVersion(), 0x20001);
    EXPECT_FALSE(std::filesystem::exists(store));
}

}  // namespace
}  // namespace surrogate_test
