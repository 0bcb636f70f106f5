// SPDX-License-Identifier: Apache-2.0
#include "tests/cpp/bridge_test.h"

namespace keyra_test {

Calls Guard() {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, bInit, I)", "GetIntField(api.bInit)"};
}

Calls LoadsContext() {
    return {"GetObjectClass(api)", "GetFieldID(KeyraAPI, hCtx, I)", "GetIntField(api.hCtx)"};
}

// StoresContext(7) ends with "SetIntField(api.hCtx, 7)".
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

// The code appears in decimal while the message carries it in hexadecimal: Reports(31,
// "Read(0x1F).") ends with "CallVoidMethodV(api.Thrown1, 31, Read(0x1F).)".
Calls Reports(jint code, const std::string& message) {
    return {"GetObjectClass(api)", "GetMethodID(KeyraAPI, Thrown1, (ILjava/lang/String;)V)",
            "NewStringUTF(" + message + ")",
            "CallVoidMethodV(api.Thrown1, " + std::to_string(code) + ", " + message + ")"};
}

Calls ReportsNotInitialized() {
    return Reports(4, "Not initialized(0x4).");
}

std::string GetsClass(const std::string& object) {
    return "GetObjectClass(" + object + ")";
}

std::string GetsFieldID(const std::string& cls, const std::string& field,
                        const std::string& signature) {
    return "GetFieldID(" + cls + ", " + field + ", " + signature + ")";
}

namespace {

// Signature "B" selects the byte accessor and any other signature the int accessor, so ReadsField
// and WritesField suit just byte and int fields.
std::string FieldSlot(const char* verb, const std::string& signature) {
    return std::string(verb) + (signature == "B" ? "ByteField" : "IntField");
}

}  // namespace

std::string ReadsField(const std::string& object, const std::string& field,
                       const std::string& signature) {
    return FieldSlot("Get", signature) + "(" + object + "." + field + ")";
}

std::string WritesField(const std::string& object, const std::string& field,
                        const std::string& signature, jint value) {
    return FieldSlot("Set", signature) + "(" + object + "." + field + ", " + std::to_string(value) +
           ")";
}

std::string PinsBytes(const std::string& array) {
    return "GetByteArrayElements(" + array + ")";
}

std::string ReleasesBytes(const std::string& array) {
    return "ReleaseByteArrayElements(" + array + ", 0)";
}

std::string PinsInts(const std::string& array) {
    return "GetIntArrayElements(" + array + ")";
}

std::string ReleasesInts(const std::string& array) {
    return "ReleaseIntArrayElements(" + array + ", 0)";
}

std::string LengthOf(const std::string& array) {
    return "GetArrayLength(" + array + ")";
}

// Syncing before each JNI call puts a token call ahead of the JNI call that followed it. The
// recorder is reset here as well as in TearDown, so no test starts with an earlier test's calls or
// results.
BridgeTest::BridgeTest() : env(jni.env()) {
    RecorderReset();
    jni.OnViolation([](const std::string& what) { ADD_FAILURE() << "JNI discipline: " << what; });
    jni.BeforeEachCall([this] { SyncTokenCalls(); });
}

// Also catches elements pinned outside Native(), which AfterNative() does not see.
void BridgeTest::TearDown() {
    EXPECT_THAT(jni.HeldElements(), ::testing::IsEmpty()) << "array elements never released";
    RecorderReset();
}

jobject BridgeTest::Api(jint hCtx, jint bInit) {
    return jni.NewApi(hCtx, bInit, "api");
}

// The field list counts on the first use of a class name. A later call with the same name gets the
// class already defined, whatever fields it passes.
jobject BridgeTest::Info(const std::string& class_name, const std::vector<FieldSpec>& fields,
                         const std::string& label) {
    auto known = info_classes_.find(class_name);
    if (known == info_classes_.end()) {
        known = info_classes_.emplace(class_name, jni.DefineClass(class_name, fields)).first;
    }
    return jni.NewObject(known->second, label);
}

const Calls& BridgeTest::Log() {
    SyncTokenCalls();
    return jni.Log();
}

// The counter must go back to zero with the recorder. Left at 1, it would make the sync loop pass
// over the first token call recorded afterwards.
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

// A token call with no JNI call after it would otherwise still be missing from the log at this
// point.
void BridgeTest::AfterNative() {
    SyncTokenCalls();
    EXPECT_THAT(jni.HeldElements(), ::testing::IsEmpty())
        << "array elements still held when the native method returned";
}

}  // namespace keyra_test
