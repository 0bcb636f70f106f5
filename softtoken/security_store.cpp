#include "softtoken/security_store.h"

#include <cstring>
#include <string>

#include "softtoken/host.h"
#include "softtoken/token_errors.h"

namespace softtoken {
namespace {

// What a master key and the keys are sealed with: the associated data names what the sealed bytes
// are, so that none can be moved into another place of the store and unsealed there.
constexpr const char* kMasterContext = "keyra master key";
constexpr size_t kSealedMasterSize = kMasterKeySize + kSealOverhead;

// How often a verification computed against a code that changed meanwhile starts again.
constexpr int kAttempts = 8;

// The code's part of the token row, as one transaction read it.
struct CodeState {
    bool has_code = false;
    uint8_t salt[kCodeSaltSize] = {};
    uint8_t hash[kCodeHashSize] = {};
    uint8_t wrap_salt[kCodeSaltSize] = {};
    uint8_t wrapped_master[kSealedMasterSize] = {};
    uint8_t max_retries = 0;
    uint8_t retries_left = 0;
};

void CopyColumn(const Statement& row, int column, uint8_t* out, size_t size) {
    if (row.Bytes(column) != size) {
        throw StoreError{kErrStoreFailure};
    }
    std::memcpy(out, row.Blob(column), size);
}

void LoadCode(Store& store, CodeState& state) {
    Statement row(store.db(),
                  "SELECT code_salt, code_hash, wrap_salt, wrapped_master, max_retries, "
                  "retries_left FROM token WHERE one = 1");
    if (!row.Next()) {
        throw StoreError{kErrStoreFailure};
    }
    state.has_code = !row.IsNull(0);
    if (state.has_code) {
        CopyColumn(row, 0, state.salt, sizeof state.salt);
        CopyColumn(row, 1, state.hash, sizeof state.hash);
        CopyColumn(row, 2, state.wrap_salt, sizeof state.wrap_salt);
        CopyColumn(row, 3, state.wrapped_master, sizeof state.wrapped_master);
    }
    state.max_retries = static_cast<uint8_t>(row.Int(4, 1, kMostMaxRetries));
    state.retries_left = static_cast<uint8_t>(row.Int(5, 0, state.max_retries));
}

// True when both states hold the same code: what was computed against one holds for the other.
// The sealed master key is not compared: every verification seals it anew under the same code.
bool SameCode(const CodeState& a, const CodeState& b) {
    return a.has_code == b.has_code && std::memcmp(a.salt, b.salt, sizeof a.salt) == 0 &&
           std::memcmp(a.hash, b.hash, sizeof a.hash) == 0 &&
           std::memcmp(a.wrap_salt, b.wrap_salt, sizeof a.wrap_salt) == 0;
}

// The stored form of a new code: its salt and hash, and the master key sealed under it.
struct NewCode {
    uint8_t salt[kCodeSaltSize];
    uint8_t hash[kCodeHashSize];
    uint8_t wrap_salt[kCodeSaltSize];
    uint8_t wrapped_master[kSealedMasterSize];
    ~NewCode() { Cleanse(hash, sizeof hash); }
};

bool SealMaster(const uint8_t* code, size_t length, const uint8_t* master, NewCode& out) {
    uint8_t wrapping[kWrapKeySize];
    const bool sealed = RandomBytes(out.salt, sizeof out.salt) &&
                        HashCode(code, length, out.salt, out.hash) &&
                        RandomBytes(out.wrap_salt, sizeof out.wrap_salt) &&
                        HashCode(code, length, out.wrap_salt, wrapping) &&
                        Seal(wrapping, kMasterContext, master, kMasterKeySize, out.wrapped_master);
    Cleanse(wrapping, sizeof wrapping);
    return sealed;
}

// Unseals the master key with the right code and, when `resealed` is not null, seals it there
// again under the same code with a fresh nonce. A wrong code does the same work and fails: until
// its count is written, a right code must cost no more than a wrong one, since a store that cannot
// be written answers both alike, and their time must not tell them apart either.
bool UnsealMaster(const uint8_t* code, size_t length, const CodeState& state, uint8_t* master,
                  uint8_t* resealed) {
    uint8_t wrapping[kWrapKeySize];
    const bool derived = HashCode(code, length, state.wrap_salt, wrapping);
    const bool opened = derived && Unseal(wrapping, kMasterContext, state.wrapped_master,
                                          sizeof state.wrapped_master, master);
    const bool sealed = derived && (resealed == nullptr || Seal(wrapping, kMasterContext, master,
                                                                kMasterKeySize, resealed));
    Cleanse(wrapping, sizeof wrapping);
    return opened && sealed;
}

// Whether `code` is the one `state` holds; false also when the hash cannot be computed.
int32_t Compare(const uint8_t* code, size_t length, const CodeState& state, bool& right) {
    uint8_t presented[kCodeHashSize];
    if (!HashCode(code, length, state.salt, presented)) {
        return kErrInternal;
    }
    right = EqualInConstantTime(presented, state.hash, kCodeHashSize);
    Cleanse(presented, sizeof presented);
    return kOk;
}

void StoreNewCode(Store& store, const NewCode& code) {
    Statement update(store.db(),
                     "UPDATE token SET code_salt = ?1, code_hash = ?2, wrap_salt = ?3, "
                     "wrapped_master = ?4, retries_left = max_retries WHERE one = 1");
    update.BindBlob(1, code.salt, sizeof code.salt)
        .BindBlob(2, code.hash, sizeof code.hash)
        .BindBlob(3, code.wrap_salt, sizeof code.wrap_salt)
        .BindBlob(4, code.wrapped_master, sizeof code.wrapped_master)
        .Run();
}

void SetRetriesLeft(Store& store, uint8_t left) {
    Statement update(store.db(), "UPDATE token SET retries_left = ?1 WHERE one = 1");
    update.Bind(1, left).Run();
}

// Accepts a right code: restores the retries and stores the master key sealed anew. The new seal
// makes it a real change, which must reach the disk before the code is accepted, like the count of
// a wrong one (SQLite writes nothing for an update that changes no value).
void Accept(Store& store, const uint8_t* resealed) {
    Statement update(store.db(),
                     "UPDATE token SET retries_left = max_retries, wrapped_master = ?1 "
                     "WHERE one = 1");
    update.BindBlob(1, resealed, kSealedMasterSize).Run();
}

// Inside a write transaction, counts a code compared against `seen`: resets the retries after a
// right one (storing `resealed` with them when it is not null), uses one after a wrong one.
// `changed` when the code is no longer the one compared.
int32_t Count(Store& store, const CodeState& seen, bool right, const uint8_t* resealed,
              bool& changed) {
    CodeState now;
    LoadCode(store, now);
    changed = !SameCode(now, seen);
    if (changed) {
        return kOk;
    }
    if (now.retries_left == 0) {
        return kErrPinBlocked;
    }
    if (right) {
        if (resealed != nullptr) {
            Accept(store, resealed);
        } else if (now.retries_left != now.max_retries) {
            SetRetriesLeft(store, now.max_retries);
        }
        return kOk;
    }
    const auto left = static_cast<uint8_t>(now.retries_left - 1);
    SetRetriesLeft(store, left);
    return left == 0 ? kErrPinBlocked : kErrWrongPin;
}

std::string SlotContext(int32_t slot) {
    return "keyra key slot " + std::to_string(slot);
}

}  // namespace

int32_t InitialiseSecurity(Store& store) {
    Statement insert(store.db(),
                     "INSERT INTO token (one, code_salt, code_hash, wrap_salt, wrapped_master, "
                     "max_retries, retries_left, create_access, delete_access, label) "
                     "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?5, ?6, ?6, zeroblob(32))");
    insert.Bind(5, kInitialMaxRetries).Bind(6, kAccessAlways);
    std::string initial;
    Setting(kInitialPinVariable, initial);
    const size_t length = initial.size();
    if (length >= kMinCodeLength && length <= kMaxCodeLength) {
        uint8_t master[kMasterKeySize];
        NewCode code;
        const bool made =
            RandomBytes(master, sizeof master) &&
            SealMaster(reinterpret_cast<const uint8_t*>(initial.data()), length, master, code);
        Cleanse(master, sizeof master);
        Cleanse(&initial[0], length);
        if (!made) {
            return kErrInternal;
        }
        insert.BindBlob(1, code.salt, sizeof code.salt)
            .BindBlob(2, code.hash, sizeof code.hash)
            .BindBlob(3, code.wrap_salt, sizeof code.wrap_salt)
            .BindBlob(4, code.wrapped_master, sizeof code.wrapped_master);
    } else {
        insert.BindNull(1).BindNull(2).BindNull(3).BindNull(4);
    }
    insert.Run();
    return kOk;
}

// The slow hashing happens outside the write transaction, against the code as one read found it;
// the transaction then counts the attempt, or accepts the right code, only if the code is still
// that one and not blocked, and otherwise the verification starts again. The write lock is held
// for a few statements only. Right or wrong, every verification writes a change that must be
// committed before its answer is given: a store that cannot be written accepts no code, so that it
// can never be guessed at without the guesses being counted.
int32_t VerifyCode(Store& store, const uint8_t* code, size_t length, uint8_t* master) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CodeState seen;
        int32_t result = store.Read([&] {
            LoadCode(store, seen);
            return kOk;
        });
        if (result != kOk) {
            return result;
        }
        if (!seen.has_code) {
            return kErrPinNotSet;
        }
        if (seen.retries_left == 0) {
            return kErrPinBlocked;
        }
        bool right = false;
        result = Compare(code, length, seen, right);
        if (result != kOk) {
            return result;
        }
        // A wrong code goes through the unsealing as well, and fails there (UnsealMaster).
        uint8_t resealed[kSealedMasterSize];
        const bool unsealed = UnsealMaster(code, length, seen, master, resealed);
        if (right && !unsealed) {
            Cleanse(master, kMasterKeySize);
            return kErrStoreFailure;
        }
        // Even a right code is accepted only inside the write transaction, against the counter as
        // it stands then: wrong codes that other contexts had counted meanwhile may have blocked
        // it.
        bool changed = false;
        result = store.Write(
            [&] { return Count(store, seen, right, right ? resealed : nullptr, changed); });
        if (!changed) {
            if (result != kOk || !right) {
                Cleanse(master, kMasterKeySize);
            }
            return result;
        }
    }
    Cleanse(master, kMasterKeySize);
    return kErrBusy;
}

