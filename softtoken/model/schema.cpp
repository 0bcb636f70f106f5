// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/schema.h"

#include <cstdint>

#include "softtoken/model/codes_and_keys.h"

namespace softtoken {
namespace {

// The store's identity in the database header ("KYRA"), and the layout of its tables.
constexpr int64_t kApplicationID = 0x4B595241;
constexpr int64_t kSchemaVersion = 4;

// The tables. Every rule the token keeps is a constraint as well, so that nothing the entries
// write, and nothing a damaged or foreign writer leaves, can make the tree or the counters
// inconsistent without the database refusing it.
//
// node: the root (node 1) and every file and directory. `node` never repeats (AUTOINCREMENT), so
// a context holding a node of a deleted entry can never reach another one. `id` is the identifier
// the entries see, unique in its directory; `depth` the level below the root (a file in a
// directory of the deepest level lies one further).
// token: the one row of the token's own state: the code's hash and retries, the wrapped master
// key, the access conditions of the access information, and the label.
// key_slot: the keys of the keyed digests, each wrapped under the master key.
constexpr const char* kSchema = R"sql(
CREATE TABLE node (
    node INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES node (node),
    id INTEGER NOT NULL,
    depth INTEGER NOT NULL CHECK (depth BETWEEN 0 AND 9 AND (is_dir = 0 OR depth <= 8)),
    is_dir INTEGER NOT NULL CHECK (is_dir IN (0, 1)),
    name BLOB,
    type INTEGER NOT NULL DEFAULT 0 CHECK (type BETWEEN 0 AND 127),
    read_access INTEGER NOT NULL DEFAULT 0 CHECK (read_access IN (0, 1, 255)),
    write_access INTEGER NOT NULL DEFAULT 0 CHECK (write_access IN (0, 1, 255)),
    crypt_access INTEGER NOT NULL DEFAULT 0 CHECK (crypt_access IN (0, 1, 255)),
    size INTEGER NOT NULL DEFAULT 0 CHECK (size BETWEEN 0 AND 65536),
    contents BLOB,
    CHECK ((parent IS NULL) = (node = 1) AND (parent IS NULL) = (depth = 0)),
    CHECK (parent IS NULL OR id BETWEEN 1 AND 2147483647),
    CHECK (is_dir = 1 OR (name IS NULL AND typeof(contents) = 'blob' AND length(contents) = size)),
    CHECK (is_dir = 0 OR (contents IS NULL AND size = 0 AND
                          (parent IS NULL OR (typeof(name) = 'blob' AND
                                              length(name) BETWEEN 1 AND 16)))),
    UNIQUE (parent, id)
);
CREATE UNIQUE INDEX node_dir_name ON node (parent, name) WHERE is_dir = 1;
CREATE TABLE token (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    code_salt BLOB CHECK (code_salt IS NULL OR length(code_salt) = 16),
    code_hash BLOB CHECK (code_hash IS NULL OR length(code_hash) = 32),
    wrap_salt BLOB CHECK (wrap_salt IS NULL OR length(wrap_salt) = 16),
    wrapped_master BLOB CHECK (wrapped_master IS NULL OR length(wrapped_master) = 60),
    max_retries INTEGER NOT NULL CHECK (max_retries BETWEEN 1 AND 15),
    retries_left INTEGER NOT NULL CHECK (retries_left BETWEEN 0 AND max_retries),
    create_access INTEGER NOT NULL CHECK (create_access IN (0, 1, 255)),
    delete_access INTEGER NOT NULL CHECK (delete_access IN (0, 1, 255)),
    label BLOB NOT NULL CHECK (typeof(label) = 'blob' AND length(label) = 32),
    CHECK ((code_salt IS NULL) = (code_hash IS NULL) AND (code_hash IS NULL) = (wrap_salt IS NULL)
           AND (wrap_salt IS NULL) = (wrapped_master IS NULL))
);
CREATE TABLE key_slot (
    slot INTEGER PRIMARY KEY CHECK (slot BETWEEN 0 AND 7),
    wrapped BLOB NOT NULL CHECK (length(wrapped) BETWEEN 29 AND 92)
);
INSERT INTO node (node, parent, id, depth, is_dir) VALUES (1, NULL, 0, 0, 1);
)sql";

// What each version after the first changes, in order: kSchemaChanges[v - 2] makes version v of
// version v - 1. A store of an earlier version is brought to this one when it is opened.
// 2: the iteration count of the code's derivation, kept with the code (codes_and_keys.cpp); null
//    for a code stored in the first form, which stays usable until the code next changes.
// 3: the unblocking code, in a row of its own that every store has (no code set: all nulls), with
//    its own retries and the master key sealed under it as well (codes_and_keys.cpp).
// 4: the contents of a file whose read condition is not "always", sealed (model/sealing.h): the
//    nonce and tag of its seal beside the encrypted contents, which keep the file's size; and the
//    bytes written into such a file by a context that holds no master key, kept beside it until
//    they are sealed in; the clear guarded files indexed, so that a verification finds those it
//    seals without a scan. A store brought up to it keeps its files clear until they are sealed.
constexpr const char* kSchemaChanges[] = {
    // One text in two literals.
    ("ALTER TABLE token ADD COLUMN code_iterations INTEGER "
     "CHECK (code_iterations IS NULL OR code_iterations BETWEEN 1 AND 100000000)"),
    R"sql(
CREATE TABLE unblock_code (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    code_salt BLOB CHECK (code_salt IS NULL OR length(code_salt) = 16),
    code_hash BLOB CHECK (code_hash IS NULL OR length(code_hash) = 32),
    wrap_salt BLOB CHECK (wrap_salt IS NULL OR length(wrap_salt) = 16),
    wrapped_master BLOB CHECK (wrapped_master IS NULL OR length(wrapped_master) = 60),
    code_iterations INTEGER CHECK (code_iterations IS NULL OR
                                   code_iterations BETWEEN 1 AND 100000000),
    max_retries INTEGER NOT NULL CHECK (max_retries BETWEEN 1 AND 15),
    retries_left INTEGER NOT NULL CHECK (retries_left BETWEEN 0 AND max_retries),
    CHECK ((code_salt IS NULL) = (code_hash IS NULL) AND (code_hash IS NULL) = (wrap_salt IS NULL)
           AND (wrap_salt IS NULL) = (wrapped_master IS NULL)
           AND (wrapped_master IS NULL) = (code_iterations IS NULL))
);
INSERT INTO unblock_code (one, max_retries, retries_left) VALUES (1, 3, 3);
)sql",
    R"sql(
ALTER TABLE node ADD COLUMN seal BLOB CHECK (seal IS NULL OR (typeof(seal) = 'blob' AND
                                                              length(seal) = 28));
CREATE INDEX node_clear_guarded ON node (node) WHERE is_dir = 0 AND read_access != 0 AND
                                                    seal IS NULL;
CREATE TABLE unsealed_write (
    node INTEGER PRIMARY KEY REFERENCES node (node) ON DELETE CASCADE,
    mask BLOB NOT NULL CHECK (typeof(mask) = 'blob'),
    bytes BLOB NOT NULL CHECK (typeof(bytes) = 'blob' AND length(bytes) = length(mask))
);
)sql",
};
static_assert(sizeof kSchemaChanges / sizeof kSchemaChanges[0] == kSchemaVersion - 1,
              "one change for each version after the first");

// Every version's SQL text, in order (store/schema.h).
constexpr const char* kVersions[] = {kSchema, kSchemaChanges[0], kSchemaChanges[1],
                                     kSchemaChanges[2]};
static_assert(sizeof kVersions / sizeof kVersions[0] == kSchemaVersion, "one text per version");

constexpr Schema kTokenSchema = {kApplicationID, kSchemaVersion, kVersions, InitialiseSecurity};

}  // namespace

const Schema& TokenSchema() {
    return kTokenSchema;
}

}  // namespace softtoken
