// SPDX-License-Identifier: Apache-2.0
// The store's choice by a program of this process, and where the store is (use_store.h).
#include "softtoken/entries/use_store.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "softtoken/model/schema.h"
#include "softtoken/store/header.h"
#include "softtoken/store/location.h"
#include "softtoken/store/store_choice.h"
#include "softtoken/store/token_errors.h"

namespace {

// The store the next TokenOpenDevice takes, in `path`: kOk, kErrNotFound when none can be named,
// or kErrOutOfMemory.
int32_t NextStore(std::string& path) {
    try {
        return softtoken::StorePath(path) ? softtoken::kOk : softtoken::kErrNotFound;
    } catch (const std::bad_alloc&) {
        return softtoken::kErrOutOfMemory;
    }
}

}  // namespace

extern "C" {

KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenUseStore(const char* szPath) {
    if (szPath != nullptr && *szPath == '\0') {
        return softtoken::kErrInvalidParameter;
    }
    try {
        softtoken::ChooseStore(szPath);
    } catch (const std::bad_alloc&) {
        return softtoken::kErrOutOfMemory;
    }
    return softtoken::kOk;
}

KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenStorePath(char* szPath, int32_t* pnSize) {
    if (pnSize == nullptr || *pnSize < 0 || (szPath == nullptr && *pnSize != 0)) {
        return softtoken::kErrInvalidParameter;
    }
    std::string path;
    const int32_t named = NextStore(path);
    if (named != softtoken::kOk) {
        return named;
    }
    if (path.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return softtoken::kErrOutOfMemory;
    }
    const int32_t size = static_cast<int32_t>(path.size()) + 1;
    const int32_t capacity = *pnSize;
    *pnSize = size;
    if (capacity < size) {
        return softtoken::kErrBufferTooSmall;
    }
    std::memcpy(szPath, path.c_str(), static_cast<size_t>(size));
    return softtoken::kOk;
}

KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenStoreVersion(int32_t* pnVersion, int32_t* pnNewest) {
    if (pnVersion == nullptr || pnNewest == nullptr) {
        return softtoken::kErrInvalidParameter;
    }
    const softtoken::Schema& schema = softtoken::TokenSchema();
    *pnNewest = static_cast<int32_t>(schema.version);
    std::string path;
    const int32_t named = NextStore(path);
    if (named != softtoken::kOk) {
        return named;
    }
    int64_t version = 0;
    if (!softtoken::StoreFileVersion(path, schema, version)) {
        return softtoken::kErrStoreFailure;
    }
    *pnVersion = static_cast<int32_t>(version);
    return softtoken::kOk;
}

}  // extern "C"
