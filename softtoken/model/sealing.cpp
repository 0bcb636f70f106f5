// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/sealing.h"

#include <cstring>
#include <string>

#include "softtoken/store/token_errors.h"

namespace softtoken {
namespace {

// The associated data of a file's seal: its node.
std::string FileContext(int64_t node) {
    return "keyra file " + std::to_string(node);
}

// A buffer the primitives may write to even for a file of no bytes.
uint8_t* Room(std::vector<uint8_t>& bytes, uint8_t& none) {
    return bytes.empty() ? &none : bytes.data();
}

// The file's sealed form as the primitives take it: the nonce, the encrypted bytes, the tag.
struct SealedForm {
    std::vector<uint8_t> bytes;
    explicit SealedForm(size_t size) : bytes(size + kSealOverhead) {}
    uint8_t* nonce() { return bytes.data(); }
    uint8_t* body() { return bytes.data() + kSealNonceSize; }
    uint8_t* tag() { return bytes.data() + bytes.size() - kSealTagSize; }
    size_t body_size() const { return bytes.size() - kSealOverhead; }
};

}  // namespace

void OpenContents(const StoredContents& stored, const uint8_t* master, PlainContents& out) {
    if (stored.contents_length != stored.size ||
        (stored.mask != nullptr &&
         (stored.mask_length != stored.size || stored.bytes_length != stored.size))) {
        throw StoreError{kErrStoreFailure};
    }
    out.bytes.assign(stored.size, 0);
    out.held_clear = stored.seal == nullptr || stored.mask != nullptr;
    uint8_t none = 0;
    if (stored.seal == nullptr) {
        if (stored.size > 0) {
            std::memcpy(out.bytes.data(), stored.contents, stored.size);
        }
    } else {
        if (stored.seal_length != kSealOverhead) {
            throw StoreError{kErrStoreFailure};
        }
        if (master == nullptr) {
            throw StoreError{kErrInternal};
        }
        SealedForm sealed(stored.size);
        std::memcpy(sealed.nonce(), stored.seal, kSealNonceSize);
        if (stored.size > 0) {
            std::memcpy(sealed.body(), stored.contents, stored.size);
        }
        std::memcpy(sealed.tag(), stored.seal + kSealNonceSize, kSealTagSize);
        if (!Unseal(master, FileContext(stored.node).c_str(), sealed.bytes.data(),
                    sealed.bytes.size(), Room(out.bytes, none))) {
            throw StoreError{kErrStoreFailure};
        }
    }
    if (stored.mask != nullptr) {
        for (size_t i = 0; i < stored.size; ++i) {
            if (stored.mask[i] != 0) {
                out.bytes[i] = stored.bytes[i];
            }
        }
    }
}

void LoadContents(Store& store, const uint8_t* master, int64_t node, int64_t size,
                  PlainContents& out) {
    Statement row(store,
                  "SELECT n.contents, n.seal, w.mask, w.bytes FROM node n "
                  "LEFT JOIN unsealed_write w ON w.node = n.node WHERE n.node = ?1");
    row.Bind(1, node);
    if (!row.Next()) {
        throw StoreError{kErrStoreFailure};
    }
    StoredContents stored;
    stored.node = node;
    stored.size = static_cast<size_t>(size);
    stored.contents = row.Blob(0);
    stored.contents_length = row.Bytes(0);
    if (!row.IsNull(1)) {
        stored.seal = row.Blob(1);
        stored.seal_length = row.Bytes(1);
    }
    if (!row.IsNull(2)) {
        stored.mask = row.Blob(2);
        stored.mask_length = row.Bytes(2);
        stored.bytes = row.Blob(3);
        stored.bytes_length = row.Bytes(3);
    }
    OpenContents(stored, master, out);
}

void StoreSealed(Store& store, const uint8_t* master, int64_t node,
                 const std::vector<uint8_t>& plain) {
    SealedForm sealed(plain.size());
    if (!Seal(master, FileContext(node).c_str(), plain.empty() ? nullptr : plain.data(),
              plain.size(), sealed.bytes.data())) {
        throw StoreError{kErrInternal};
    }
    uint8_t seal[kSealOverhead];
    std::memcpy(seal, sealed.nonce(), kSealNonceSize);
    std::memcpy(seal + kSealNonceSize, sealed.tag(), kSealTagSize);
    Statement update(store, "UPDATE node SET contents = ?2, seal = ?3 WHERE node = ?1");
    update.Bind(1, node)
        .BindBlob(2, sealed.body(), sealed.body_size())
        .BindBlob(3, seal, sizeof seal);
    update.Run();
    Statement drop(store, "DELETE FROM unsealed_write WHERE node = ?1");
    drop.Bind(1, node).Run();
}

void AddUnsealedWrite(Store& store, int64_t node, int64_t size, const uint8_t* data, int length,
                      int offset) {
    Statement make(store,
                   "INSERT OR IGNORE INTO unsealed_write (node, mask, bytes) "
                   "VALUES (?1, zeroblob(?2), zeroblob(?2))");
    make.Bind(1, node).Bind(2, size).Run();
    const std::vector<uint8_t> written(static_cast<size_t>(length), 1);
    store.WriteBlob("unsealed_write", "bytes", node, data, length, offset);
    store.WriteBlob("unsealed_write", "mask", node, written.data(), length, offset);
}

static_assert(kAccessAlways == 0, "the index of clear guarded files names \"always\" as 0");

int64_t SealFiles(Store& store, const uint8_t* master) {
    // The files are found first and sealed after, so that no row changes under the query.
    std::vector<std::pair<int64_t, int64_t>> files;
    {
        // The first half is the index node_clear_guarded's condition, word for word (schema.cpp).
        Statement query(store,
                        "SELECT node, size FROM node WHERE is_dir = 0 AND read_access != 0 AND "
                        "seal IS NULL UNION SELECT n.node, n.size FROM unsealed_write w "
                        "JOIN node n ON n.node = w.node");
        while (query.Next()) {
            files.emplace_back(query.Int(0), query.Int(1, 0, INT32_MAX));
        }
    }
    int64_t sealed = 0;
    for (const auto& file : files) {
        PlainContents plain;
        try {
            LoadContents(store, master, file.first, file.second, plain);
        } catch (const StoreError& error) {
            if (error.code != kErrStoreFailure) {
                throw;
            }
            continue;
        }
        StoreSealed(store, master, file.first, plain.bytes);
        ++sealed;
    }
    return sealed;
}

}  // namespace softtoken
