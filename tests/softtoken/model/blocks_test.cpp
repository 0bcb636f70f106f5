// SPDX-License-Identifier: Apache-2.0
// A directory's entries found through its blocks of identifiers: the entry at any index and the
// smallest identifier free are those a count of the whole directory would give, for identifiers
// laid out densely, spread over the whole range and clustered at the blocks' edges; and the work
// of a create, a listing and a repeated read, counted in steps of SQLite's virtual machine, does
// not grow with the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "softtoken/model/filesystem.h"
#include "softtoken/model/schema.h"
#include "softtoken/store/store.h"
#include "tests/softtoken/test_store.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// The file system of the test's store, as a context at the lowest access level sees it.
class Directory {
  public:
    Directory() {
        EXPECT_EQ(kOk, Store::Open(TokenSchema(), store_));
        if (store_ != nullptr) {
            holds_ = HoldsOfStore(store_->identity());
            fs_.reset(new FileSystem(*store_, *holds_, 0, nullptr));
        }
    }
    ~Directory() {
        if (holds_ != nullptr) {
            session_.CloseFile(*holds_);
            session_.ToRoot(*holds_);
        }
    }

    bool ready() const { return fs_ != nullptr; }
    Store& store() { return *store_; }
    FileSystem& fs() { return *fs_; }
    FsSession& session() { return session_; }

    // Files of 0 bytes in the root with the identifiers `ids`, made in one transaction (the
    // triggers count them as any change).
    void Add(const std::vector<int64_t>& ids) {
        ASSERT_EQ(kOk, store_->Write([&] {
            for (const int64_t id : ids) {
                Statement insert(*store_,
                                 "INSERT INTO node (parent, id, depth, is_dir, size, contents) "
                                 "VALUES (1, ?1, 1, 0, 0, zeroblob(0))");
                insert.Bind(1, id).Run();
            }
            return kOk;
        }));
    }

    int32_t Create(int32_t id, int32_t size = 0) {
        EntryDescription file;
        file.id = id;
        file.size = size;
        const int32_t result = fs_->CreateFile(session_, file);
        return result == kOk ? file.id : -result;
    }
    int32_t At(int32_t index) {
        EntryDescription entry;
        const int32_t result = fs_->ListEntry(session_, index, entry);
        return result == kOk ? entry.id : -result;
    }

    // The steps the store's statements run for `work`.
    int64_t StepsOf(const std::function<void()>& work) {
        const int64_t before = store_->StepsRun();
        work();
        return store_->StepsRun() - before;
    }

  private:
    std::unique_ptr<Store> store_;
    std::shared_ptr<NodeHolds> holds_;
    std::unique_ptr<FileSystem> fs_;
    FsSession session_;
};

int64_t SmallestMissing(const std::set<int64_t>& ids) {
    int64_t id = 1;
    while (ids.count(id) != 0) {
        ++id;
    }
    return id;
}

// The most steps each operation took in a directory over a few rounds of it.
struct Costs {
    int64_t create_given = 0;
    int64_t create_chosen = 0;
    int64_t list_random = 0;
    int64_t list_after_change = 0;
};

class BlocksTest : public StoreTest {
  protected:
    // The costs in a directory of `count` entries: files laid out by `id_of`, and one more that
    // another connection writes between two listings.
    Costs CostsAt(int64_t count, const std::function<int64_t(int64_t)>& id_of);
};

