// SPDX-License-Identifier: Apache-2.0
// The JNI double itself: that it traps what it does not provide, and that it catches the breaches
// of discipline the bridge tests rely on it to catch.
#include "tests/cpp/jni_double.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/cpp/bridge_test.h"

namespace keyra_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A double whose violations are collected for the test to read instead of failing it.
class JniDoubleTest : public ::testing::Test {
  protected:
    // Replacing the default handler keeps a breach from aborting the process. The double still
    // records it, so a test can go on after a deliberate breach and read Violations() at the end.
    JniDoubleTest() : env(jni.env()) {
        jni.OnViolation([](const std::string&) {});
    }

    // Declared before env because members are initialized in declaration order and env is taken
    // from jni. Swapping the two would call env() on a double that is not yet constructed.
    JniDouble jni;
    JNIEnv* env;
};

TEST(JniSlotNames, FollowTheFunctionTable) {
    // An ASSERT, not an EXPECT, since the lines below index the name table and must not run if it
    // is too short.
    ASSERT_GT(kJniSlotCount, 200u);
    EXPECT_STREQ(kJniSlotNames[0], "reserved0");
    EXPECT_STREQ(kJniSlotNames[3], "reserved3");
    EXPECT_STREQ(kJniSlotNames[4], "GetVersion");
    // Dividing the member's byte offset by the pointer size gives its slot index, since the table
    // is a plain run of pointers. With 8-byte pointers, offset 32 is index 4, the first slot after
    // the four reserved ones. A name missing or out of place earlier in the list would shift this
    // entry.
    EXPECT_STREQ(kJniSlotNames[offsetof(JNINativeInterface_, CallVoidMethodV) / sizeof(void*)],
                 "CallVoidMethodV");
    // Ties the number of names to the size of the struct in the jni.h being compiled against, so a
    // header with more or fewer slots fails here.
    EXPECT_EQ(kJniSlotCount * sizeof(void*), sizeof(JNINativeInterface_));
}

#if GTEST_HAS_DEATH_TEST
// EXPECT_DEATH runs its statement in a child process and matches the text against what the child
// wrote to stderr. The abort therefore never reaches this process, and each check starts from the
// same state of jni.
TEST(JniDoubleDeathTest, AnUnprovidedSlotTrapsAndNamesItself) {
    JniDouble jni;
    JNIEnv* env = jni.env();
    jobject api = jni.NewApi(0, 0);
    EXPECT_DEATH(env->GetVersion(), "unexpected call of GetVersion");
    EXPECT_DEATH(env->DeleteLocalRef(api), "unexpected call of DeleteLocalRef");
    EXPECT_DEATH(env->ExceptionClear(), "unexpected call of ExceptionClear");
    EXPECT_DEATH(env->GetLongField(api, nullptr), "unexpected call of GetLongField");
    // The last slot of the table, so that a table shorter than the struct shows.
    EXPECT_DEATH(env->GetModule(nullptr), "unexpected call of GetModule");
    // Only the varargs form of CallVoidMethod is provided, through CallVoidMethodV.
    EXPECT_DEATH(env->CallVoidMethodA(api, nullptr, nullptr), "unexpected call of CallVoidMethodA");
}

// A plain TEST with its own double, because the JniDoubleTest fixture installs a handler that
// ignores breaches, and the default handler is what is tested here.
TEST(JniDoubleDeathTest, ABreachAbortsUnlessTheTestTakesIt) {
    JniDouble jni;
    JNIEnv* env = jni.env();
    EXPECT_DEATH(env->GetObjectClass(nullptr), "GetObjectClass with a null reference");
}
#endif

