// SPDX-License-Identifier: Apache-2.0
// The lifecycle methods: the state each leaves in hCtx and bInit, row by row, with the whole
// sequence of JNI and token library calls that gets there; and what they do when the VM fails them.
#include <optional>
#include <utility>

#include "keyrajni_KeyraAPI.h"
#include "tests/cpp/context_method_test.h"

namespace keyra_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Drives the native lifecycle methods against a JNI double and a recording token library, and
// compares what they do with exact expectations. StateRows() builds a table whose rows hold the
// two fields before a call, the token's answers, the expected log and the fields after.
// LifecycleStateTest programs the recorder from one row, makes the call inside Native() and then
// checks log, fields, reports and pending exception. The single tests after the table make a
// lookup, a string or the Java callback fail and check where the method stops. Answers and
// failures have to be set up before the native call, because the log and the fields are read once
// it has returned.
constexpr jint kNewHandle = static_cast<jint>(0xCAFE0001u);

// One row of the state table: the fields before and after one call, what the token answers, and
// every call made on the way, token library entries included.
struct StateRow {
    const char* name;
    // Returns nothing, so a row cannot check a native return value; the version methods have a
    // test of their own for that.
    std::function<void(JNIEnv*, jobject)> call;
    jint hCtx_before = 0;
    jint bInit_before = 0;
    std::vector<std::pair<int32_t, int32_t>> results;  // ordinal, result
    // Left empty, the token writes nothing through its pointer. This differs from a created handle
    // of 0, which would be programmed as an output.
    std::optional<jint> created;                       // the handle TokenCreateContext writes
    jint hCtx_after = 0;
    jint bInit_after = 0;
    // The complete log in order, not a subset: a call that a row leaves out makes the test fail
    // just as a missing one does.
    Calls calls;
    std::vector<Report> reports;

    StateRow& From(jint hCtx, jint bInit) {
        hCtx_before = hCtx;
        bInit_before = bInit;
        return *this;
    }
    // Sets expectations only. A row that should leave the fields alone has to repeat its From
    // values here, because the defaults are 0 and 0.
    StateRow& To(jint hCtx, jint bInit) {
        hCtx_after = hCtx;
        bInit_after = bInit;
        return *this;
    }
    // Can be chained for several entries, as when both the close and the delete fail. A row that
    // programs no answer for an entry counts on the recorder answering 0, which the methods take
    // as success.
    StateRow& Answering(int32_t ordinal, int32_t result) {
        results.emplace_back(ordinal, result);
        return *this;
    }
    StateRow& Creating(jint handle) {
        created = handle;
        return *this;
    }
    // Appends rather than replaces, and accepts single entries as well as whole sequences, so the
    // order of the Making and Reporting calls in a row is the expected order of the log.
    template <typename... Parts>
    StateRow& Making(const Parts&... parts) {
        AppendTo(calls, parts...);
        return *this;
    }
    // The report the row ends with: its calls, and what Thrown1 receives.
    StateRow& Reporting(jint code, const std::string& message) {
        // Fills both the call log and the list of reports, so that the JNI calls and the values
        // that arrive in Java are checked separately. It has to come after Making, since the
        // report follows the token call that failed.
        AppendTo(calls, Reports(code, message));
        reports.push_back(Report{code, message});
        return *this;
    }
};

StateRow Row(const char* name, std::function<void(JNIEnv*, jobject)> call) {
    StateRow row;
    row.name = name;
    row.call = std::move(call);
    return row;
}

void PrintTo(const StateRow& row, std::ostream* out) {
    *out << row.name;
}

