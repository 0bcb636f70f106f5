// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/commit_mark.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace softtoken {
namespace {

// The log index's header: 48 bytes, kept twice at the start of the "-shm" file. A writer writes
// the second copy, then the first; a reader that reads the first, then the second, and finds them
// equal has read one header whole. Its byte 12 (isInit) is zero while the index is rebuilt.
constexpr size_t kHeaderWords = 12;
constexpr size_t kInitByte = 12;
// The index is mapped in regions of this size; the header lies in the first.
constexpr int kIndexRegionBytes = 32768;

}  // namespace

bool CommitIndex::Read(sqlite3* db, CommitMark& mark) {
#if defined(__linux__)
    if (!tried_) {
        tried_ = true;
        sqlite3_file* file = nullptr;
        volatile void* region = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            file != nullptr && file->pMethods != nullptr && file->pMethods->iVersion >= 2 &&
            file->pMethods->xShmMap != nullptr &&
            file->pMethods->xShmMap(file, 0, kIndexRegionBytes, 0, &region) == SQLITE_OK &&
            region != nullptr) {
            index_ = static_cast<const uint32_t*>(const_cast<void*>(region));
        }
    }
    if (index_ == nullptr) {
        return false;
    }
    CommitMark second;
    for (size_t i = 0; i < kHeaderWords; ++i) {
        mark[i] = __atomic_load_n(&index_[i], __ATOMIC_RELAXED);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < kHeaderWords; ++i) {
        second[i] = __atomic_load_n(&index_[kHeaderWords + i], __ATOMIC_RELAXED);
    }
    unsigned char bytes[sizeof mark];
    std::memcpy(bytes, mark.data(), sizeof bytes);
    return bytes[kInitByte] != 0 && mark == second;
#else
    (void)db;
    (void)mark;
    return false;
#endif
}

}  // namespace softtoken
