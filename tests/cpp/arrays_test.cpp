// SPDX-License-Identifier: Apache-2.0
// Pinned arrays and NUL-terminated copies: what they ask of the VM, what they release, and what
// they do when the VM cannot supply the elements.
#include "bridge/arrays.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/cpp/bridge_test.h"

namespace keyra_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What the typed tests need to know of each kind of pinned array.
struct ByteKind {
    using Pinned = keyra::PinnedBytes;
    using Element = jbyte;
    // This string has two uses: it starts the expected log entry, and it is the message of the
    // exception the double raises when told to fail with one pending.
    static constexpr const char* kGet = "GetByteArrayElements";
    static constexpr const char* kRelease = "ReleaseByteArrayElements";
    // The label "data" has to match the one in the fixture's expected entries and in the
    // FailElements calls, since the log shows an array by its label.
    static jbyteArray Make(JniDouble& jni, const std::vector<jbyte>& values) {
        return jni.NewByteArray("data", values);
    }
    // Reads the Java array itself, not the pinned elements, so a test can tell whether a write has
    // been copied back yet.
    static std::vector<jbyte> Read(JniDouble& jni, jbyteArray array) { return jni.Bytes(array); }
};

struct IntKind {
    using Pinned = keyra::PinnedInts;
    using Element = jint;
    static constexpr const char* kGet = "GetIntArrayElements";
    static constexpr const char* kRelease = "ReleaseIntArrayElements";
    static jintArray Make(JniDouble& jni, const std::vector<jint>& values) {
        return jni.NewIntArray("data", values);
    }
    static std::vector<jint> Read(JniDouble& jni, jintArray array) { return jni.Ints(array); }
};

// Builds the expected log entries from the kind's function names, so that one test body serves
// both element types. In the tests these members need this-> because the base class depends on the
// template parameter.
template <typename Kind>
class PinnedArrayTest : public BridgeTest {
  protected:
    static std::string Get() { return std::string(Kind::kGet) + "(data)"; }
    // The 0 is the JNI release mode that copies the elements back into the array and frees the
    // buffer. JNI_ABORT in its place would lose whatever the token library wrote.
    static std::string Release() { return std::string(Kind::kRelease) + "(data, 0)"; }
    static std::string OutOfMemory() {
        return "ThrowNew(OutOfMemoryError, the elements of a Java array)";
    }
};

using Kinds = ::testing::Types<ByteKind, IntKind>;
// Gives the suites readable names in place of type indexes. Whatever is not ByteKind is called
// "Ints", so a third kind would need a branch of its own.
class KindNames {
  public:
    template <typename Kind>
    static std::string GetName(int) {
        return std::is_same_v<Kind, ByteKind> ? "Bytes" : "Ints";
    }
};
TYPED_TEST_SUITE(PinnedArrayTest, Kinds, KindNames);

// The double hands out a copy of the elements, which makes the moment of copying back visible: the
// 9 written at index 2 is absent before Release() and present after it. A log with a single
// release then shows that the explicit call and the destructor do not both release.
TYPED_TEST(PinnedArrayTest, PinsWithANullIsCopyAndReleasesOnceWithCopyBack) {
    auto array = TypeParam::Make(this->jni, {1, 2, 3});
    {
        typename TypeParam::Pinned pinned(this->env, array);
        ASSERT_TRUE(pinned.ok());
        ASSERT_NE(pinned.get(), nullptr);
        pinned.get()[2] = 9;
        EXPECT_THAT(TypeParam::Read(this->jni, array), ElementsAre(1, 2, 3));
        pinned.Release();
        EXPECT_THAT(TypeParam::Read(this->jni, array), ElementsAre(1, 2, 9));
    }
    // The destructor has nothing left to release.
    EXPECT_THAT(this->Log(), ElementsAre(this->Get(), this->Release()));
}

