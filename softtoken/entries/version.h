// SPDX-License-Identifier: Apache-2.0
// The software token's version numbers: the major version in the high 16 bits, the minor version
// in the low 16 bits.
#ifndef KEYRA_SOFTTOKEN_VERSION_H
#define KEYRA_SOFTTOKEN_VERSION_H

#include <cstdint>

namespace softtoken {

constexpr int32_t kLibVersion = 0x00020001;     // 2.1
constexpr int32_t kDriverVersion = 0x00010000;  // 1.0

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_VERSION_H
