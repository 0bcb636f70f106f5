// SPDX-License-Identifier: Apache-2.0
// The store's choice by a program of this process (use_store.h).
#include "softtoken/entries/use_store.h"

#include <new>

#include "softtoken/store/store_choice.h"
#include "softtoken/store/token_errors.h"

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

}  // extern "C"
