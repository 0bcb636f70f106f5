// SPDX-License-Identifier: Apache-2.0
#include "surrogate/futex.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace surrogate {
namespace {

// The word's address as the system takes it. Not FUTEX_PRIVATE_FLAG: the word is shared with the
// other process.
uint32_t* Address(std::atomic<uint32_t>& word) {
    return reinterpret_cast<uint32_t*>(&word);
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int CpusToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    }
    return CPU_COUNT(&set);
}

}  // namespace

std::chrono::nanoseconds SpinBudget(std::chrono::nanoseconds budget) {
    static const bool one_cpu = CpusToRunOn() <= 1;
    return one_cpu ? std::chrono::nanoseconds(0) : budget;
}

void Post(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t value) {
    word.store(value, std::memory_order_seq_cst);
    if (asleep.exchange(0, std::memory_order_seq_cst) != 0) {
        syscall(SYS_futex, Address(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }
}

bool WaitChange(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t old,
                std::chrono::nanoseconds spin, std::chrono::nanoseconds sleep) {
    if (word.load(std::memory_order_acquire) != old) {
        return true;
    }
    if (spin.count() > 0) {
        const auto end = std::chrono::steady_clock::now() + spin;
        do {
            for (int i = 0; i < 16; ++i) {
                if (word.load(std::memory_order_acquire) != old) {
                    return true;
                }
                Relax();
            }
        } while (std::chrono::steady_clock::now() < end);
    }
    // Said before the last look: a poster that changes the word after it sees the flag and wakes.
    asleep.store(1, std::memory_order_seq_cst);
    if (word.load(std::memory_order_seq_cst) != old) {
        return true;
    }
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(sleep.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(sleep.count() % 1000000000);
    syscall(SYS_futex, Address(word), FUTEX_WAIT, old, &timeout, nullptr, 0);
    return word.load(std::memory_order_acquire) != old;
}

void WakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, Address(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace surrogate
