// SPDX-License-Identifier: Apache-2.0
// The frame routines: their exact JNI call sequences, the message of a report, the guard, and what
// each does when the VM fails it.
#include "bridge/frame.h"

#include <climits>
#include <functional>
#include <optional>

#include "tests/cpp/bridge_test.h"

namespace keyra_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// As a jint the value is negative (3735928559 - 4294967296), so a handle with its top bit set has
// to come back unchanged. It differs from the 0, 1 and INT_MIN that the routines below write,
// which makes a stray write to hCtx visible.
constexpr jint kOldHandle = -559038737;  // 0xDEADBEEF
// Neither the 1 that MarkInitialized writes nor the 0 that MarkUninitialized writes, so an old
// flag cannot pass for a new one. It also shows that IsInitialized answers with the raw field
// value and does not reduce it to 1.
constexpr jint kOldFlag = 2;

// A routine on one of the API object's fields, with what it answers (nothing for a failure) and the
// values it leaves.
struct FieldRoutine {
    const char* name;
    // Used both as the argument of FailLookup and in the expected GetFieldID entry, so it must be
    // the exact name the routine looks up.
    const char* field;
    std::function<std::optional<jint>(JNIEnv*, jobject)> run;
    // The value read for the two getters; for the routines wrapped in Done, 0 stands for success.
    std::optional<jint> result;
    Calls calls;
    // Both fields are compared after the run, so a routine that writes the right value to the
    // wrong field fails too.
    jint hCtx_after;
    jint bInit_after;
};

// GoogleTest finds this overload through the namespace of the type. Without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const FieldRoutine& routine, std::ostream* out) {
    *out << routine.name;
}

// Lets routines that answer only with success or failure share one result column with the getters:
// true becomes 0, false becomes no value.
std::optional<jint> Done(bool succeeded) {
    return succeeded ? std::optional<jint>(0) : std::nullopt;
}

// The rows hold only for an object that starts with kOldHandle and kOldFlag: a field the routine
// does not write keeps that value in its "after" column. StoreContext is given INT_MIN, the
// extreme negative handle, to show that no bit is lost on the way to SetIntField.
const FieldRoutine kFieldRoutines[] = {
    {"IsInitialized", "bInit",
     [](JNIEnv* env, jobject api) { return keyra::IsInitialized(env, api); }, kOldFlag, Guard(),
     kOldHandle, kOldFlag},
    {"LoadContext", "hCtx", [](JNIEnv* env, jobject api) { return keyra::LoadContext(env, api); },
     kOldHandle, LoadsContext(), kOldHandle, kOldFlag},
    {"MarkInitialized", "bInit",
     [](JNIEnv* env, jobject api) { return Done(keyra::MarkInitialized(env, api)); }, 0,
     MarksInitialized(), kOldHandle, 1},
    {"MarkUninitialized", "bInit",
     [](JNIEnv* env, jobject api) { return Done(keyra::MarkUninitialized(env, api)); }, 0,
     MarksUninitialized(), kOldHandle, 0},
    {"StoreContext", "hCtx",
     [](JNIEnv* env, jobject api) { return Done(keyra::StoreContext(env, api, INT_MIN)); }, 0,
     StoresContext(INT_MIN), INT_MIN, kOldFlag},
};

class FieldRoutineTest : public BridgeTest, public ::testing::WithParamInterface<FieldRoutine> {};

TEST_P(FieldRoutineTest, MakesExactlyItsThreeCalls) {
    const FieldRoutine& routine = GetParam();
    jobject api = Api(kOldHandle, kOldFlag);
    EXPECT_EQ(routine.run(env, api), routine.result);
    // The whole log is compared in order, so an extra, missing or swapped JNI call fails even when
    // the result is right.
    EXPECT_THAT(Log(), ElementsAreArray(routine.calls));
    EXPECT_EQ(HCtx(api), routine.hCtx_after);
    EXPECT_EQ(BInit(api), routine.bInit_after);
    EXPECT_FALSE(jni.Pending());
}

// The forced failure makes GetFieldID return null with an exception pending. The log must end
// there: a field access with that null ID would add a third entry.
TEST_P(FieldRoutineTest, AFailedLookupIsNeverUsed) {
    const FieldRoutine& routine = GetParam();
    jobject api = Api(kOldHandle, kOldFlag);
    jni.FailLookup(routine.field);
    EXPECT_EQ(routine.run(env, api), std::nullopt);
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)",
                                   std::string("GetFieldID(KeyraAPI, ") + routine.field + ", I)"));
    // An ASSERT, because the next line dereferences the pending exception.
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    EXPECT_EQ(HCtx(api), kOldHandle);
    EXPECT_EQ(BInit(api), kOldFlag);
}

