// SPDX-License-Identifier: Apache-2.0
// The sealing of files' contents. A file whose read condition is not "always" (the code, or
// never) keeps its contents sealed with AES-256-GCM under the token's master key
// (codes_and_keys.h), which only a verified code unseals. In the file's row (schema.cpp, table
// node) `contents` holds the encrypted bytes, as many as the file's size, since the cipher keeps
// the length, and `seal` the seal's nonce, drawn anew at every sealing, and its tag: kSealOverhead
// bytes a file. The associated data names the file's node, which is never used twice, so that
// sealed contents moved into another file do not unseal there. A file whose read condition is
// "always" is kept clear, and `seal` is null.
//
// Clear until sealed: the contents of a guarded file made before any code is set, or by a context
// that holds no master key, or kept by a store of an earlier version, stay clear (`seal` null)
// until a code is next verified or set: that transaction seals all of them (SealFiles).
//
// Bytes written into a sealed file by a context that holds no master key (a file that such a
// context may write but not read) cannot be sealed by it. They wait beside the file, in the clear,
// in table unsealed_write: the file's size in bytes and a mask of those written. Every unsealing
// lays them over the contents, and the next writing with the master key, or verification,
// seals them in and drops them.
//
// Everything here runs inside the caller's transaction and throws StoreError: kErrStoreFailure
// for a seal that does not verify or a damaged row, never contents that are wrong.
#ifndef KEYRA_SOFTTOKEN_MODEL_SEALING_H
#define KEYRA_SOFTTOKEN_MODEL_SEALING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "softtoken/model/token_row.h"
#include "softtoken/platform/primitives.h"
#include "softtoken/store/store.h"

namespace softtoken {

// Whether a file with the read condition `read` is kept sealed.
inline bool IsSealedCondition(uint8_t read) {
    return read != kAccessAlways;
}

// A file's contents in the clear, wiped when they go.
struct PlainContents {
    std::vector<uint8_t> bytes;
    // Some of them were kept clear in the store: the contents, or an unsealed write.
    bool held_clear = false;
    PlainContents() = default;
    PlainContents(const PlainContents&) = delete;
    PlainContents& operator=(const PlainContents&) = delete;
    ~PlainContents() { Cleanse(bytes.data(), bytes.size()); }
};

// The columns a file's contents are kept in, as one statement read them: the contents (`size`
// bytes), the seal (null while the contents are clear) and the unsealed write (both null without
// one).
struct StoredContents {
    int64_t node = 0;
    size_t size = 0;
    const uint8_t* contents = nullptr;
    size_t contents_length = 0;
    const uint8_t* seal = nullptr;
    size_t seal_length = 0;
    const uint8_t* mask = nullptr;
    size_t mask_length = 0;
    const uint8_t* bytes = nullptr;
    size_t bytes_length = 0;
};

// The plain contents of what `stored` holds: clear contents as they are, sealed ones unsealed
// with `master`, with the unsealed write laid over them. kErrStoreFailure when the seal does not
// verify or a column has the wrong length; kErrInternal for sealed contents and no master key.
void OpenContents(const StoredContents& stored, const uint8_t* master, PlainContents& out);

// Reads file `node` of `size` bytes and opens its contents (OpenContents).
void LoadContents(Store& store, const uint8_t* master, int64_t node, int64_t size,
                  PlainContents& out);

// Stores `plain` as the contents of file `node`, sealed anew, and drops its unsealed write.
void StoreSealed(Store& store, const uint8_t* master, int64_t node,
                 const std::vector<uint8_t>& plain);

// Writes `length` bytes at `offset` into the unsealed write of sealed file `node` of `size`
// bytes, making it when the file has none.
void AddUnsealedWrite(Store& store, int64_t node, int64_t size, const uint8_t* data, int length,
                      int offset);

// Seals every guarded file that is clear or has an unsealed write; answers how many. A file whose
// seal does not verify is left as it is: its reads answer kErrStoreFailure.
int64_t SealFiles(Store& store, const uint8_t* master);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_SEALING_H
