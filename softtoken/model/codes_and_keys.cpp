// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/codes_and_keys.h"

#include <cstring>
#include <string>

#include "softtoken/model/sealing.h"
#include "softtoken/platform/settings.h"
#include "softtoken/store/token_errors.h"

namespace softtoken {
namespace {

// What a master key and the keys are sealed with: the associated data names what the sealed bytes
// are, so that none can be moved into another place of the store and unsealed there.
constexpr const char* kMasterContext = "keyra master key";
constexpr size_t kSealedMasterSize = kMasterKeySize + kSealOverhead;

// Wipes a secret when it goes out of scope.
struct Wipe {
    uint8_t* bytes;
    size_t length;
    ~Wipe() { Cleanse(bytes, length); }
};

// How often a verification computed against a code that changed meanwhile starts again.
constexpr int kAttempts = 8;

// The most iterations a stored code may name (the store's rule, schema.cpp).
constexpr int64_t kMostIterations = 100000000;

// The two keys split from a code's one derivation (HKDF-Expand's info, RFC 5869), the sealing
// key's followed by the code's second salt.
constexpr const char* kVerifierInfo = "keyra code verifier";
constexpr const char* kWrappingInfo = "keyra master wrapping";

// The code's part of the token row, as one transaction read it.
struct CodeState {
    bool has_code = false;
    uint8_t salt[kCodeSaltSize] = {};
    uint8_t hash[kCodeHashSize] = {};
    uint8_t wrap_salt[kCodeSaltSize] = {};
    uint8_t wrapped_master[kSealedMasterSize] = {};
    // The derivation's iteration count; 0 for a code stored in the first form.
    unsigned iterations = 0;
    uint8_t max_retries = 0;
    uint8_t retries_left = 0;
};

// The row that holds the code of a reference: the PIN's in the token row, the unblocking code's in
// a row of its own with the same columns.
const char* TableOf(int32_t ref) {
    return ref == kUnblockingCodeRef ? "unblock_code" : "token";
}

std::string On(int32_t ref, const char* before, const char* after) {
    return std::string(before) + TableOf(ref) + after;
}

void LoadCode(Store& store, int32_t ref, CodeState& state) {
    Statement row(store, On(ref,
                            "SELECT code_salt, code_hash, wrap_salt, wrapped_master, max_retries, "
                            "retries_left, code_iterations FROM ",
                            " WHERE one = 1")
                             .c_str());
    if (!row.Next()) {
        throw StoreError{kErrStoreFailure};
    }
    state.has_code = !row.IsNull(0);
    if (state.has_code) {
        row.CopyBlob(0, state.salt, sizeof state.salt);
        row.CopyBlob(1, state.hash, sizeof state.hash);
        row.CopyBlob(2, state.wrap_salt, sizeof state.wrap_salt);
        row.CopyBlob(3, state.wrapped_master, sizeof state.wrapped_master);
        state.iterations =
            row.IsNull(6) ? 0 : static_cast<unsigned>(row.Int(6, 1, kMostIterations));
    }
    state.max_retries = static_cast<uint8_t>(row.Int(4, 1, kMostMaxRetries));
    state.retries_left = static_cast<uint8_t>(row.Int(5, 0, state.max_retries));
}

// True when both states hold the same code: what was computed against one holds for the other.
// The sealed master key is not compared: every verification seals it anew under the same code.
bool SameCode(const CodeState& a, const CodeState& b) {
    return a.has_code == b.has_code && a.iterations == b.iterations &&
           std::memcmp(a.salt, b.salt, sizeof a.salt) == 0 &&
           std::memcmp(a.hash, b.hash, sizeof a.hash) == 0 &&
           std::memcmp(a.wrap_salt, b.wrap_salt, sizeof a.wrap_salt) == 0;
}

// What a presented code gives: the verifier compared with the stored hash and, once known, the
// key that seals the master key.
//
// The form of today derives both from one PBKDF2 run over the code and the first salt, split
// with HKDF-Expand (RFC 5869; the PBKDF2 output is already a uniform key, so it serves as the
// pseudorandom key without an extract step): a right verification costs one derivation, and so
// does each guess of an attacker who holds the store. The first form ran PBKDF2 once per salt.
struct CodeKeys {
    uint8_t verifier[kCodeHashSize] = {};
    uint8_t wrapping[kWrapKeySize] = {};
    bool has_wrapping = false;
    ~CodeKeys() {
        Cleanse(verifier, sizeof verifier);
        Cleanse(wrapping, sizeof wrapping);
    }
};

// HKDF-Expand with SHA-256 for one 32-byte block: HMAC(key, info || extra || 0x01).
bool Expand(const uint8_t* key, const char* info, const uint8_t* extra, size_t extraLength,
            uint8_t* out) {
    uint8_t input[64];
    const size_t infoLength = std::strlen(info);
    if (infoLength + extraLength + 1 > sizeof input) {
        return false;
    }
    std::memcpy(input, info, infoLength);
    if (extraLength > 0) {
        std::memcpy(input + infoLength, extra, extraLength);
    }
    input[infoLength + extraLength] = 0x01;
    return Hmac(DigestKind::kSha256, key, kCodeHashSize, input, infoLength + extraLength + 1, out);
}

// Derives the verifier of `code` for a code stored with `salt`, `wrapSalt` and `iterations` (0:
// the first form) and, in today's form, the sealing key with it.
bool Derive(const uint8_t* code, size_t length, const uint8_t* salt, const uint8_t* wrapSalt,
            unsigned iterations, CodeKeys& out) {
    if (iterations == 0) {
        return HashCode(code, length, salt, kFirstFormIterations, out.verifier);
    }
    uint8_t derived[kCodeHashSize];
    const bool made = HashCode(code, length, salt, iterations, derived) &&
                      Expand(derived, kVerifierInfo, nullptr, 0, out.verifier) &&
                      Expand(derived, kWrappingInfo, wrapSalt, kCodeSaltSize, out.wrapping);
    Cleanse(derived, sizeof derived);
    out.has_wrapping = made;
    return made;
}

// The sealing key of a right code, derived now for a code of the first form.
bool Wrapping(const uint8_t* code, size_t length, const CodeState& state, CodeKeys& keys) {
    if (!keys.has_wrapping) {
        keys.has_wrapping =
            HashCode(code, length, state.wrap_salt, kFirstFormIterations, keys.wrapping);
    }
    return keys.has_wrapping;
}

// The stored form of a new code, always today's: its salts, verifier and iteration count, and the
// master key sealed under it.
struct NewCode {
    uint8_t salt[kCodeSaltSize];
    uint8_t hash[kCodeHashSize];
    uint8_t wrap_salt[kCodeSaltSize];
    uint8_t wrapped_master[kSealedMasterSize];
    unsigned iterations = kCodeHashIterations;
    ~NewCode() { Cleanse(hash, sizeof hash); }
};

bool SealMaster(const uint8_t* code, size_t length, const uint8_t* master, NewCode& out) {
    CodeKeys keys;
    const bool sealed =
        RandomBytes(out.salt, sizeof out.salt) &&
        RandomBytes(out.wrap_salt, sizeof out.wrap_salt) &&
        Derive(code, length, out.salt, out.wrap_salt, out.iterations, keys) &&
        Seal(keys.wrapping, kMasterContext, master, kMasterKeySize, out.wrapped_master);
    std::memcpy(out.hash, keys.verifier, sizeof out.hash);
    return sealed;
}

// Unseals the master key with the right code's keys and, when `resealed` is not null, seals it
// there again under the same code with a fresh nonce. A wrong code does the same work and fails:
// until its count is written, a right code must cost no more than a wrong one, since a store that
// cannot be written answers both alike, and their time must not tell them apart either.
bool UnsealMaster(const uint8_t* code, size_t length, const CodeState& state, CodeKeys& keys,
                  uint8_t* master, uint8_t* resealed) {
    const bool derived = Wrapping(code, length, state, keys);
    const bool opened = derived && Unseal(keys.wrapping, kMasterContext, state.wrapped_master,
                                          sizeof state.wrapped_master, master);
    const bool sealed = derived && (resealed == nullptr || Seal(keys.wrapping, kMasterContext,
                                                                master, kMasterKeySize, resealed));
    return opened && sealed;
}

// Whether `code` is the one `state` holds, with its keys in `keys`.
int32_t Compare(const uint8_t* code, size_t length, const CodeState& state, bool& right,
                CodeKeys& keys) {
    if (!Derive(code, length, state.salt, state.wrap_salt, state.iterations, keys)) {
        return kErrInternal;
    }
    right = EqualInConstantTime(keys.verifier, state.hash, kCodeHashSize);
    return kOk;
}

void StoreNewCode(Store& store, int32_t ref, const NewCode& code) {
    Statement update(store, On(ref, "UPDATE ",
                               " SET code_salt = ?1, code_hash = ?2, wrap_salt = ?3, "
                               "wrapped_master = ?4, code_iterations = ?5, "
                               "retries_left = max_retries WHERE one = 1")
                                .c_str());
    update.BindBlob(1, code.salt, sizeof code.salt)
        .BindBlob(2, code.hash, sizeof code.hash)
        .BindBlob(3, code.wrap_salt, sizeof code.wrap_salt)
        .BindBlob(4, code.wrapped_master, sizeof code.wrapped_master)
        .Bind(5, code.iterations)
        .Run();
}

void SetRetriesLeft(Store& store, int32_t ref, uint8_t left) {
    Statement update(store, On(ref, "UPDATE ", " SET retries_left = ?1 WHERE one = 1").c_str());
    update.Bind(1, left).Run();
}

// Accepts a right code: restores the retries and stores the master key sealed anew. The new seal
// makes it a real change, which must reach the disk before the code is accepted, like the count of
// a wrong one (SQLite writes nothing for an update that changes no value).
void Accept(Store& store, int32_t ref, const uint8_t* resealed) {
    Statement update(store, On(ref, "UPDATE ",
                               " SET retries_left = max_retries, wrapped_master = ?1 "
                               "WHERE one = 1")
                                .c_str());
    update.BindBlob(1, resealed, kSealedMasterSize).Run();
}

// What counting a compared code found (Count).
enum class Counted {
    kNone,      // nothing counted yet: the transaction ended before
    kChanged,   // the code is no longer the one compared, and nothing was counted
    kAccepted,  // a right code: the retries are restored
    kWrong,     // a wrong code: one retry used, and some are left
    kBlocked,   // no retry left, before the count or after this wrong code
};

// The entry's answer for what a count found; kOk for a code accepted, or to compare again.
int32_t AnswerOf(Counted counted) {
    switch (counted) {
        case Counted::kWrong:
            return kErrWrongPin;
        case Counted::kBlocked:
            return kErrPinBlocked;
        case Counted::kNone:
        case Counted::kChanged:
        case Counted::kAccepted:
            break;
    }
    return kOk;
}

// Inside a write transaction, counts a code compared against `seen`: resets the retries after a
// right one (storing `resealed` with them when it is not null), uses one after a wrong one.
// Throws StoreError.
Counted Count(Store& store, int32_t ref, const CodeState& seen, bool right,
              const uint8_t* resealed) {
    CodeState now;
    LoadCode(store, ref, now);
    if (!SameCode(now, seen)) {
        return Counted::kChanged;
    }
    if (now.retries_left == 0) {
        return Counted::kBlocked;
    }
    if (right) {
        if (resealed != nullptr) {
            Accept(store, ref, resealed);
        } else if (now.retries_left != now.max_retries) {
            SetRetriesLeft(store, ref, now.max_retries);
        }
        return Counted::kAccepted;
    }
    const auto left = static_cast<uint8_t>(now.retries_left - 1);
    SetRetriesLeft(store, ref, left);
    return left == 0 ? Counted::kBlocked : Counted::kWrong;
}

std::string SlotContext(int32_t slot) {
    return "keyra key slot " + std::to_string(slot);
}

}  // namespace

void InitialiseSecurity(Store& store) {
    Statement insert(store,
                     "INSERT INTO token (one, code_salt, code_hash, wrap_salt, wrapped_master, "
                     "code_iterations, max_retries, retries_left, create_access, delete_access, "
                     "label) VALUES (1, ?1, ?2, ?3, ?4, ?7, ?5, ?5, ?6, ?6, zeroblob(32))");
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
            throw StoreError{kErrInternal};
        }
        insert.BindBlob(1, code.salt, sizeof code.salt)
            .BindBlob(2, code.hash, sizeof code.hash)
            .BindBlob(3, code.wrap_salt, sizeof code.wrap_salt)
            .BindBlob(4, code.wrapped_master, sizeof code.wrapped_master)
            .Bind(7, code.iterations);
    } else {
        insert.BindNull(1).BindNull(2).BindNull(3).BindNull(4).BindNull(7);
    }
    insert.Run();
}

