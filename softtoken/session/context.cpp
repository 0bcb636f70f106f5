// SPDX-License-Identifier: Apache-2.0
#include "softtoken/session/context.h"

#include <utility>

#include "softtoken/model/schema.h"

namespace softtoken {

int32_t Context::OpenDevice() {
    std::unique_ptr<Store> opened;
    const int32_t result = Store::Open(TokenSchema(), opened);
    if (result != kOk) {
        return result;
    }
    holds = HoldsOfStore(opened->identity());
    store = std::move(opened);
    return kOk;
}

void Context::CloseDevice() {
    if (device_open()) {
        fs.CloseFile(*holds);
        fs.ToRoot(*holds);
    }
    fs.read_cache.Clear();
    security.Revoke();
    store.reset();
    holds.reset();
}

}  // namespace softtoken
