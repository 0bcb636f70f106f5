// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/commit_mark.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace softtoken {
namespace {

// The log index's header: 48 bytes, kept twice at the start of the "-shm" file. A writer writes
// the second copy, then the first; a reader that reads the first, then the second, and finds them
// equal has read one header whole. Its byte 12 (isInit) is zero while the index is rebuilt. It is
// read in words of 8 bytes: the map begins on a page.
constexpr size_t kHeaderWords = 6;
constexpr size_t kInitByte = 12;
// The index is mapped in regions of this size; the header lies in the first.
constexpr int kIndexRegionBytes = 32768;

}  // namespace

const uint64_t* CommitIndex::Map(sqlite3* db) {
    tried_ = true;
#if defined(__linux__)
    sqlite3_file* file = nullptr;
    volatile void* region = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file != nullptr && file->pMethods != nullptr && file->pMethods->iVersion >= 2 &&
        file->pMethods->xShmMap != nullptr &&
        file->pMethods->xShmMap(file, 0, kIndexRegionBytes, 0, &region) == SQLITE_OK &&
        region != nullptr) {
        index_ = static_cast<const uint64_t*>(const_cast<void*>(region));
    }
    return index_;
#else
    (void)db;
    return nullptr;
#endif
}

bool CommitIndex::Read(sqlite3* db, CommitMark& mark) {
    const uint64_t* const index = Index(db);
    if (index == nullptr) {
        return false;
    }
    CommitMark second;
    for (size_t i = 0; i < kHeaderWords; ++i) {
        mark[i] = __atomic_load_n(&index[i], __ATOMIC_RELAXED);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < kHeaderWords; ++i) {
        second[i] = __atomic_load_n(&index[kHeaderWords + i], __ATOMIC_RELAXED);
    }
    unsigned char bytes[sizeof mark];
    std::memcpy(bytes, mark.data(), sizeof bytes);
    return bytes[kInitByte] != 0 && mark == second;
}

bool CommitIndex::Still(sqlite3* db, const CommitMark& kept) {
    const uint64_t* const index = Index(db);
    if (index == nullptr) {
        return false;
    }
    // Both copies equal to `kept` are one header read whole, and the one Read answered: its
    // isInit byte was set.
    uint64_t differ = 0;
#pragma GCC unroll 6
    for (size_t i = 0; i < kHeaderWords; ++i) {
        differ |= __atomic_load_n(&index[i], __ATOMIC_RELAXED) ^ kept[i];
    }
    std::atomic_thread_fence(std::memory_order_acquire);
#pragma GCC unroll 6
    for (size_t i = 0; i < kHeaderWords; ++i) {
        differ |= __atomic_load_n(&index[kHeaderWords + i], __ATOMIC_RELAXED) ^ kept[i];
    }
    return differ == 0;
}

}  // namespace softtoken
