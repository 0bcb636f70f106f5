// SPDX-License-Identifier: Apache-2.0
// Waiting for a word of a slot to change on Windows, shared by two processes: a spin of a given
// budget, then a sleep on an unnamed event of the slot, after saying so in a second word. The side
// that changes the word sets the event only when the other said it sleeps: a call answered within
// the spin costs no system call, one answered later one wake-up. (A wait on the address itself
// does not cross processes.)
#ifndef KEYRA_SURROGATE_WAIT_WIN_H
#define KEYRA_SURROGATE_WAIT_WIN_H

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace surrogate {

// How long to spin on this machine for a budget of `budget`: none with one CPU to run on, where a
// spin only keeps the other side from running.
std::chrono::nanoseconds SpinBudget(std::chrono::nanoseconds budget);

// Sets `word` to `value` and sets `event`, if `asleep` says the other side sleeps on it.
void Post(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t value, HANDLE event);

enum class Woken {
    kChanged,  // the word differs
    kOther,    // `other` was signalled first (the other side's process ended)
    kTimeout,  // the sleep ended first
};

// Waits until `word` differs from `old`: spins for `spin`, then sleeps on `event` (and `other`,
// when not null) for at most `sleep_ms`.
Woken WaitChange(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t old,
                 std::chrono::nanoseconds spin, HANDLE event, HANDLE other, DWORD sleep_ms);

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_WAIT_WIN_H
