// Which nodes of a store the contexts of this process hold: the open files and the current
// directories. A node held by another context is in use and cannot be deleted. Other processes'
// contexts are not seen here: they do not keep a node from being deleted, and a context whose node
// was deleted by another process finds it gone (kErrNotFound) on its next use. Node numbers are a
// store's own, so each store file has its holds (HoldsOfStore).
#ifndef KEYRA_SOFTTOKEN_NODE_HOLDS_H
#define KEYRA_SOFTTOKEN_NODE_HOLDS_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace softtoken {

class NodeHolds {
  public:
    // A context takes its hold before it looks the node up, and a deletion checks the holds and
    // commits with the holds locked (Lock), so that no context can come to hold a node whose
    // deletion is being committed: it either is seen holding it, or finds it deleted.
    void Hold(int64_t node) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[node];
    }

    void Release(int64_t node) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = counts_.find(node);
        if (found != counts_.end() && --found->second == 0) {
            counts_.erase(found);
        }
    }

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

    // The number of holds on `node`; with the lock held.
    int CountLocked(int64_t node) const {
        auto found = counts_.find(node);
        return found != counts_.end() ? found->second : 0;
    }

  private:
    std::mutex mutex_;
    std::map<int64_t, int> counts_;
};

// The holds on the nodes of the store file with `identity` (host.h), shared by the contexts of
// this process that have that store open, whatever path each reached it by; kept while any has.
// Throws std::bad_alloc.
std::shared_ptr<NodeHolds> HoldsOfStore(const std::string& identity);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_NODE_HOLDS_H
