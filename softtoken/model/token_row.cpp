// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/token_row.h"

#include "softtoken/store/token_errors.h"

namespace softtoken {
namespace {

uint8_t TokenCondition(Store& store, const char* sql) {
    Statement query(store, sql);
    if (!query.Next()) {
        throw StoreError{kErrStoreFailure};
    }
    return ConditionIn(query, 0);
}

}  // namespace

uint8_t CreateCondition(Store& store) {
    return TokenCondition(store, "SELECT create_access FROM token");
}

uint8_t DeleteCondition(Store& store) {
    return TokenCondition(store, "SELECT delete_access FROM token");
}

int32_t ReadAccess(Store& store, AccessSettings& out) {
    return store.Read([&] {
        Statement row(store,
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
        Statement update(store,
                         "UPDATE token SET max_retries = ?1, retries_left = ?1, create_access = ?2,"
                         " delete_access = ?3 WHERE one = 1");
        update.Bind(1, max_retries).Bind(2, create_access).Bind(3, delete_access).Run();
        return kOk;
    });
}

int32_t ReadLabel(Store& store, uint8_t* label) {
    return store.Read([&] {
        Statement row(store, "SELECT label FROM token WHERE one = 1");
        if (!row.Next()) {
            throw StoreError{kErrStoreFailure};
        }
        row.CopyBlob(0, label, kLabelSize);
        return kOk;
    });
}

int32_t WriteLabel(Store& store, const uint8_t* label) {
    return store.Write([&] {
        Statement update(store, "UPDATE token SET label = ?1 WHERE one = 1");
        update.BindBlob(1, label, kLabelSize).Run();
        return kOk;
    });
}

}  // namespace softtoken
