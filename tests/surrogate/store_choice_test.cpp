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

// The store the host's library names, and the version it holds, read through the stand-in: the
// same answers as the library gives in-process, for a choice and for none.
TEST(SurrogateStoreChoice, TellsWhereTheStoreIsAndItsVersionAsTheLibraryDoes) {
    const std::string chosen = FreshStore("told chosen");
    const std::string settings = FreshStore("told settings");
    // A host takes the settings of the environment it started with: the next one takes these.
    setenv("KEYRA_SOFTTOKEN_STORE", settings.c_str(), 1);
    for (const pid_t host : Hosts()) {
        KillAndWait(host);
    }
    for (const char* choice : {chosen.c_str(), static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(StandIn().KeyraSoftTokenUseStore(choice), codes::kOk);
        ASSERT_EQ(Direct().KeyraSoftTokenUseStore(choice), codes::kOk);
        OpenOnce();
        char named[4096] = {};
        int32_t size = sizeof named;
        ASSERT_EQ(StandIn().KeyraSoftTokenStorePath(named, &size), codes::kOk);
        EXPECT_EQ(std::string(named), choice != nullptr ? chosen : settings);
        EXPECT_EQ(static_cast<size_t>(size), std::string(named).size() + 1);
        int32_t small = 1;
        EXPECT_EQ(StandIn().KeyraSoftTokenStorePath(named, &small), codes::kErrBufferTooSmall);
        EXPECT_EQ(small, size);
        int32_t version = 0;
        int32_t newest = 0;
        int32_t direct_version = -1;
        int32_t direct_newest = -1;
        ASSERT_EQ(StandIn().KeyraSoftTokenStoreVersion(&version, &newest), codes::kOk);
        ASSERT_EQ(Direct().KeyraSoftTokenStoreVersion(&direct_version, &direct_newest), codes::kOk);
        EXPECT_EQ(version, direct_version);
        EXPECT_EQ(newest, direct_newest);
    }
    EXPECT_EQ(StandIn().KeyraSoftTokenStoreVersion(nullptr, nullptr), codes::kErrInvalidParameter);
}

TEST(SurrogateWithoutAStoreChoice, AnswersNotSupportedAndServesTheEntries) {
    const std::string store = FreshStore("no choice");
    EXPECT_EQ(StandIn().KeyraSoftTokenUseStore(store.c_str()), codes::kErrNotSupported);
    EXPECT_EQ(StandIn().KeyraSoftTokenUseStore(nullptr), codes::kErrNotSupported);
    char named[64] = {};
    int32_t size = sizeof named;
    EXPECT_EQ(StandIn().KeyraSoftTokenStorePath(named, &size), codes::kErrNotSupported);
    int32_t version = 0;
    int32_t newest = 0;
    EXPECT_EQ(StandIn().KeyraSoftTokenStoreVersion(&version, &newest), codes::kErrNotSupported);
    EXPECT_EQ(StandIn().TokenGetLibVersion(), 0x20001);
    EXPECT_FALSE(std::filesystem::exists(store));
}

}  // namespace
}  // namespace surrogate_test