TEST_F(JniDoubleTest, LogsEachCallWithItsKeyArguments) {
    jobject api = jni.NewApi(5, 1);
    jclass cls = env->GetObjectClass(api);
    jfieldID field = env->GetFieldID(cls, "hCtx", "I");
    EXPECT_EQ(env->GetIntField(api, field), 5);
    env->SetIntField(api, field, -3);
    jmethodID thrown = env->GetMethodID(cls, "Thrown1", "(ILjava/lang/String;)V");
    jstring text = env->NewStringUTF("Read(0x1F).");
    env->CallVoidMethod(api, thrown, 0x1F, text);

    // The list must match in full and in order. Test-side calls such as NewApi leave no entry,
    // references appear as labels or string contents, and the report code is logged in decimal, so
    // 0x1F shows as 31.
    EXPECT_THAT(jni.Log(), ElementsAre("GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)",
                                       "GetIntField(api.hCtx)", "SetIntField(api.hCtx, -3)",
                                       "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)",
                                       "NewStringUTF(Read(0x1F).)",
                                       "CallVoidMethodV(api.Thrown1, 31, Read(0x1F).)"));
    EXPECT_EQ(jni.Field(api, "hCtx"), -3);
    EXPECT_THAT(jni.Reports(api), ElementsAre(Report{0x1F, "Read(0x1F)."}));
    EXPECT_FALSE(jni.Pending());
    EXPECT_THAT(jni.Violations(), IsEmpty());
}

TEST_F(JniDoubleTest, LooksFieldsUpByNameAndSignature) {
    jclass info = jni.DefineClass("keyrajni/FileInfo", {{"lID", "I"}, {"chFileType", "B"}});
    jobject object = jni.NewObject(info, "info");
    jni.SetField(object, "chFileType", -1);

    // The name exists but its signature is B, so asking for I's counterpart, lID as B, must fail
    // just as an unknown name would.
    EXPECT_EQ(env->GetFieldID(info, "lID", "B"), nullptr);
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    // Needed before the next lookup: a GetFieldID with the exception still pending would add a
    // second violation and break the single-element match at the end.
    jni.ClearPending();

    jfieldID type = env->GetFieldID(info, "chFileType", "B");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(env->GetByteField(object, type), -1);
    // 0x7F is the largest value a jbyte holds; with the -1 read above, both signs are covered.
    env->SetByteField(object, type, 0x7F);
    EXPECT_EQ(jni.Field(object, "chFileType"), 0x7F);

    // A byte field read as an int is a breach.
    EXPECT_EQ(env->GetIntField(object, type), 0);
    EXPECT_THAT(jni.Violations(),
                ElementsAre(HasSubstr("GetIntField of chFileType, whose signature is B")));
}

TEST_F(JniDoubleTest, FailsLookupsOnRequest) {
    jobject api = jni.NewApi(0, 0);
    // Requests add up and apply by member name: both names fail below while hCtx is still found.
    jni.FailLookup("bInit");
    jni.FailLookup("Thrown1");
    jclass cls = env->GetObjectClass(api);
    EXPECT_NE(env->GetFieldID(cls, "hCtx", "I"), nullptr);
    EXPECT_EQ(env->GetFieldID(cls, "bInit", "I"), nullptr);
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    jni.ClearPending();
    EXPECT_EQ(env->GetMethodID(cls, "Thrown1", JniDouble::kThrown1Signature), nullptr);
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchMethodError");
    EXPECT_THAT(jni.Violations(), IsEmpty());
}

TEST_F(JniDoubleTest, AnyCallButAReleaseOrExceptionCheckWhileAnExceptionIsPendingIsABreach) {
    jobject api = jni.NewApi(0, 0);
    jbyteArray data = jni.NewByteArray("data", {1, 2});
    // Obtained before the exception is raised, since asking for elements while one is pending
    // would itself be a breach.
    jbyte* elements = env->GetByteArrayElements(data, nullptr);
    jni.Raise("java/lang/IllegalStateException", "pending");

    EXPECT_TRUE(env->ExceptionCheck());
    env->ReleaseByteArrayElements(data, elements, 0);
    EXPECT_THAT(jni.Violations(), IsEmpty());

    // The permitted calls come first and are shown to add nothing, so the one violation expected
    // next can only come from this call.
    env->GetObjectClass(api);
    EXPECT_THAT(jni.Violations(),
                ElementsAre("GetObjectClass(api) called while java/lang/IllegalStateException is "
                            "pending"));
}