// The slow hashing happens outside the write transaction, against the code as one read found it;
// the transaction then counts the attempt, or accepts the right code, only if the code is still
// that one and not blocked, and otherwise the verification starts again. The write lock is held
// for a few statements only, but for the one that finds guarded files still clear: a right code
// seals them in the transaction that accepts it, so that a store is either still clear or wholly
// sealed (sealing.h). Right or wrong, every verification writes a change that must be committed
// before its answer is given: a store that cannot be written accepts no code, so that it can never
// be guessed at without the guesses being counted.
int32_t VerifyCode(Store& store, int32_t ref, const uint8_t* code, size_t length, uint8_t* master) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CodeState seen;
        int32_t result = store.Read([&] {
            LoadCode(store, ref, seen);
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
        CodeKeys keys;
        result = Compare(code, length, seen, right, keys);
        if (result != kOk) {
            return result;
        }
        // A wrong code goes through the unsealing as well, and fails there (UnsealMaster).
        uint8_t resealed[kSealedMasterSize];
        const bool unsealed = UnsealMaster(code, length, seen, keys, master, resealed);
        if (right && !unsealed) {
            Cleanse(master, kMasterKeySize);
            return kErrStoreFailure;
        }
        // Even a right code is accepted only inside the write transaction, against the counter as
        // it stands then: wrong codes that other contexts had counted meanwhile may have blocked
        // it. The count is committed whatever it answers: a wrong code's retry stays used.
        Counted counted = Counted::kNone;
        int64_t sealed = 0;
        result = store.Write([&] {
            counted = Count(store, ref, seen, right, right ? resealed : nullptr);
            if (counted == Counted::kAccepted) {
                sealed = SealFiles(store, master);
            }
            return kOk;
        });
        if (result == kOk) {
            result = AnswerOf(counted);
        }
        // What the files held in the clear goes from the log and the free pages.
        if (result == kOk && sealed > 0) {
            store.Checkpoint();
        }
        if (counted != Counted::kChanged) {
            if (result != kOk || !right) {
                Cleanse(master, kMasterKeySize);
            }
            return result;
        }
    }
    Cleanse(master, kMasterKeySize);
    return kErrBusy;
}

