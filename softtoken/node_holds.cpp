#include "softtoken/node_holds.h"

namespace softtoken {

std::shared_ptr<NodeHolds> HoldsOfStore(const std::string& identity) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<NodeHolds>> stores;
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