int32_t ChangeCode(Store& store, const uint8_t* current, int32_t currentLength, const uint8_t* code,
                   size_t length) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CodeState seen;
        int32_t result = store.Read([&] {
            LoadCode(store, seen);
            return kOk;
        });
        if (result != kOk) {
            return result;
        }
        uint8_t master[kMasterKeySize] = {};
        bool right = true;
        if (!seen.has_code) {
            // A token without a code takes its first one with no current code given, and draws
            // its master key.
            if (currentLength != 0) {
                return kErrPinNotSet;
            }
            if (!RandomBytes(master, sizeof master)) {
                return kErrInternal;
            }
        } else {
            if (!IsCode(current, currentLength)) {
                return kErrInvalidParameter;
            }
            if (seen.retries_left == 0) {
                return kErrPinBlocked;
            }
            result = Compare(current, static_cast<size_t>(currentLength), seen, right);
            if (result != kOk) {
                return result;
            }
            // A wrong code goes through the unsealing and the new code's sealing as well, which
            // then goes unused (UnsealMaster).
            const bool unsealed =
                UnsealMaster(current, static_cast<size_t>(currentLength), seen, master, nullptr);
            if (right && !unsealed) {
                Cleanse(master, sizeof master);
                return kErrStoreFailure;
            }
        }
        NewCode replacement;
        const bool sealed = SealMaster(code, length, master, replacement);
        Cleanse(master, sizeof master);
        if (!sealed) {
            return kErrInternal;
        }
        bool changed = false;
        result = store.Write([&]() -> int32_t {
            if (!seen.has_code) {
                CodeState now;
                LoadCode(store, now);
                changed = !SameCode(now, seen);
                if (!changed) {
                    StoreNewCode(store, replacement);
                }
                return kOk;
            }
            // A right code is followed by the new code, itself a change to write.
            const int32_t counted = Count(store, seen, right, nullptr, changed);
            if (counted == kOk && !changed) {
                StoreNewCode(store, replacement);
            }
            return counted;
        });
        if (!changed) {
            return result;
        }
    }
    return kErrBusy;
}

