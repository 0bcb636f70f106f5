#include "tests/cpp/bridge_test.h"

namespace keyra_test {

Calls Guard() {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, bInit, I)", "GetIntField(api.bInit)"};
}

Calls LoadsContext() {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)", "GetIntField(api.hCtx)"};
}

Calls StoresContext(jint handle) {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)",
            "SetIntField(api.hCtx, " + std::to_string(handle) + ")"};
}

Calls MarksInitialized() {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, bInit, I)", "SetIntField(api.bInit, 1)"};
}

Calls MarksUninitialized() {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, bInit, I)", "SetIntField(api.bInit, 0)"};
}

Calls Reports(jint code, const std::string& message) {
    return {"GetObjectClass(api)", "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)",
            "NewStringUTF(" + message + ")",
            "CallVoidMethodV(api.Thrown1, " + std::to_string(code) + ", " + message + ")"};
}

Calls ReportsNotInitialized() {
    return Reports(4, "Not initialized(0x4).");
}

BridgeTest::BridgeTest() : env(jni.env()) {
    RecorderReset();
    jni.OnViolation([](const std::string& what) { ADD_FAILURE() << "JNI discipline: " << what; });
    jni.BeforeEachCall([this] { SyncTokenCalls(); });
}

void BridgeTest::TearDown() {
    EXPECT_THAT(jni.HeldElements(), ::testing::IsEmpty()) << "array elements never released";
    RecorderReset();
}

jobject BridgeTest::Api(jint hCtx, jint bInit) {
    return jni.NewApi(hCtx, bInit, "api");
}

const Calls& BridgeTest::Log() {
    SyncTokenCalls();
    return jni.Log();
}

void BridgeTest::StartOver() {
    RecorderReset();
    jni.ClearLog();
    token_calls_logged_ = 0;
}

void BridgeTest::SyncTokenCalls() {
    while (token_calls_logged_ < RecorderCallCount()) {
        jni.Note(DescribeTokenCall(token_calls_logged_++));
    }
}

void BridgeTest::AfterNative() {
    SyncTokenCalls();
    EXPECT_THAT(jni.HeldElements(), ::testing::IsEmpty())
        << "array elements still held when the native method returned";
}

}  // namespace keyra_test