TEST_F(JniDoubleTest, UsingANullIdentifierIsABreach) {
    jobject api = jni.NewApi(0, 0);
    env->GetIntField(api, nullptr);
    env->CallVoidMethod(api, nullptr, 4, nullptr);
    EXPECT_THAT(jni.Violations(), ElementsAre(HasSubstr("GetIntField with a field ID"),
                                              HasSubstr("CallVoidMethodV with a method ID")));
}

TEST_F(JniDoubleTest, ElementsAreACopyThatReachesTheArrayOnlyWhenReleasedWithCopyBack) {
    jbyteArray data = jni.NewByteArray("data", {1, 2, 3});
    // Starts as JNI_FALSE so that the check below proves the double wrote to it.
    jboolean is_copy = JNI_FALSE;
    jbyte* elements = env->GetByteArrayElements(data, &is_copy);
    EXPECT_TRUE(is_copy);
    elements[0] = 9;
    EXPECT_THAT(jni.Bytes(data), ElementsAre(1, 2, 3)) << "written before the release";
    EXPECT_THAT(jni.HeldElements(), ElementsAre("data"));

    env->ReleaseByteArrayElements(data, elements, JNI_COMMIT);
    EXPECT_THAT(jni.Bytes(data), ElementsAre(9, 2, 3));
    EXPECT_THAT(jni.HeldElements(), ElementsAre("data")) << "JNI_COMMIT keeps the elements";

    // After the commit the array holds 9, 2, 3 and the copy 9, 8, 3. JNI_ABORT drops the copy, so
    // the 8 never arrives, but it still ends the hold.
    elements[1] = 8;
    env->ReleaseByteArrayElements(data, elements, JNI_ABORT);
    EXPECT_THAT(jni.Bytes(data), ElementsAre(9, 2, 3)) << "JNI_ABORT copies nothing back";
    EXPECT_THAT(jni.HeldElements(), IsEmpty());

    jintArray done = jni.NewIntArray("done", {0});
    jint* ints = env->GetIntArrayElements(done, nullptr);
    ints[0] = -7;
    env->ReleaseIntArrayElements(done, ints, 0);
    EXPECT_THAT(jni.Ints(done), ElementsAre(-7));

    // The byte request is logged with isCopy because it passed a pointer for it; the int request
    // passed null and is logged without.
    EXPECT_THAT(jni.Log(),
                ElementsAre("GetByteArrayElements(data, isCopy)",
                            "ReleaseByteArrayElements(data, JNI_COMMIT)",
                            "ReleaseByteArrayElements(data, JNI_ABORT)",
                            "GetIntArrayElements(done)", "ReleaseIntArrayElements(done, 0)"));
    EXPECT_THAT(jni.Violations(), IsEmpty());
}

TEST_F(JniDoubleTest, ReleasingWhatWasNotObtainedOrTwiceIsABreach) {
    jbyteArray data = jni.NewByteArray("data", {1});
    jbyteArray other = jni.NewByteArray("other", {2});
    jbyte stray = 0;
    env->ReleaseByteArrayElements(data, &stray, 0);
    jbyte* elements = env->GetByteArrayElements(data, nullptr);
    // The pointer is genuine but belongs to data, so the array and the pointer must match. This
    // failed release must also leave the hold in place, or the correct release on the next line
    // would count as a fourth breach.
    env->ReleaseByteArrayElements(other, elements, 0);
    env->ReleaseByteArrayElements(data, elements, 0);
    env->ReleaseByteArrayElements(data, elements, 0);
    EXPECT_THAT(
        jni.Violations(),
        ElementsAre(HasSubstr("ReleaseByteArrayElements(data, 0) of elements that were not"),
                    HasSubstr("ReleaseByteArrayElements(other, 0) of elements that were not"),
                    HasSubstr("ReleaseByteArrayElements(data, 0) of elements that were not")));
}