// Which identifier a create with identifier 0 is given, for directories that fill the blocks of
// each level up to their edges.
TEST_F(BlocksTest, TheSmallestFreeIdentifierAtEveryEdgeOfTheBlocks) {
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> taken;  // ranges, both ends taken
        int32_t chosen;
    };
    const std::vector<Case> cases = {
        {"an empty directory", {}, 1},
        {"1 free below the rest", {{2, 100}}, 1},
        {"the first block of 15 full", {{1, 15}}, 16},
        {"the first block full, the next one begun", {{1, 15}, {17, 20}}, 16},
        {"the first block of level 6 full", {{1, 255}}, 256},
        {"the first block of level 5 full", {{1, 4095}}, 4096},
        {"a gap deep inside", {{1, 7999}, {8001, 16000}}, 8000},
        {"a gap in the last block of a full run", {{1, 4094}, {4096, 4200}}, 4095},
        {"far identifiers do not count", {{1, 40}, {0x7FFFFF00, 0x7FFFFFFF}}, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveStore(StorePath());
        Directory directory;
        ASSERT_TRUE(directory.ready());
        std::vector<int64_t> ids;
        for (const auto& range : c.taken) {
            for (int64_t id = range.first; id <= range.second; ++id) {
                ids.push_back(id);
            }
        }
        directory.Add(ids);
        EXPECT_EQ(c.chosen, directory.Create(0));
        EntryDescription made;
        EXPECT_EQ(kOk, directory.fs().Describe(directory.session(), c.chosen, made));
    }
}

// Random directories, each identifier near an edge of some level's blocks: every index lists what
// the sorted identifiers hold there, and every create with identifier 0 takes the smallest one
// missing, through creates and deletions.
TEST_F(BlocksTest, EveryIndexAndEveryChosenIdentifierAreThoseOfTheSortedIdentifiers) {
    std::mt19937 random(20270103);
    Directory directory;
    ASSERT_TRUE(directory.ready());
    std::set<int64_t> ids;
    for (int draw = 0; draw < 1000; ++draw) {
        const int shift = static_cast<int>(random() % 8) * 4;
        const int64_t edge = (int64_t{1} + random() % 15) << shift;
        const int64_t id = edge + static_cast<int64_t>(random() % 7) - 3;
        if (id >= 1 && id <= FileSystem::kMaxID) {
            ids.insert(id);
        }
    }
    for (int64_t id = 1; id <= 40; ++id) {
        ids.insert(id);
    }
    directory.Add(std::vector<int64_t>(ids.begin(), ids.end()));
    for (int round = 0; round < 30; ++round) {
        const std::vector<int64_t> sorted(ids.begin(), ids.end());
        for (size_t index = 0; index < sorted.size(); index += 1 + random() % 7) {
            ASSERT_EQ(sorted[index], directory.At(static_cast<int32_t>(index))) << index;
        }
        ASSERT_EQ(-kErrNotFound, directory.At(static_cast<int32_t>(sorted.size())));
        const int64_t expected = SmallestMissing(ids);
        ASSERT_EQ(expected, directory.Create(0)) << "round " << round;
        ids.insert(expected);
        // Two deletions, one of them low, so that holes open below the ones filled.
        for (int i = 0; i < 2; ++i) {
            auto victim = ids.begin();
            std::advance(victim, random() % (i == 0 ? 40 : ids.size()));
            ASSERT_EQ(
                kOk, directory.fs().DeleteFile(directory.session(), static_cast<int32_t>(*victim)));
            ids.erase(victim);
        }
    }
}

