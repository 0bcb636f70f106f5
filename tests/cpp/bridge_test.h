// SPDX-License-Identifier: Apache-2.0
// The fixture of the C++ bridge tests: a JNI double whose log also shows the token library calls in
// the places they happened, a reset recorder, and builders of the JNI call sequences the frame
// routines make, so that a test states the whole sequence a native method performs:
//
//     Native([&] { Java_keyrajni_KeyraAPI_CloseDevice(env, api); });
//     EXPECT_THAT(Log(), ElementsAreArray(Seq(Guard(), LoadsContext(), "TokenCloseDevice(7)")));
#ifndef KEYRA_TESTS_CPP_BRIDGE_TEST_H
#define KEYRA_TESTS_CPP_BRIDGE_TEST_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/cpp/jni_double.h"
#include "tests/cpp/token_calls.h"

namespace keyra_test {

using Calls = std::vector<std::string>;

// The JNI calls of the frame routines on the API object labelled "api" of class KeyraAPI.
Calls Guard();                                         // IsInitialized
Calls LoadsContext();                                  // LoadContext
Calls StoresContext(jint handle);                      // StoreContext
Calls MarksInitialized();                              // MarkInitialized
Calls MarksUninitialized();                            // MarkUninitialized
Calls Reports(jint code, const std::string& message);  // ReportError, delivered
Calls ReportsNotInitialized();                         // the failed guard's report

// Single entries, for the methods' own steps on information objects and arrays: the object or array
// by its label, the class by its short name ("FileInfo"), the field with its signature.
std::string GetsClass(const std::string& object);  // GetObjectClass(info)
std::string GetsFieldID(const std::string& cls, const std::string& field,
                        const std::string& signature);  // GetFieldID(FileInfo, lID, I)
std::string ReadsField(const std::string& object, const std::string& field,
                       const std::string& signature);  // GetIntField(info.lID)
std::string WritesField(const std::string& object, const std::string& field,
                        const std::string& signature, jint value);  // SetByteField(info.chX, -1)
std::string PinsBytes(const std::string& array);                    // GetByteArrayElements(data)
std::string ReleasesBytes(const std::string& array);  // ReleaseByteArrayElements(data, 0)
std::string PinsInts(const std::string& array);       // GetIntArrayElements(done)
std::string ReleasesInts(const std::string& array);   // ReleaseIntArrayElements(done, 0)
std::string LengthOf(const std::string& array);       // GetArrayLength(name)

// Joins sequences and single entries into one sequence.
inline void AppendTo(Calls&) {}
template <typename... Rest>
void AppendTo(Calls& calls, const Calls& part, const Rest&... rest);
template <typename... Rest>
void AppendTo(Calls& calls, const std::string& entry, const Rest&... rest);
template <typename... Rest>
void AppendTo(Calls& calls, const Calls& part, const Rest&... rest) {
    calls.insert(calls.end(), part.begin(), part.end());
    AppendTo(calls, rest...);
}
template <typename... Rest>
void AppendTo(Calls& calls, const std::string& entry, const Rest&... rest) {
    calls.push_back(entry);
    AppendTo(calls, rest...);
}
template <typename... Parts>
Calls Seq(const Parts&... parts) {
    Calls calls;
    AppendTo(calls, parts...);
    return calls;
}

// Names each case of a parameterised suite after its parameter's `name`.
struct NameOfParam {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        return param.param.name;
    }
};

class BridgeTest : public ::testing::Test {
  public:
    // The handle an initialised API object holds unless a test says otherwise.
    static constexpr jint kHandle = 7;

    BridgeTest();
    void TearDown() override;

    // An API object labelled "api" with these field values.
    jobject Api(jint hCtx, jint bInit);
    jobject InitialisedApi(jint hCtx = kHandle) { return Api(hCtx, 1); }

    // Arrays and information objects, labelled for the log.
    jbyteArray Bytes(const std::string& label, const std::vector<jbyte>& bytes) {
        return jni.NewByteArray(label, bytes);
    }
    jintArray Ints(const std::string& label, const std::vector<jint>& ints) {
        return jni.NewIntArray(label, ints);
    }
    // An object of a class with these fields (the class is defined on first use of its name).
    jobject Info(const std::string& class_name, const std::vector<FieldSpec>& fields,
                 const std::string& label = "info");

    jint HCtx(jobject api) const { return static_cast<jint>(jni.Field(api, "hCtx")); }
    jint BInit(jobject api) const { return static_cast<jint>(jni.Field(api, "bInit")); }

    // Runs one native method call, then adds the token calls it made last to the log and checks
    // that it returned holding no array elements.
    template <typename Body>
    auto Native(Body&& body) -> decltype(body()) {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            AfterNative();
        } else {
            auto result = body();
            AfterNative();
            return result;
        }
    }

    // Every JNI call and token library call so far, in order.
    const Calls& Log();

    // Forgets the log, the token calls and everything programmed into the recorder.
    void StartOver();

    // Whether the token library was called at all.
    bool TokenCalled() const { return RecorderCallCount() > 0; }

    JniDouble jni;
    JNIEnv* env;

  private:
    void SyncTokenCalls();
    void AfterNative();

    int32_t token_calls_logged_ = 0;
    std::map<std::string, jclass> info_classes_;
};

}  // namespace keyra_test

#endif  // KEYRA_TESTS_CPP_BRIDGE_TEST_H