TEST_F(JniDoubleTest, FailsElementRequestsAndStringsOnRequest) {
    jbyteArray data = jni.NewByteArray("data", {1});
    jintArray done = jni.NewIntArray("done", {0});
    // The flag selects between the two ways a request can fail: null with an exception pending for
    // data, and null alone for done.
    jni.FailElements("data", true);
    jni.FailElements("done", false);

    EXPECT_EQ(env->GetByteArrayElements(data, nullptr), nullptr);
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
    jni.ClearPending();
    EXPECT_EQ(env->GetIntArrayElements(done, nullptr), nullptr);
    EXPECT_FALSE(jni.Pending());

    jni.FailNewString();
    EXPECT_EQ(env->NewStringUTF("x"), nullptr);
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
    jni.ClearPending();

    jni.FailFindClass();
    EXPECT_EQ(env->FindClass("java/lang/OutOfMemoryError"), nullptr);
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoClassDefFoundError");
    // A request that returned null holds nothing, so there is nothing to release after it.
    EXPECT_THAT(jni.HeldElements(), IsEmpty());
    EXPECT_THAT(jni.Violations(), IsEmpty());
}

TEST_F(JniDoubleTest, AThrowingReportMethodLeavesItsExceptionPending) {
    jobject api = jni.NewApi(0, 0);
    jni.SetThrowing(api, true);
    jclass cls = env->GetObjectClass(api);
    jmethodID thrown = env->GetMethodID(cls, "Thrown1", JniDouble::kThrown1Signature);
    // The string argument is created before the call is made, while nothing is pending yet. The
    // exception appears only once the report has been received, which is why the report is
    // recorded as well.
    env->CallVoidMethod(api, thrown, 4, env->NewStringUTF("Not initialized(0x4)."));
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "keyrajni/KeyraException");
    EXPECT_EQ(jni.Pending()->message, "Not initialized(0x4).");
    EXPECT_THAT(jni.Reports(api), ElementsAre(Report{4, "Not initialized(0x4)."}));
}

TEST_F(JniDoubleTest, ThrowNewRaisesTheNamedClass) {
    jclass error = env->FindClass("java/lang/OutOfMemoryError");
    // Zero is JNI's success value; the exception is left pending rather than signalled through the
    // result.
    EXPECT_EQ(env->ThrowNew(error, "no room"), 0);
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
    EXPECT_EQ(jni.Pending()->message, "no room");
    // FindClass is logged with the full name it was given, ThrowNew with the class's label, the
    // last part of that name.
    EXPECT_THAT(jni.Log(), ElementsAre("FindClass(java/lang/OutOfMemoryError)",
                                       "ThrowNew(OutOfMemoryError, no room)"));
}

// The fixture's entry builders name the calls as the double logs them.
TEST_F(BridgeTest, EntryBuildersMatchTheLog) {
    jobject info = Info("keyrajni/FileInfo", {{"lID", "I"}, {"chFileType", "B"}});
    jbyteArray name = Bytes("name", {'A'});
    jintArray done = Ints("done", {0});
    jclass cls = env->GetObjectClass(info);
    jfieldID id = env->GetFieldID(cls, "lID", "I");
    jfieldID type = env->GetFieldID(cls, "chFileType", "B");
    env->GetIntField(info, id);
    env->SetByteField(info, type, -1);
    // The inner call is evaluated first as an argument, so the request is logged before the
    // release. The same nesting is used for the int array below.
    env->ReleaseByteArrayElements(name, env->GetByteArrayElements(name, nullptr), 0);
    env->GetArrayLength(name);
    env->ReleaseIntArrayElements(done, env->GetIntArrayElements(done, nullptr), 0);
    // Compares the builders with entries from real calls, so a change of wording on either side
    // fails here rather than in the tests that use the builders.
    EXPECT_THAT(Log(), ElementsAre(GetsClass("info"), GetsFieldID("FileInfo", "lID", "I"),
                                   GetsFieldID("FileInfo", "chFileType", "B"),
                                   ReadsField("info", "lID", "I"),
                                   WritesField("info", "chFileType", "B", -1), PinsBytes("name"),
                                   ReleasesBytes("name"), LengthOf("name"), PinsInts("done"),
                                   ReleasesInts("done")));
    // The class is named again with an empty field list, yet chFileType is still found. It reads 0
    // although the first object's was set to -1, so values are kept per object.
    EXPECT_EQ(jni.Field(Info("keyrajni/FileInfo", {}, "other"), "chFileType"), 0)
        << "a second object of the class has the same fields";
}

}  // namespace
}  // namespace keyra_test