// No failure is forced here. The double matches name and signature together, so asking for hCtx or
// bInit as "I" finds nothing in a class that declares them as "J" and "Z".
TEST_P(FieldRoutineTest, AClassDeclaringTheFieldWithAnotherTypeIsAFailedLookup) {
    const FieldRoutine& routine = GetParam();
    jclass odd = jni.DefineClass("keyrajni/OddApi", {{"hCtx", "J"}, {"bInit", "Z"}}, {"Thrown1"});
    jobject api = jni.NewObject(odd, "api");
    EXPECT_EQ(routine.run(env, api), std::nullopt);
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)",
                                   std::string("GetFieldID(OddApi, ") + routine.field + ", I)"));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
}

INSTANTIATE_TEST_SUITE_P(Frame, FieldRoutineTest, ::testing::ValuesIn(kFieldRoutines),
                         NameOfParam());

// The message of a report: the name, "(0x", the code as unsigned upper-case hexadecimal, ")."; the
// code itself reaches Thrown1 unchanged.
struct Message {
    // Signed, as Java passes it, while the text shows the same 32 bits unsigned: -1 becomes
    // FFFFFFFF.
    jint code;
    const char* name;
    const char* text;
};

void PrintTo(const Message& message, std::ostream* out) {
    *out << message.code << " " << message.name;
}

class ReportMessageTest : public BridgeTest, public ::testing::WithParamInterface<Message> {};

TEST_P(ReportMessageTest, FormatsTheNameAndTheCode) {
    const Message& message = GetParam();
    jobject api = Api(0, 0);
    keyra::ReportError(env, api, message.code, message.name);
    // The log shows the call sequence, and the next check shows that the receiver really got the
    // code and text.
    EXPECT_THAT(Log(), ElementsAreArray(Reports(message.code, message.text)));
    EXPECT_THAT(jni.Reports(api), ElementsAre(Report{message.code, message.text}));
    EXPECT_FALSE(jni.Pending());
}

// 10 gives A, which fixes the upper case, and 0 gives a single digit, so there is no padding. The
// negative codes wrap by 2^32: -1412567295 + 4294967296 is 2882400001, or 0xABCDEF01.
INSTANTIATE_TEST_SUITE_P(
    Frame, ReportMessageTest,
    ::testing::Values(
        Message{4, "Not initialized", "Not initialized(0x4)."}, Message{10, "Read", "Read(0xA)."},
        Message{0x1F, "Read", "Read(0x1F)."}, Message{-1, "Read", "Read(0xFFFFFFFF)."},
        Message{17, "GetSysInfo", "GetSysInfo(0x11)."},
        Message{4, "CloseDevice", "CloseDevice(0x4)."},
        Message{INT_MIN, "Write", "Write(0x80000000)."}, Message{0, "Verify", "Verify(0x0)."},
        // The longest name the bridge reports with, and eight digits.
        Message{-1412567295, "ResetSecurityState", "ResetSecurityState(0xABCDEF01)."}));

TEST_F(BridgeTest, ReportErrorLooksThrown1UpOnTheObjectsOwnClass) {
    // A subclass declaring its own Thrown1: the report reaches the override, found through the
    // object's class and never through a class looked up by name.
    jclass sub = jni.DefineClass("keyrajni/TestApi", {{"hCtx", "I"}, {"bInit", "I"}}, {"Thrown1"});
    jobject api = jni.NewObject(sub, "api");
    // The code appears twice below in different forms: the message has it in hexadecimal as 0x20,
    // while the double logs the int argument in decimal as 32.
    keyra::ReportError(env, api, 0x20, "CreateContext");
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)",
                                   "GetMethodID(TestApi, Thrown1, (ILjava/lang/String;)V)",
                                   "NewStringUTF(CreateContext(0x20).)",
                                   "CallVoidMethodV(api.Thrown1, 32, CreateContext(0x20).)"));
    EXPECT_THAT(jni.Reports(api), ElementsAre(Report{0x20, "CreateContext(0x20)."}));
}

// A null method ID ends the report before the string is made, since NewStringUTF must not be
// called with NoSuchMethodError pending. The caller is left with that exception in place of a
// report.
TEST_F(BridgeTest, ReportErrorWithoutThrown1CreatesNoStringAndCallsNothing) {
    jobject api = Api(0, 0);
    jni.FailLookup("Thrown1");
    keyra::ReportError(env, api, 0x1F, "Read");
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)",
                                   "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)"));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchMethodError");
    EXPECT_THAT(jni.Reports(api), IsEmpty());
}

