// SPDX-License-Identifier: Apache-2.0
// Listing a directory by index: the entry after the one listed last is found from it, and any
// other index, or any index after a change by anyone, means what it always meant: the entry at
// that place in ascending order of identifier, as the store stands.
#include <cstdint>
#include <vector>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

namespace softtoken_test {
namespace {

using namespace softtoken;

// The identifier at `index` of the current directory, or -code when there is none.
int32_t EntryAt(Session& session, int32_t index) {
    keyra::FileInfoRecord record{};
    const int32_t result = TokenDirectory(session.handle(), keyra::plain::kMode, index,
                                          record.bytes(), keyra::kFileInfoRecordSize);
    return result == kOk ? keyra::GetRecordInt(record.lID) : -result;
}

class ListingTest : public StoreTest {};

TEST_F(ListingTest, AnIndexMeansItsPlaceInTheStoreAsItStandsNow) {
    Session lister;
    ASSERT_EQ(kOk, lister.opened());
    // Files 2, 4, ..., 40: the entry at index i is 2 * (i + 1).
    for (int32_t id = 2; id <= 40; id += 2) {
        ASSERT_EQ(kOk, lister.CreateFile(id, 0));
    }
    std::vector<int32_t> expected;
    for (int32_t id = 2; id <= 40; id += 2) {
        expected.push_back(id);
    }
    EXPECT_EQ(expected, lister.Listing());
    EXPECT_EQ(-kErrNotFound, EntryAt(lister, 20));

    // Indexes in any order: forwards, backwards, the same twice, skipping.
    const int32_t order[] = {0, 1, 2, 7, 3, 3, 4, 19, 18, 0};
    for (const int32_t index : order) {
        EXPECT_EQ(2 * (index + 1), EntryAt(lister, index)) << "index " << index;
    }

    // Another context adds file 1 between index 5 and 6: index 6 is then the old index 5.
    EXPECT_EQ(12, EntryAt(lister, 5));
    {
        Session other;
        ASSERT_EQ(kOk, other.CreateFile(1, 0));
    }
    EXPECT_EQ(12, EntryAt(lister, 6));
    // The context's own change counts as well: without file 1, index 7 is 16 again.
    ASSERT_EQ(kOk, TokenDeleteFile(lister.handle(), keyra::plain::kMode, 1));
    EXPECT_EQ(16, EntryAt(lister, 7));

    // A listing of another directory starts from its own entries.
    EXPECT_EQ(18, EntryAt(lister, 8));
    ASSERT_EQ(kOk, lister.CreateDir("sub", 100));
    ASSERT_EQ(kOk, lister.ChangeDir(keyra::change_dir::kById, 100));
    ASSERT_EQ(kOk, lister.CreateFile(7, 0));
    EXPECT_EQ(7, EntryAt(lister, 0));
    EXPECT_EQ(-kErrNotFound, EntryAt(lister, 1));
    ASSERT_EQ(kOk, lister.ChangeDir(keyra::change_dir::kToRoot));
    EXPECT_EQ(20, EntryAt(lister, 9));
    EXPECT_EQ(22, EntryAt(lister, 10));
}

}  // namespace
}  // namespace softtoken_test
