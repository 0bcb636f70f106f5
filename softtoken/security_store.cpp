#include "softtoken/security_store.h"

#include <cstdlib>
#include <cstring>

#include "softtoken/token_errors.h"

namespace softtoken {

SecurityStore::SecurityStore() {
    const char* initial = std::getenv(kInitialPinVariable);
    if (initial == nullptr) {
        return;
    }
    const size_t length = std::strlen(initial);
    if (length < kMinCodeLength || length > kMaxCodeLength) {
        return;
    }
    Store(reinterpret_cast<const uint8_t*>(initial), length);
}

SecurityStore::~SecurityStore() {
    Cleanse(hash_, sizeof hash_);
    for (KeySlot& key : keys_) {
        Cleanse(key.bytes, sizeof key.bytes);
    }
}

int32_t SecurityStore::Check(const uint8_t* code, size_t length) {
    if (!has_code_) {
        return kErrPinNotSet;
    }
    if (retries_left_ == 0) {
        return kErrPinBlocked;
    }
    uint8_t presented[kCodeHashSize];
    if (!HashCode(code, length, salt_, presented)) {
        return kErrInternal;
    }
    const bool right = EqualInConstantTime(presented, hash_, kCodeHashSize);
    Cleanse(presented, sizeof presented);
    if (!right) {
        --retries_left_;
        return retries_left_ == 0 ? kErrPinBlocked : kErrWrongPin;
    }
    retries_left_ = max_retries_;
    return kOk;
}

int32_t SecurityStore::Store(const uint8_t* code, size_t length) {
    uint8_t salt[kCodeSaltSize];
    uint8_t hash[kCodeHashSize];
    if (!RandomBytes(salt, sizeof salt) || !HashCode(code, length, salt, hash)) {
        return kErrInternal;
    }
    std::memcpy(salt_, salt, sizeof salt_);
    std::memcpy(hash_, hash, sizeof hash_);
    Cleanse(hash, sizeof hash);
    has_code_ = true;
    retries_left_ = max_retries_;
    return kOk;
}

AccessSettings SecurityStore::Access() const {
    return {max_retries_, retries_left_, create_access_, delete_access_};
}

namespace {

bool IsCondition(uint8_t value) {
    return value == kAccessAlways || value == kAccessAfterCode || value == kAccessNever;
}

}  // namespace

int32_t SecurityStore::SetAccess(uint8_t max_retries, uint8_t create_access,
                                 uint8_t delete_access) {
    if (max_retries < 1 || max_retries > kMostMaxRetries || !IsCondition(create_access) ||
        !IsCondition(delete_access)) {
        return kErrInvalidParameter;
    }
    max_retries_ = max_retries;
    retries_left_ = max_retries;
    create_access_ = create_access;
    delete_access_ = delete_access;
    return kOk;
}

void SecurityStore::InstallKey(int32_t slot, const uint8_t* key, size_t length) {
    KeySlot& target = keys_[slot];
    Cleanse(target.bytes, sizeof target.bytes);
    if (length > 0) {
        std::memcpy(target.bytes, key, length);
    }
    target.length = length;
}

const KeySlot* SecurityStore::Key(int32_t slot) const {
    if (slot < 0 || slot >= kKeySlotCount || keys_[slot].length == 0) {
        return nullptr;
    }
    return &keys_[slot];
}

}  // namespace softtoken
