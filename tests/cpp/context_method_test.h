// SPDX-License-Identifier: Apache-2.0
// The frame every context method shares, tested once for all of them: each family adds its methods
// to the suite with
//
//     INSTANTIATE_TEST_SUITE_P(Files, ContextMethodTest, ::testing::Values(
//         ContextMethod{"Read", [](BridgeTest& test, jobject api) {
//             Java_keyrajni_KeyraAPI_Read(test.env, api, 1, 2, test.jni.NewByteArray("data", {0,
//             0}),
//                                         2, test.jni.NewIntArray("done", {0}));
//         }}),
//     ContextMethodName);
//
// The call must pass valid arguments, so that the method would reach its token library entry.
// A method that does not report its entry's result says so with a third member, false.
#ifndef KEYRA_TESTS_CPP_CONTEXT_METHOD_TEST_H
#define KEYRA_TESTS_CPP_CONTEXT_METHOD_TEST_H

#include <functional>
#include <ostream>
#include <string>

#include "tests/cpp/bridge_test.h"

namespace keyra_test {

struct ContextMethod {
    const char* name;
    std::function<void(BridgeTest&, jobject api)> call;
    // False for a method that does not report its token library entry's result.
    bool reports_token_errors = true;
};

class ContextMethodTest : public BridgeTest, public ::testing::WithParamInterface<ContextMethod> {
  protected:
    void Call(jobject api) {
        Native([&] { GetParam().call(*this, api); });
    }
};

inline void PrintTo(const ContextMethod& method, std::ostream* out) {
    *out << method.name;
}

inline std::string ContextMethodName(const ::testing::TestParamInfo<ContextMethod>& param) {
    return param.param.name;
}

}  // namespace keyra_test

#endif  // KEYRA_TESTS_CPP_CONTEXT_METHOD_TEST_H
