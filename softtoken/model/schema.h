// SPDX-License-Identifier: Apache-2.0
// The token's schema: the tables of its store in every version, and the first rows of a new store
// (store/schema.h says what the store does with them).
#ifndef KEYRA_SOFTTOKEN_MODEL_SCHEMA_H
#define KEYRA_SOFTTOKEN_MODEL_SCHEMA_H

#include "softtoken/store/schema.h"

namespace softtoken {

const Schema& TokenSchema();

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_SCHEMA_H
