// SPDX-License-Identifier: Apache-2.0
// What a store's file holds, read from its header without SQLite opening it: so that a store the
// token refuses, one of a later version above all, can be told apart and named without a byte of
// it or beside it changing.
#ifndef KEYRA_SOFTTOKEN_STORE_HEADER_H
#define KEYRA_SOFTTOKEN_STORE_HEADER_H

#include <cstdint>
#include <string>

#include "softtoken/store/schema.h"

namespace softtoken {

// The version (PRAGMA user_version) that the file `path` holds, when it is a database of
// `schema`'s application (PRAGMA application_id), as its header says. The header is the file's as
// last checkpointed: a change of version still in the log is not seen. False when the file cannot
// be read (platform/store_file.h) or is no database of that application.
bool StoreFileVersion(const std::string& path, const Schema& schema, int64_t& version);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_HEADER_H
