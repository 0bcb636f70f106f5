// Which nodes of the store the contexts of this process hold: the open files and the current
// directories. A node held by another context is in use and cannot be deleted. Other processes'
// contexts are not seen here: they do not keep a node from being deleted, and a context whose node
// was deleted by another process finds it gone (kErrNotFound) on its next use.
#ifndef KEYRA_SOFTTOKEN_NODE_HOLDS_H
#define KEYRA_SOFTTOKEN_NODE_HOLDS_H

#include <cstdint>
#include <map>
#include <mutex>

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

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_NODE_HOLDS_H