void LoadLibrary(JNIEnv* env, jobject api) {
    Java_keyrajni_KeyraAPI_LoadLibrary(env, api);
}
void FreeLibrary(JNIEnv* env, jobject api) {
    Java_keyrajni_KeyraAPI_FreeLibrary(env, api);
}
void CreateContext(JNIEnv* env, jobject api) {
    // The values 3 and 4 differ so that swapped arguments would show in the log as
    // "TokenCreateContext(ptr, 4, 3)".
    Java_keyrajni_KeyraAPI_CreateContext(env, api, 3, 4);
}
void DeleteContext(JNIEnv* env, jobject api) {
    Java_keyrajni_KeyraAPI_DeleteContext(env, api);
}
void OpenDevice(JNIEnv* env, jobject api) {
    // The 9 does not reach the token: the rows expect "TokenOpenDevice(7, 5, 0)", with 0 as the
    // last argument whatever the caller passed.
    Java_keyrajni_KeyraAPI_OpenDevice(env, api, 5, 9);
}
void CloseDevice(JNIEnv* env, jobject api) {
    Java_keyrajni_KeyraAPI_CloseDevice(env, api);
}
void Cleanup(JNIEnv* env, jobject api) {
    // A negative argument shows that the value is passed on with its sign, as "TokenCleanup(7,
    // -3)".
    Java_keyrajni_KeyraAPI_Cleanup(env, api, -3);
}
void GetLibVersion(JNIEnv* env, jobject api) {
    // The returned version is dropped here; the rows check only that the call leaves fields,
    // reports and exceptions alone.
    Java_keyrajni_KeyraAPI_GetLibVersion(env, api);
}
void GetDriverVersion(JNIEnv* env, jobject api) {
    Java_keyrajni_KeyraAPI_GetDriverVersion(env, api);
}

