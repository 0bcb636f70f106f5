// SPDX-License-Identifier: Apache-2.0
// The bridge's own allocation failing: the NUL-terminated copy of CreateDir's and ChangeDir's name.
// The method then calls nothing further, releases only what it obtained and returns with its own
// OutOfMemoryError pending. On Linux the bridge's objects are linked into this program with malloc
// wrapped (see CMakeLists.txt), so that the test can make one allocation fail.
#include <cstddef>
#include <functional>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/method_test.h"

extern "C" void* __real_malloc(std::size_t size);

namespace {
bool fail_next_allocation = false;
}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
    if (fail_next_allocation) {
        fail_next_allocation = false;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace keyra_test {
namespace {

using ::testing::ElementsAreArray;

struct CopyingCall {
    const char* name;
    std::function<void(BridgeTest&, jobject api)> call;
    Calls before;  // the calls up to the allocation
    Calls releases;
};

void PrintTo(const CopyingCall& method, std::ostream* out) {
    *out << method.name;
}

class AllocationFailureTest : public BridgeTest,
                              public ::testing::WithParamInterface<CopyingCall> {};

TEST_P(AllocationFailureTest, CallsNothingFurtherAndLeavesTheBridgesOutOfMemoryError) {
    const CopyingCall& method = GetParam();
    jobject api = InitialisedApi();

    Native([&] {
        fail_next_allocation = true;
        method.call(*this, api);
        fail_next_allocation = false;
    });

    const Calls raises = RaisesOutOfMemory("a NUL-terminated copy of a byte array");
    EXPECT_THAT(Log(), ElementsAreArray(Seq(method.before, raises, method.releases)));
    EXPECT_FALSE(TokenCalled());
    EXPECT_TRUE(jni.Reports(api).empty());
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
}

INSTANTIATE_TEST_SUITE_P(
    Directories, AllocationFailureTest,
    ::testing::Values(CopyingCall{"CreateDir",
                                  [](BridgeTest& test, jobject api) {
                                      Java_keyrajni_KeyraAPI_CreateDir(
                                          test.env, api, 3, test.Bytes("name", {'D', '1'}),
                                          test.Bytes("param", {9}), nullptr);
                                  },
                                  Seq(Guard(), PinsBytes("name"), LengthOf("name")),
                                  {ReleasesBytes("name")}},
                      CopyingCall{"ChangeDir",
                                  [](BridgeTest& test, jobject api) {
                                      Java_keyrajni_KeyraAPI_ChangeDir(
                                          test.env, api, 1, 2, test.Bytes("name", {'D', '1'}));
                                  },
                                  Seq(Guard(), PinsBytes("name"), LengthOf("name")),
                                  {ReleasesBytes("name")}}),
    [](const ::testing::TestParamInfo<CopyingCall>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace keyra_test
