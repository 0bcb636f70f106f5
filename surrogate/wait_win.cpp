// SPDX-License-Identifier: Apache-2.0
#include "surrogate/wait_win.h"

namespace surrogate {
namespace {

int CpusToRunOn() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<int>(info.dwNumberOfProcessors);
    }
    int count = 0;
    for (; process != 0; process &= process - 1) {
        ++count;
    }
    return count;
}

}  // namespace

std::chrono::nanoseconds SpinBudget(std::chrono::nanoseconds budget) {
    static const bool one_cpu = CpusToRunOn() <= 1;
    return one_cpu ? std::chrono::nanoseconds(0) : budget;
}

void Post(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t value,
          HANDLE event) {
    word.store(value, std::memory_order_seq_cst);
    if (asleep.exchange(0, std::memory_order_seq_cst) != 0) {
        SetEvent(event);
    }
}

Woken WaitChange(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t old,
                 std::chrono::nanoseconds spin, HANDLE event, HANDLE other, DWORD sleep_ms) {
    if (word.load(std::memory_order_acquire) != old) {
        return Woken::kChanged;
    }
    if (spin.count() > 0) {
        const auto end = std::chrono::steady_clock::now() + spin;
        do {
            for (int i = 0; i < 16; ++i) {
                if (word.load(std::memory_order_acquire) != old) {
                    return Woken::kChanged;
                }
                YieldProcessor();
            }
        } while (std::chrono::steady_clock::now() < end);
    }
    const HANDLE handles[] = {event, other};
    const DWORD count = other != nullptr ? 2 : 1;
    for (;;) {
        // Said before the last look: a poster that changes the word after it sees the flag and
        // sets the event.
        asleep.store(1, std::memory_order_seq_cst);
        if (word.load(std::memory_order_seq_cst) != old) {
            return Woken::kChanged;
        }
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, sleep_ms);
        if (word.load(std::memory_order_acquire) != old) {
            return Woken::kChanged;
        }
        if (woken == WAIT_OBJECT_0 + 1) {
            return Woken::kOther;
        }
        if (woken != WAIT_OBJECT_0) {
            return Woken::kTimeout;
        }
        // The event was left set by a post this side had already seen: sleep again.
    }
}

}  // namespace surrogate
