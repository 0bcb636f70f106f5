// SPDX-License-Identifier: Apache-2.0
// What a store holds, as the store opens it: a value that the layer above gives Store::Open
// (model/schema.h holds the token's). The store knows no table of its own.
#ifndef KEYRA_SOFTTOKEN_STORE_SCHEMA_H
#define KEYRA_SOFTTOKEN_STORE_SCHEMA_H

#include <cstdint>

namespace softtoken {

class Store;

struct Schema {
    // The store's identity in the database header (PRAGMA application_id).
    int64_t application_id;
    // The newest version (PRAGMA user_version), from 1.
    int64_t version;
    // The SQL text of each version, `version` of them: versions[0] makes version 1 of an empty
    // database, versions[v - 1] makes version v of version v - 1. A store of an earlier version is
    // brought to the newest when it is opened. A store is recognised by the SQL text of its
    // schema, as SQLite keeps it (Store::Identify): a text once released never changes.
    const char* const* versions;
    // Writes the first rows of a new store, inside the transaction that makes it, after its
    // tables; throws StoreError.
    void (*initialise)(Store& store);
    // Whether a store of the newest version keeps the rules that its tables' constraints cannot
    // (values kept beside what they are derived from and equal to it), read as the store is
    // opened, in the transaction that identifies it; one that does not is refused
    // (kErrStoreFailure) and left as it is. Throws StoreError.
    bool (*consistent)(Store& store);
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_SCHEMA_H