// Covers a method that returns early: leaving the scope makes the same release with copy back, so
// the -1 reaches the array without a call to Release().
TYPED_TEST(PinnedArrayTest, TheDestructorReleasesWhatWasNotReleased) {
    auto array = TypeParam::Make(this->jni, {5});
    {
        typename TypeParam::Pinned pinned(this->env, array);
        pinned.get()[0] = -1;
    }
    EXPECT_THAT(this->Log(), ElementsAre(this->Get(), this->Release()));
    EXPECT_THAT(TypeParam::Read(this->jni, array), ElementsAre(-1));
}

// A null array counts as success with a null pointer, so ok() alone does not tell a caller that
// there are elements to use. The empty log shows that neither construction, Release() nor the
// destructor makes a JNI call.
TYPED_TEST(PinnedArrayTest, ANullArrayAsksNothingOfTheVm) {
    {
        typename TypeParam::Pinned pinned(this->env, nullptr);
        EXPECT_TRUE(pinned.ok());
        EXPECT_EQ(pinned.get(), nullptr);
        pinned.Release();
    }
    EXPECT_THAT(this->Log(), IsEmpty());
}

// An empty array still yields a non-null pointer and still owes a release, so a null get() with
// ok() true means a null array, not one of length zero.
TYPED_TEST(PinnedArrayTest, AnEmptyArrayIsPinnedLikeAnyOther) {
    auto array = TypeParam::Make(this->jni, {});
    {
        typename TypeParam::Pinned pinned(this->env, array);
        EXPECT_TRUE(pinned.ok());
        EXPECT_NE(pinned.get(), nullptr);
    }
    EXPECT_THAT(this->Log(), ElementsAre(this->Get(), this->Release()));
}

// Passing false makes the request fail with no exception pending, so the wrapper has to raise one
// itself. It asks ExceptionCheck() first, because FindClass and ThrowNew may not be called while
// another exception is pending. No release follows, as nothing was obtained.
TYPED_TEST(PinnedArrayTest, AFailedRequestRaisesOutOfMemoryAndReleasesNothing) {
    auto array = TypeParam::Make(this->jni, {1});
    this->jni.FailElements("data", false);
    {
        typename TypeParam::Pinned pinned(this->env, array);
        EXPECT_FALSE(pinned.ok());
        EXPECT_EQ(pinned.get(), nullptr);
    }
    EXPECT_THAT(this->Log(),
                ElementsAre(this->Get(), "ExceptionCheck()",
                            "FindClass(java/lang/OutOfMemoryError)", this->OutOfMemory()));
    ASSERT_TRUE(this->jni.Pending());
    EXPECT_EQ(this->jni.Pending()->class_name, "java/lang/OutOfMemoryError");
}

// Passing true makes the double leave its own exception pending, with the failed function's name
// as its message. Finding that message afterwards proves that the wrapper did not replace the
// exception, and Release() on the failed object adds nothing to the log.
TYPED_TEST(PinnedArrayTest, AFailedRequestKeepsTheVmsExceptionAndCallsNothingFurther) {
    auto array = TypeParam::Make(this->jni, {1});
    this->jni.FailElements("data", true);
    {
        typename TypeParam::Pinned pinned(this->env, array);
        EXPECT_FALSE(pinned.ok());
        pinned.Release();
    }
    EXPECT_THAT(this->Log(), ElementsAre(this->Get(), "ExceptionCheck()"));
    EXPECT_EQ(this->jni.Pending()->message, TypeParam::kGet);
}

// When FindClass fails as well, its NoClassDefFoundError is already pending and there is no class
// to hand to ThrowNew. The wrapper stops there, and the caller still sees a failure with an
// exception pending.
TYPED_TEST(PinnedArrayTest, AFailedRequestWithoutTheErrorClassThrowsNothing) {
    auto array = TypeParam::Make(this->jni, {1});
    this->jni.FailElements("data", false);
    this->jni.FailFindClass();
    {
        typename TypeParam::Pinned pinned(this->env, array);
        EXPECT_FALSE(pinned.ok());
    }
    EXPECT_THAT(this->Log(), ElementsAre(this->Get(), "ExceptionCheck()",
                                         "FindClass(java/lang/OutOfMemoryError)"));
    EXPECT_EQ(this->jni.Pending()->class_name, "java/lang/NoClassDefFoundError");
}

