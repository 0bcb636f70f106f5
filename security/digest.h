// SPDX-License-Identifier: Apache-2.0
// Sizes shared by the methods that handle MD5 digests.
#ifndef KEYRA_SECURITY_DIGEST_H
#define KEYRA_SECURITY_DIGEST_H

#include <jni.h>

#include "token/numbers.h"

namespace keyra {

// An MD5 digest, and an HMAC over MD5, is 16 bytes: the least an output array must hold, and the
// least each of MD5_HMAC's two optional arrays must hold.
constexpr jsize kMd5DigestSize = digest::kMd5Size;

}  // namespace keyra

#endif  // KEYRA_SECURITY_DIGEST_H