// The starting values are chosen to tell similar conditions apart. Handle -5 shows that
// FreeLibrary tests for nonzero and not for positive, and bInit 2 in the Cleanup row shows that
// the guard accepts a value other than 1. A stale handle of 9 before CreateContext shows whether
// the field was really overwritten.
std::vector<StateRow> StateRows() {
    // In CreateContextFailing the token answers 0x20 but still writes handle 6. The row expects
    // hCtx to stay 9 and bInit to stay 0, so the written handle must be ignored on failure, and
    // the report carries code 0x20 with the text "CreateContext(0x20).".
    return {
        // LoadLibrary: always 0 and 0; the context is forgotten, not deleted.
        Row("LoadLibrary", LoadLibrary)
            .From(77, 1)
            .To(0, 0)
            .Making(StoresContext(0), MarksUninitialized()),
        // FreeLibrary: hCtx 0 and bInit unchanged; with a handle, close then delete, both results
        // ignored.
        Row("FreeLibraryWithoutHandle", FreeLibrary)
            .From(0, 2)
            .To(0, 2)
            .Making(LoadsContext(), StoresContext(0)),
        Row("FreeLibraryWithHandle", FreeLibrary)
            .From(-5, 1)
            .To(0, 1)
            .Making(LoadsContext(), "TokenCloseDevice(-5)", "TokenDeleteContext(-5)",
                    StoresContext(0)),
        Row("FreeLibraryWhenBothFail", FreeLibrary)
            .From(-5, 1)
            .Answering(kTokenCloseDevice, 0x30)
            .Answering(kTokenDeleteContext, 0x31)
            .To(0, 1)
            .Making(LoadsContext(), "TokenCloseDevice(-5)", "TokenDeleteContext(-5)",
                    StoresContext(0)),
        Row("FreeLibraryAfterDeleteContext", FreeLibrary)
            .From(7, 0)
            .Answering(kTokenCloseDevice, 0x30)
            .To(0, 0)
            .Making(LoadsContext(), "TokenCloseDevice(7)", "TokenDeleteContext(7)",
                    StoresContext(0)),
        // CreateContext: no guard; result 0 stores the new handle, then sets bInit.
        Row("CreateContext", CreateContext)
            .From(9, 0)
            .Creating(kNewHandle)
            .To(kNewHandle, 1)
            .Making("TokenCreateContext(ptr, 3, 4)", StoresContext(kNewHandle), MarksInitialized()),
        Row("CreateContextWritingNoHandle", CreateContext)
            .From(9, 0)
            .To(0, 1)
            .Making("TokenCreateContext(ptr, 3, 4)", StoresContext(0), MarksInitialized()),
        Row("CreateContextReplacingAContext", CreateContext)
            .From(5, 1)
            .Creating(6)
            .To(6, 1)
            .Making("TokenCreateContext(ptr, 3, 4)", StoresContext(6), MarksInitialized()),
        Row("CreateContextFailing", CreateContext)
            .From(9, 0)
            .Answering(kTokenCreateContext, 0x20)
            .Creating(6)
            .To(9, 0)
            .Making("TokenCreateContext(ptr, 3, 4)")
            .Reporting(0x20, "CreateContext(0x20)."),
        // DeleteContext: no guard; result 0 clears bInit and leaves hCtx.
        Row("DeleteContext", DeleteContext)
            .From(7, 1)
            .To(7, 0)
            .Making(LoadsContext(), "TokenDeleteContext(7)", MarksUninitialized()),
        Row("DeleteContextUninitialised", DeleteContext)
            .From(0, 0)
            .To(0, 0)
            .Making(LoadsContext(), "TokenDeleteContext(0)", MarksUninitialized()),
        Row("DeleteContextFailing", DeleteContext)
            .From(7, 1)
            .Answering(kTokenDeleteContext, 4)
            .To(7, 1)
            .Making(LoadsContext(), "TokenDeleteContext(7)")
            .Reporting(4, "DeleteContext(0x4)."),
        // OpenDevice, CloseDevice and Cleanup change nothing, whatever happens.
        Row("OpenDevice", OpenDevice)
            .From(7, 1)
            .To(7, 1)
            .Making(Guard(), LoadsContext(), "TokenOpenDevice(7, 5, 0)"),
        Row("OpenDeviceFailing", OpenDevice)
            .From(7, 1)
            .Answering(kTokenOpenDevice, 0x1F)
            .To(7, 1)
            .Making(Guard(), LoadsContext(), "TokenOpenDevice(7, 5, 0)")
            .Reporting(0x1F, "OpenDevice(0x1F)."),
        Row("OpenDeviceNotInitialised", OpenDevice)
            .From(7, 0)
            .To(7, 0)
            .Making(Guard())
            .Reporting(4, "Not initialized(0x4)."),
        // After FreeLibrary on an initialised object the guard passes and the handle is 0.
        Row("OpenDeviceAfterFreeLibrary", OpenDevice)
            .From(0, 1)
            .Answering(kTokenOpenDevice, 0x30)
            .To(0, 1)
            .Making(Guard(), LoadsContext(), "TokenOpenDevice(0, 5, 0)")
            .Reporting(0x30, "OpenDevice(0x30)."),
        Row("CloseDevice", CloseDevice)
            .From(7, 1)
            .To(7, 1)
            .Making(Guard(), LoadsContext(), "TokenCloseDevice(7)"),
        Row("CloseDeviceFailingWith4", CloseDevice)
            .From(7, 1)
            .Answering(kTokenCloseDevice, 4)
            .To(7, 1)
            .Making(Guard(), LoadsContext(), "TokenCloseDevice(7)")
            .Reporting(4, "CloseDevice(0x4)."),
        Row("CloseDeviceNotInitialised", CloseDevice)
            .From(7, 0)
            .To(7, 0)
            .Making(Guard())
            .Reporting(4, "Not initialized(0x4)."),
        Row("Cleanup", Cleanup)
            .From(7, 2)
            .To(7, 2)
            .Making(Guard(), LoadsContext(), "TokenCleanup(7, -3)"),
        Row("CleanupFailing", Cleanup)
            .From(7, 1)
            .Answering(kTokenCleanup, -1)
            .To(7, 1)
            .Making(Guard(), LoadsContext(), "TokenCleanup(7, -3)")
            .Reporting(-1, "Cleanup(0xFFFFFFFF)."),
        Row("CleanupNotInitialised", Cleanup)
            .From(7, 0)
            .To(7, 0)
            .Making(Guard())
            .Reporting(4, "Not initialized(0x4)."),
        // The version methods make no JNI call at all, whatever the token answers.
        Row("GetLibVersion", GetLibVersion)
            .From(13, 3)
            .Answering(kTokenGetLibVersion, -1)
            .To(13, 3)
            .Making("TokenGetLibVersion()"),
        Row("GetDriverVersion", GetDriverVersion)
            .From(13, 3)
            .Answering(kTokenGetDriverVersion, 4)
            .To(13, 3)
            .Making("TokenGetDriverVersion()"),
    };
}

// Gets a fresh fixture for each row, so the answers and fields of one row do not carry over to the
// next.
class LifecycleStateTest : public BridgeTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(LifecycleStateTest, LeavesTheFieldsAsTheTableSays) {
    const StateRow& row = GetParam();
    for (const auto& result : row.results) {
        RecorderSetResult(result.first, result.second);
    }
    // Argument 0 of TokenCreateContext is the pointer to the handle. Without a programmed output
    // the variable keeps its initial zero, which is what CreateContextWritingNoHandle expects to
    // find in hCtx.
    if (row.created) {
        SetTokenOutputInt(kTokenCreateContext, 0, *row.created);
    }
    jobject api = Api(row.hCtx_before, row.bInit_before);

