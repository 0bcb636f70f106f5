// SPDX-License-Identifier: Apache-2.0
// The store's transactions (store.h): the waiting for the store that bounds each, and their
// ending.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "softtoken/platform/settings.h"
#include "softtoken/store/store.h"

namespace softtoken {

int BusyTimeoutMs() {
    std::string setting;
    if (!Setting(kBusyTimeoutVariable, setting)) {
        return kDefaultBusyTimeoutMs;
    }
    long value = 0;
    for (const char digit : setting) {
        if (digit < '0' || digit > '9') {
            return kDefaultBusyTimeoutMs;
        }
        value = value * 10 + (digit - '0');
        if (value > kMostBusyTimeoutMs) {
            return kDefaultBusyTimeoutMs;
        }
    }
    return static_cast<int>(value);
}

int32_t Store::BeginAtOnce() {
    at_once_ = true;
    int32_t begun = kOk;
    try {
        Run("BEGIN IMMEDIATE");
    } catch (const StoreError& error) {
        begun = error.code;
    }
    at_once_ = false;
    return begun;
}

int Store::OnBusy(void* self, int count) {
    Store& store = *static_cast<Store*>(self);
    if (store.at_once_) {
        return 0;
    }
    const Clock::time_point now = Clock::now();
    if (!store.timed_ && count == 0) {
        store.deadline_ = now + store.timeout_;
    }
    if (now >= store.deadline_) {
        return 0;
    }
    const auto pause = std::chrono::microseconds(50 << std::min(count, 5));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, store.deadline_ - now));
    return 1;
}

void Store::Rollback() {
    // After some failures SQLite has rolled back already; then this does nothing.
    if (sqlite3_get_autocommit(db_) == 0) {
        try {
            Run("ROLLBACK");
        } catch (const StoreError&) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace softtoken