int32_t ReadAccess(Store& store, AccessSettings& out) {
    return store.Read([&] {
        Statement row(store.db(),
                      "SELECT max_retries, retries_left, create_access, delete_access FROM token "
                      "WHERE one = 1");
        if (!row.Next()) {
            throw StoreError{kErrStoreFailure};
        }
        out.max_retries = static_cast<uint8_t>(row.Int(0, 1, kMostMaxRetries));
        out.retries_left = static_cast<uint8_t>(row.Int(1, 0, out.max_retries));
        out.create_access = ConditionIn(row, 2);
        out.delete_access = ConditionIn(row, 3);
        return kOk;
    });
}

int32_t WriteAccess(Store& store, uint8_t max_retries, uint8_t create_access,
                    uint8_t delete_access) {
    if (max_retries < 1 || max_retries > kMostMaxRetries || !IsCondition(create_access) ||
        !IsCondition(delete_access)) {
        return kErrInvalidParameter;
    }
    return store.Write([&] {
        Statement update(store.db(),
                         "UPDATE token SET max_retries = ?1, retries_left = ?1, create_access = ?2,"
                         " delete_access = ?3 WHERE one = 1");
        update.Bind(1, max_retries).Bind(2, create_access).Bind(3, delete_access).Run();
        return kOk;
    });
}