    Native([&] { row.call(env, api); });

    // Compares every entry and its position, so doing the right calls in another order, such as
    // setting bInit before hCtx, also fails.
    EXPECT_THAT(Log(), ElementsAreArray(row.calls));
    EXPECT_EQ(HCtx(api), row.hCtx_after);
    EXPECT_EQ(BInit(api), row.bInit_after);
    EXPECT_THAT(jni.Reports(api), ElementsAreArray(row.reports));
    // Holds for the failing rows too: a token error is delivered through Thrown1, which does not
    // throw here, so no Java exception may remain.
    EXPECT_FALSE(jni.Pending());
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, LifecycleStateTest, ::testing::ValuesIn(StateRows()),
                         NameOfParam());

// The guarded lifecycle methods share the frame of every context method.
INSTANTIATE_TEST_SUITE_P(
    Lifecycle, ContextMethodTest,
    ::testing::Values(ContextMethod{"OpenDevice", [](BridgeTest& test,
                                                     jobject api) { OpenDevice(test.env, api); }},
                      ContextMethod{"CloseDevice", [](BridgeTest& test,
                                                      jobject api) { CloseDevice(test.env, api); }},
                      ContextMethod{"Cleanup",
                                    [](BridgeTest& test, jobject api) { Cleanup(test.env, api); }}),
    ContextMethodName);

TEST_F(BridgeTest, CreateContextHandsTheTokenAZeroedHandleVariable) {
    // Captures the four bytes behind argument 0 as they are when the token is entered. It has to
    // be requested before the call, because the variable no longer exists once the method has
    // returned.
    RecorderSetCapture(kTokenCreateContext, 0, 4);
    jobject api = Api(9, 0);
    Native([&] { CreateContext(env, api); });
    const std::vector<TokenCall> calls = TokenCalls();
    // Stops the test here if the count is wrong, since the next lines index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].args[0], 0);
    // All four bytes must be zero on entry. If they were not, a token that reports success without
    // writing a handle would leave an arbitrary value to be stored in hCtx.
    EXPECT_THAT(TokenCallBytes(0, 0), ElementsAre(0, 0, 0, 0));
}

TEST_F(BridgeTest, VersionMethodsReturnTheTokensValueUnchanged) {
    RecorderSetResult(kTokenGetLibVersion, -1);
    // Four different bytes, so a changed byte order or a shortened value would show; the -1 above
    // shows that a negative result is returned as it is and not taken for an error.
    RecorderSetResult(kTokenGetDriverVersion, 0x01020304);
    jobject api = Api(0, 0);
    EXPECT_EQ(Native([&] { return Java_keyrajni_KeyraAPI_GetLibVersion(env, api); }), -1);
    EXPECT_EQ(Native([&] { return Java_keyrajni_KeyraAPI_GetDriverVersion(env, api); }),
              0x01020304);
    EXPECT_THAT(Log(), ElementsAre("TokenGetLibVersion()", "TokenGetDriverVersion()"));
}

// When the VM fails a lookup, the method stops there: the failed result is not used, and nothing
// but the calls already made has happened.
TEST_F(BridgeTest, LoadLibraryWithoutTheHandleFieldWritesNothing) {
    // Both starting values differ from the 0 that LoadLibrary normally stores, so an unwanted
    // write would be visible.
    jobject api = Api(77, 1);
    jni.FailLookup("hCtx");
    Native([&] { LoadLibrary(env, api); });
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)"));
    // The handle is handled first, so a failure there must also keep the flag from being cleared.
    EXPECT_EQ(BInit(api), 1);
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
}

TEST_F(BridgeTest, FreeLibraryWithoutTheHandleFieldCallsNoTokenEntry) {
    jobject api = Api(77, 1);
    jni.FailLookup("hCtx");
    Native([&] { FreeLibrary(env, api); });
    // The log ends at the lookup: hCtx is never read, so there is no handle value on which a close
    // or a delete could be based.
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)"));
    EXPECT_FALSE(TokenCalled());
    EXPECT_EQ(HCtx(api), 77);
}