int32_t ChangeCode(Store& store, int32_t ref, const uint8_t* current, int32_t currentLength,
                   const uint8_t* code, size_t length, const uint8_t* granted) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CodeState seen;
        int32_t result = store.Read([&] {
            LoadCode(store, ref, seen);
            return kOk;
        });
        if (result != kOk) {
            return result;
        }
        uint8_t master[kMasterKeySize] = {};
        const Wipe wipe{master, sizeof master};
        bool right = true;
        // Set without a current code: the first code, or the PIN set anew with the master key the
        // context holds. Nothing is compared, so nothing is counted. A set unblocking code is only
        // ever replaced with the current one given.
        const bool setting =
            currentLength == 0 && (!seen.has_code || (granted != nullptr && ref == kUserCodeRef));
        if (setting && !seen.has_code && ref == kUnblockingCodeRef) {
            // The first unblocking code seals the master key the PIN's verification unsealed.
            if (granted == nullptr) {
                return kErrAccessDenied;
            }
            std::memcpy(master, granted, sizeof master);
        } else if (setting && !seen.has_code) {
            // A token without a code takes its first one with no current code given, and draws
            // its master key.
            if (!RandomBytes(master, sizeof master)) {
                return kErrInternal;
            }
        } else if (setting) {
            std::memcpy(master, granted, sizeof master);
        } else if (!seen.has_code) {
            return kErrPinNotSet;
        } else {
            if (!IsCode(current, currentLength)) {
                return kErrInvalidParameter;
            }
            if (seen.retries_left == 0) {
                return kErrPinBlocked;
            }
            CodeKeys keys;
            result = Compare(current, static_cast<size_t>(currentLength), seen, right, keys);
            if (result != kOk) {
                return result;
            }
            // A wrong code goes through the unsealing and the new code's sealing as well, which
            // then goes unused (UnsealMaster).
            const bool unsealed = UnsealMaster(current, static_cast<size_t>(currentLength), seen,
                                               keys, master, nullptr);
            if (right && !unsealed) {
                Cleanse(master, sizeof master);
                return kErrStoreFailure;
            }
        }
        NewCode replacement;
        if (!SealMaster(code, length, master, replacement)) {
            return kErrInternal;
        }
        // As in VerifyCode, the count is committed whatever it answers.
        bool changed = false;
        Counted counted = Counted::kNone;
        int64_t sealed = 0;
        result = store.Write([&]() -> int32_t {
            if (setting) {
                CodeState now;
                LoadCode(store, ref, now);
                changed = !SameCode(now, seen);
                if (!changed) {
                    StoreNewCode(store, ref, replacement);
                    sealed = SealFiles(store, master);
                }
                return kOk;
            }
            // A right code is followed by the new code, itself a change to write.
            counted = Count(store, ref, seen, right, nullptr);
            changed = counted == Counted::kChanged;
            if (counted == Counted::kAccepted) {
                StoreNewCode(store, ref, replacement);
                sealed = SealFiles(store, master);
            }
            return kOk;
        });
        if (result == kOk) {
            result = AnswerOf(counted);
        }
        if (result == kOk && sealed > 0) {
            store.Checkpoint();
        }
        if (!changed) {
            return result;
        }
    }
    return kErrBusy;
}