// The attempt is still logged, because the double writes its entry before it fails. Thrown1 must
// not then be called with a null message under a pending OutOfMemoryError.
TEST_F(BridgeTest, ReportErrorWithoutItsStringCallsNothing) {
    jobject api = Api(0, 0);
    jni.FailNewString();
    keyra::ReportError(env, api, 0x1F, "Read");
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)",
                                   "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)",
                                   "NewStringUTF(Read(0x1F).)"));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
    EXPECT_THAT(jni.Reports(api), IsEmpty());
}

// The full sequence runs and nothing follows it: ReportError neither clears the exception nor
// makes another call, so Java sees what Thrown1 threw.
TEST_F(BridgeTest, ReportErrorLeavesTheExceptionOfAThrowingThrown1Pending) {
    jobject api = Api(0, 0);
    jni.SetThrowing(api, true);
    keyra::ReportError(env, api, 0x1F, "Read");
    EXPECT_THAT(Log(), ElementsAreArray(Reports(0x1F, "Read(0x1F).")));
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "keyrajni/KeyraException");
    EXPECT_EQ(jni.Pending()->message, "Read(0x1F).");
}

// The guard: any non-zero bInit passes; 0 is reported as "Not initialized".
struct GuardCase {
    jint bInit;
    bool passes;
};

void PrintTo(const GuardCase& guard, std::ostream* out) {
    *out << "bInit " << guard.bInit;
}

class PassesGuardTest : public BridgeTest, public ::testing::WithParamInterface<GuardCase> {};

// A non-zero flag costs just the flag's own calls. Zero adds the report after them, in that order,
// and the flag itself stays as it was in both cases.
TEST_P(PassesGuardTest, ReadsOnlyTheFlagAndReportsZero) {
    jobject api = Api(kOldHandle, GetParam().bInit);
    EXPECT_EQ(keyra::PassesGuard(env, api), GetParam().passes);
    if (GetParam().passes) {
        EXPECT_THAT(Log(), ElementsAreArray(Guard()));
        EXPECT_THAT(jni.Reports(api), IsEmpty());
    } else {
        EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), ReportsNotInitialized())));
        EXPECT_THAT(jni.Reports(api), ElementsAre(Report{4, "Not initialized(0x4)."}));
    }
    EXPECT_EQ(BInit(api), GetParam().bInit);
}

// 2, -1 and INT_MIN rule out a guard that compares with 1 or tests for a positive value.
INSTANTIATE_TEST_SUITE_P(Frame, PassesGuardTest,
                         ::testing::Values(GuardCase{0, false}, GuardCase{1, true},
                                           GuardCase{2, true}, GuardCase{-1, true},
                                           GuardCase{INT_MIN, true}));

// The flag is 0 here, yet no "Not initialized" report may follow: the value was never read, and
// reporting would make JNI calls with NoSuchFieldError pending.
TEST_F(BridgeTest, PassesGuardStopsWhenTheFlagCannotBeHad) {
    jobject api = Api(0, 0);
    jni.FailLookup("bInit");
    EXPECT_FALSE(keyra::PassesGuard(env, api));
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)", "GetFieldID(KeyraAPI, bInit, I)"));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
    EXPECT_THAT(jni.Reports(api), IsEmpty());
}

// The bridge's own OutOfMemoryError: raised only when the VM left no exception of its own.
TEST_F(BridgeTest, RaiseOutOfMemoryThrowsWhenNothingIsPending) {
    keyra::RaiseOutOfMemory(env, "a test block");
    EXPECT_THAT(Log(), ElementsAre("ExceptionCheck()", "FindClass(java/lang/OutOfMemoryError)",
                                   "ThrowNew(OutOfMemoryError, a test block)"));
    ASSERT_TRUE(jni.Pending());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
    EXPECT_EQ(jni.Pending()->message, "a test block");
}

TEST_F(BridgeTest, RaiseOutOfMemoryKeepsAPendingException) {
    // Same class as the bridge would throw but another message, so the last check can tell which
    // of the two survived. Raise adds nothing to the log.
    jni.Raise("java/lang/OutOfMemoryError", "the VM's own");
    keyra::RaiseOutOfMemory(env, "a test block");
    EXPECT_THAT(Log(), ElementsAre("ExceptionCheck()"));
    EXPECT_EQ(jni.Pending()->message, "the VM's own");
}

// FindClass answers null and leaves its own exception pending. ThrowNew must be skipped then, as
// it would get a null class.
TEST_F(BridgeTest, RaiseOutOfMemoryWithoutTheClassThrowsNothingFurther) {
    jni.FailFindClass();
    keyra::RaiseOutOfMemory(env, "a test block");
    EXPECT_THAT(Log(), ElementsAre("ExceptionCheck()", "FindClass(java/lang/OutOfMemoryError)"));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoClassDefFoundError");
}

}  // namespace
}  // namespace keyra_test