TEST_F(BridgeTest, DeleteContextWithoutTheHandleFieldCallsNoTokenEntry) {
    jobject api = Api(77, 1);
    jni.FailLookup("hCtx");
    Native([&] { DeleteContext(env, api); });
    EXPECT_THAT(Log(), ElementsAre("GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)"));
    EXPECT_FALSE(TokenCalled());
    // The context was not deleted, so the object must still count as initialised.
    EXPECT_EQ(BInit(api), 1);
}

// Here the failure comes after the token has deleted the context, so the deletion stands. The log
// ending at the bInit lookup shows that no write through the missing field ID follows.
TEST_F(BridgeTest, DeleteContextWithoutTheFlagFieldStopsAfterTheToken) {
    jobject api = Api(7, 1);
    jni.FailLookup("bInit");
    Native([&] { DeleteContext(env, api); });
    EXPECT_THAT(Log(),
                ElementsAreArray(Seq(LoadsContext(), "TokenDeleteContext(7)", "GetObjectClass(api)",
                                     "GetFieldID(KeyraAPI, bInit, I)")));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchFieldError");
}

TEST_F(BridgeTest, CreateContextWithoutTheHandleFieldLeavesTheFlag) {
    // The token does create a context here, so the test covers a success whose handle cannot be
    // stored, not a token failure.
    SetTokenOutputInt(kTokenCreateContext, 0, kNewHandle);
    jobject api = Api(9, 0);
    jni.FailLookup("hCtx");
    Native([&] { CreateContext(env, api); });
    EXPECT_THAT(Log(), ElementsAre("TokenCreateContext(ptr, 3, 4)", "GetObjectClass(api)",
                                   "GetFieldID(KeyraAPI, hCtx, I)"));
    // The flag is set after the handle is stored. With the store failing, bInit has to stay 0, or
    // the guarded methods would go on to use the old handle 9.
    EXPECT_EQ(BInit(api), 0);
    EXPECT_EQ(HCtx(api), 9);
}

// The token error leads to a report, but Thrown1 cannot be found. The method must return with the
// VM's NoSuchMethodError pending, without building the message string or calling back.
TEST_F(BridgeTest, AFailedReportInAMethodEndsIt) {
    RecorderSetResult(kTokenCreateContext, 0x20);
    jobject api = Api(9, 0);
    jni.FailLookup("Thrown1");
    Native([&] { CreateContext(env, api); });
    EXPECT_THAT(Log(), ElementsAre("TokenCreateContext(ptr, 3, 4)", "GetObjectClass(api)",
                                   "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)"));
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/NoSuchMethodError");
    EXPECT_EQ(HCtx(api), 9);
    EXPECT_EQ(BInit(api), 0);
}

TEST_F(BridgeTest, AReportWithoutItsStringEndsTheMethod) {
    RecorderSetResult(kTokenOpenDevice, 0x1F);
    // The expected token call shows that this object carries handle 7, and the guard lets it
    // through.
    jobject api = InitialisedApi();
    jni.FailNewString();
    Native([&] { OpenDevice(env, api); });
    // The string is the last thing asked for before Thrown1 would be called, so the log ends with
    // NewStringUTF and no callback with a null message follows.
    EXPECT_THAT(Log(),
                ElementsAreArray(Seq(Guard(), LoadsContext(), "TokenOpenDevice(7, 5, 0)",
                                     "GetObjectClass(api)",
                                     "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)",
                                     "NewStringUTF(OpenDevice(0x1F).)")));
    EXPECT_THAT(jni.Reports(api), IsEmpty());
    EXPECT_EQ(jni.Pending()->class_name, "java/lang/OutOfMemoryError");
}

TEST_F(BridgeTest, AThrowingThrown1ReachesTheCallerOfTheMethod) {
    RecorderSetResult(kTokenCloseDevice, 0x1F);
    jobject api = InitialisedApi();
    // The callback receives its report and then throws, so the call sequence is the same as for an
    // ordinary report and only the pending exception differs.
    jni.SetThrowing(api, true);
    Native([&] { CloseDevice(env, api); });
    EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), LoadsContext(), "TokenCloseDevice(7)",
                                            Reports(0x1F, "CloseDevice(0x1F)."))));
    ASSERT_TRUE(jni.Pending());
    // The Java exception has to survive the return from native code unchanged, since that is how
    // the Java caller learns of the error.
    EXPECT_EQ(jni.Pending()->class_name, "keyrajni/KeyraException");
    EXPECT_EQ(jni.Pending()->message, "CloseDevice(0x1F).");
}

}  // namespace
}  // namespace keyra_test
