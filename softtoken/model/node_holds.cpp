// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/node_holds.h"

namespace softtoken {

namespace {

// The holds of every store file open in this process, by identity.
struct KnownStores {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<NodeHolds>> stores;
};

}  // namespace

std::shared_ptr<NodeHolds> HoldsOfStore(const std::string& identity) {
    // Never destroyed: threads may still open or close a device while exit() runs the destructors
    // of statics.
    static KnownStores* const known_stores = new KnownStores();
    std::mutex& mutex = known_stores->mutex;
    auto& stores = known_stores->stores;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto store = stores.begin(); store != stores.end();) {
        store = store->second.expired() ? stores.erase(store) : std::next(store);
    }
    std::weak_ptr<NodeHolds>& known = stores[identity];
    std::shared_ptr<NodeHolds> holds = known.lock();
    if (holds == nullptr) {
        holds = std::make_shared<NodeHolds>();
        known = holds;
    }
    return holds;
}

}  // namespace softtoken