TYPED_TEST(PinnedArrayTest, ReleasesWhileAnExceptionIsPending) {
    // A throwing Thrown1 between pinning and release: the release is still made, and is the one
    // call JNI permits then.
    auto array = TypeParam::Make(this->jni, {1});
    {
        typename TypeParam::Pinned pinned(this->env, array);
        this->jni.Raise("keyrajni/KeyraException", "Read(0x1F).");
        pinned.Release();
    }
    // No ExceptionCheck() stands between the two entries: the release does not depend on whether
    // an exception is pending.
    EXPECT_THAT(this->Log(), ElementsAre(this->Get(), this->Release()));
    EXPECT_THAT(this->jni.Violations(), IsEmpty());
}

// A NUL-terminated copy: the n pinned bytes and one zero byte, in a block of its own.
std::vector<char> BlockOf(const keyra::TerminatedCopy& copy, std::size_t length) {
    // The length must count the terminator, so n array bytes need n + 1 here. It is passed in
    // because strlen would stop at a zero byte inside the data.
    return std::vector<char>(copy.get(), copy.get() + length);
}

TEST_F(BridgeTest, TerminatedCopyOfAnEmptyArrayIsTheEmptyString) {
    jbyteArray name = jni.NewByteArray("name", {});
    keyra::PinnedBytes pinned(env, name);
    keyra::TerminatedCopy copy = keyra::MakeTerminatedCopy(env, name, pinned);
    ASSERT_TRUE(copy.ok());
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_THAT(BlockOf(copy, 1), ElementsAre('\0'));
    EXPECT_STREQ(copy.get(), "");
    // No release is logged yet because the pinned object is still in scope. Its destructor runs
    // before TearDown looks for held elements.
    EXPECT_THAT(Log(), ElementsAre("GetByteArrayElements(name)", "GetArrayLength(name)"));
}

// The whole block survives, four bytes for an array of three, but a reader of C strings stops at
// the first zero and sees just "A".
TEST_F(BridgeTest, TerminatedCopyKeepsAZeroByteInsideTheArray) {
    jbyteArray name = jni.NewByteArray("name", {'A', 0, 'B'});
    keyra::PinnedBytes pinned(env, name);
    keyra::TerminatedCopy copy = keyra::MakeTerminatedCopy(env, name, pinned);
    ASSERT_TRUE(copy.ok());
    EXPECT_THAT(BlockOf(copy, 4), ElementsAre('A', '\0', 'B', '\0'));
    EXPECT_STREQ(copy.get(), "A");
    EXPECT_NE(static_cast<const void*>(copy.get()), static_cast<const void*>(pinned.get()))
        << "the token library reads a copy, not the elements";
}

// Negative Java bytes must keep their bit patterns: -1 becomes 0xFF and -128 becomes 0x80. The
// second Free() shows that freeing twice is harmless, since the first one resets the pointer to
// null.
TEST_F(BridgeTest, TerminatedCopyCopiesTheBytesAsTheyAre) {
    jbyteArray name = jni.NewByteArray("name", {-1, 0x7F, -128, 'z'});
    keyra::PinnedBytes pinned(env, name);
    keyra::TerminatedCopy copy = keyra::MakeTerminatedCopy(env, name, pinned);
    EXPECT_THAT(BlockOf(copy, 5), ElementsAre('\xFF', '\x7F', '\x80', 'z', '\0'));
    copy.Free();
    EXPECT_EQ(copy.get(), nullptr);
    copy.Free();
}

// A default-constructed copy stands for a name that was not given. It reports ok() with a null
// pointer, so code that tests ok() does not mistake it for a failed allocation.
TEST_F(BridgeTest, NoTerminatedCopyIsANullPointer) {
    keyra::TerminatedCopy none;
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_THAT(Log(), IsEmpty());
}

}  // namespace
}  // namespace keyra_test
