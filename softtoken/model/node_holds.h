// SPDX-License-Identifier: Apache-2.0
// Which nodes of a store the contexts of this process hold: the open files and the current
// directories. A node held by another context is in use and cannot be deleted. Other processes'
// contexts are not seen here: they do not keep a node from being deleted, and a context whose node
// was deleted by another process finds it gone (kErrNotFound) on its next use. Node numbers are a
// store's own, so each store file has its holds (HoldsOfStore).
#ifndef KEYRA_SOFTTOKEN_MODEL_NODE_HOLDS_H
#define KEYRA_SOFTTOKEN_MODEL_NODE_HOLDS_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace softtoken {

class NodeHolds {
  public:
    // The number of deletions of this process that have ended so far.
    uint64_t DeletionsEnded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deletions_ended_;
    }

    // A context takes its hold on a node, and a deletion marks the node as being deleted when it
    // checks the holds and clears the mark once its transaction has ended (Deletion), so that no
    // context can come to hold a node whose deletion is being committed: a hold on a marked node
    // waits until the deletion has committed or rolled back, and the node is then found deleted,
    // or there. The lock itself is held for a few instructions only, never across a commit.
    //
    // HoldSince takes a hold on a node found in a transaction that began after DeletionsEnded()
    // answered `before`. True when that finding still stands: no deletion of this process has
    // ended since, and none was under way on the node. Otherwise the node must be looked up again
    // (deletions of other processes are found on the node's next use anyway).
    bool HoldSince(int64_t node, uint64_t before) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool waited = false;
        while (deleting_.count(node) != 0) {
            waited = true;
            deleted_.wait(lock);
        }
        ++counts_[node];
        return !waited && deletions_ended_ == before;
    }

    void Release(int64_t node) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = counts_.find(node);
        if (found != counts_.end() && --found->second == 0) {
            counts_.erase(found);
        }
    }

    // One deletion's mark on its node, from Mark until the end of its scope, which follows the end
    // of the deletion's transaction.
    class Deletion {
      public:
        explicit Deletion(NodeHolds& holds) : holds_(holds) {}
        ~Deletion() {
            if (node_ != 0) {
                holds_.Unmark(node_);
            }
        }
        Deletion(const Deletion&) = delete;
        Deletion& operator=(const Deletion&) = delete;

        // Marks `node` when it has at most `allowed` holds (the deleting session's own); false,
        // and no mark, when it has more.
        bool Mark(int64_t node, int allowed) {
            if (!holds_.MarkIfHeldAtMost(node, allowed)) {
                return false;
            }
            node_ = node;
            return true;
        }

      private:
        NodeHolds& holds_;
        int64_t node_ = 0;
    };

  private:
    bool MarkIfHeldAtMost(int64_t node, int allowed) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = counts_.find(node);
        if ((found != counts_.end() ? found->second : 0) > allowed) {
            return false;
        }
        deleting_.insert(node);
        return true;
    }

    void Unmark(int64_t node) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = deleting_.find(node);
            if (found != deleting_.end()) {
                deleting_.erase(found);
            }
            ++deletions_ended_;
        }
        deleted_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable deleted_;
    std::map<int64_t, int> counts_;
    uint64_t deletions_ended_ = 0;
    // A node may be marked by two deletions, one ending as the next begins.
    std::multiset<int64_t> deleting_;
};

// The holds on the nodes of the store file with `identity` (Store::identity), shared by the
// contexts of this process that have that store open, whatever path each reached it by; kept while
// any has. Throws std::bad_alloc.
std::shared_ptr<NodeHolds> HoldsOfStore(const std::string& identity);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_MODEL_NODE_HOLDS_H