int32_t ReadLabel(Store& store, uint8_t* label) {
    return store.Read([&] {
        Statement row(store.db(), "SELECT label FROM token WHERE one = 1");
        if (!row.Next()) {
            throw StoreError{kErrStoreFailure};
        }
        CopyColumn(row, 0, label, kLabelSize);
        return kOk;
    });
}

int32_t WriteLabel(Store& store, const uint8_t* label) {
    return store.Write([&] {
        Statement update(store.db(), "UPDATE token SET label = ?1 WHERE one = 1");
        update.BindBlob(1, label, kLabelSize).Run();
        return kOk;
    });
}

int32_t InstallKey(Store& store, const uint8_t* master, int32_t slot, const uint8_t* key,
                   size_t length) {
    if (length == 0) {
        return store.Write([&] {
            Statement remove(store.db(), "DELETE FROM key_slot WHERE slot = ?1");
            remove.Bind(1, slot).Run();
            return kOk;
        });
    }
    uint8_t sealed[kMaxKeyLength + kSealOverhead];
    if (!Seal(master, SlotContext(slot).c_str(), key, length, sealed)) {
        return kErrInternal;
    }
    return store.Write([&] {
        Statement insert(store.db(),
                         "INSERT OR REPLACE INTO key_slot (slot, wrapped) VALUES (?1, ?2)");
        insert.Bind(1, slot).BindBlob(2, sealed, length + kSealOverhead).Run();
        return kOk;
    });
}

int32_t LoadKey(Store& store, const uint8_t* master, int32_t slot, KeySlot& out) {
    if (slot < 0 || slot >= kKeySlotCount) {
        return kErrUnknownKey;
    }
    return store.Read([&] {
        Statement row(store.db(), "SELECT wrapped FROM key_slot WHERE slot = ?1");
        row.Bind(1, slot);
        if (!row.Next()) {
            return kErrUnknownKey;
        }
        const size_t sealedLength = row.Bytes(0);
        if (sealedLength <= kSealOverhead || sealedLength > kMaxKeyLength + kSealOverhead ||
            !Unseal(master, SlotContext(slot).c_str(), row.Blob(0), sealedLength, out.bytes)) {
            return kErrStoreFailure;
        }
        out.length = sealedLength - kSealOverhead;
        return kOk;
    });
}

}  // namespace softtoken