int32_t ReadUnblocking(Store& store, uint8_t* state) {
    return store.Read([&] {
        CodeState code;
        LoadCode(store, kUnblockingCodeRef, code);
        state[0] = code.has_code ? code.max_retries : 0;
        state[1] = code.has_code ? code.retries_left : 0;
        return kOk;
    });
}

int32_t InstallKey(Store& store, const uint8_t* master, int32_t slot, const uint8_t* key,
                   size_t length) {
    if (length == 0) {
        return store.Write([&] {
            Statement remove(store, "DELETE FROM key_slot WHERE slot = ?1");
            remove.Bind(1, slot).Run();
            return kOk;
        });
    }
    uint8_t sealed[kMaxKeyLength + kSealOverhead];
    if (!Seal(master, SlotContext(slot).c_str(), key, length, sealed)) {
        return kErrInternal;
    }
    return store.Write([&] {
        Statement insert(store, "INSERT OR REPLACE INTO key_slot (slot, wrapped) VALUES (?1, ?2)");
        insert.Bind(1, slot).BindBlob(2, sealed, length + kSealOverhead).Run();
        return kOk;
    });
}

int32_t LoadKey(Store& store, const uint8_t* master, int32_t slot, KeySlot& out) {
    if (slot < 0 || slot >= kKeySlotCount) {
        return kErrUnknownKey;
    }
    return store.Read([&] {
        Statement row(store, "SELECT wrapped FROM key_slot WHERE slot = ?1");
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