Costs BlocksTest::CostsAt(int64_t count, const std::function<int64_t(int64_t)>& id_of) {
    RemoveStore(StorePath());
    Directory directory;
    Costs costs;
    if (!directory.ready()) {
        ADD_FAILURE() << "no store";
        return costs;
    }
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < count - 1; ++i) {
        ids.push_back(id_of(i));
    }
    directory.Add(ids);
    // The change comes from another connection, as another program's would.
    Directory writer;
    const int32_t changed = writer.Create(0, 16);
    EntryDescription opened;
    EXPECT_EQ(kOk, writer.fs().OpenFile(writer.session(), changed, opened));
    std::mt19937 random(static_cast<uint32_t>(count));
    for (int round = 0; round < 20; ++round) {
        const int32_t given = FileSystem::kMaxID - round;
        costs.create_given =
            std::max(costs.create_given,
                     directory.StepsOf([&] { EXPECT_EQ(given, directory.Create(given)); }));
        EXPECT_EQ(kOk, directory.fs().DeleteFile(directory.session(), given));
        int32_t chosen = 0;
        costs.create_chosen =
            std::max(costs.create_chosen, directory.StepsOf([&] { chosen = directory.Create(0); }));
        EXPECT_GT(chosen, 0);
        EXPECT_EQ(kOk, directory.fs().DeleteFile(directory.session(), chosen));
        const auto index = static_cast<int32_t>(random() % static_cast<uint64_t>(count));
        costs.list_random = std::max(costs.list_random,
                                     directory.StepsOf([&] { EXPECT_GT(directory.At(index), 0); }));
        const uint8_t bytes[16] = {static_cast<uint8_t>(round)};
        int32_t done = 0;
        EXPECT_EQ(kOk, writer.fs().Write(writer.session(), 0, bytes, 16, done));
        const int32_t next = (index + 1) % static_cast<int32_t>(count);
        costs.list_after_change = std::max(
            costs.list_after_change, directory.StepsOf([&] { EXPECT_GT(directory.At(next), 0); }));
    }
    return costs;
}

TEST_F(BlocksTest, ACreateAndAListingAtAnyIndexDoNoMoreWorkInALargeDirectory) {
    struct Layout {
        const char* what;
        std::function<int64_t(int64_t)> id_of;
    };
    const std::vector<Layout> layouts = {
        {"identifiers 1, 2, 3, ...", [](int64_t i) { return i + 1; }},
        {"identifiers spread over the whole range",
         [](int64_t i) { return 1 + i * 131071 % (FileSystem::kMaxID - 1); }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const Costs small = CostsAt(100, layout.id_of);
        const Costs full = CostsAt(FileSystem::kMaxEntries - 1, layout.id_of);
        // A count of the directory, or a walk over the indexes before the one asked for, costs
        // some 60,000 steps more at 16,383 entries; the blocks' walk steps over at most 16 blocks
        // at each level, fewer in a small directory.
        const auto bound = [](int64_t steps) { return steps * 2 + 64; };
        EXPECT_LE(full.create_given, bound(small.create_given)) << small.create_given;
        EXPECT_LE(full.create_chosen, bound(small.create_chosen)) << small.create_chosen;
        EXPECT_LE(full.list_random, bound(small.list_random)) << small.list_random;
        EXPECT_LE(full.list_after_change, bound(small.list_after_change))
            << small.list_after_change;
    }
}

TEST_F(BlocksTest, AFileOfTheLargestSizeReadAgainRunsNoStatement) {
    Directory directory;
    ASSERT_TRUE(directory.ready());
    const int32_t id = directory.Create(0, static_cast<int32_t>(FileSystem::kCapacityBytes));
    ASSERT_GT(id, 0);
    EntryDescription opened;
    ASSERT_EQ(kOk, directory.fs().OpenFile(directory.session(), id, opened));
    const std::vector<uint8_t> contents = Pattern(3, FileSystem::kCapacityBytes);
    int32_t done = 0;
    ASSERT_EQ(kOk, directory.fs().Write(directory.session(), 0, contents.data(),
                                        static_cast<int32_t>(contents.size()), done));
    std::vector<uint8_t> out(contents.size());
    const auto read = [&](int32_t offset, int32_t length) {
        ASSERT_EQ(kOk, directory.fs().Read(directory.session(), offset, out.data(), length, done));
        ASSERT_EQ(length, done);
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + length, contents.begin() + offset));
    };
    EXPECT_GT(directory.StepsOf([&] { read(0, 16); }), 0);
    EXPECT_EQ(0, directory.StepsOf([&] {
        read(0, static_cast<int32_t>(contents.size()));
        read(65000, 536);
        read(17, 4096);
    }));
}

}  // namespace
}  // namespace softtoken_test
