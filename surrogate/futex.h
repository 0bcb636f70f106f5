// SPDX-License-Identifier: Apache-2.0
// Waiting for a word of a slot to change, shared by two processes: a spin of a given budget, then
// a sleep on the word (a futex), after saying so in a second word. The side that changes the word
// wakes the other only when it said it sleeps: a call answered within the spin costs no system
// call, one answered later one wake-up.
#ifndef KEYRA_SURROGATE_FUTEX_H
#define KEYRA_SURROGATE_FUTEX_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace surrogate {

// How long to spin on this machine for a budget of `budget`: none with one CPU to run on, where a
// spin only keeps the other side from running.
std::chrono::nanoseconds SpinBudget(std::chrono::nanoseconds budget);

// Sets `word` to `value` and wakes its sleeper, if `asleep` says there is one.
void Post(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t value);

// Waits until `word` differs from `old`: spins for `spin`, then sleeps for at most `sleep`. True
// when it differs, false when the sleep ended first (a check may follow, then another wait).
bool WaitChange(std::atomic<uint32_t>& word, std::atomic<uint32_t>& asleep, uint32_t old,
                std::chrono::nanoseconds spin, std::chrono::nanoseconds sleep);

// Wakes every sleeper on `word`, whatever `asleep` says.
void WakeAll(std::atomic<uint32_t>& word);

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_FUTEX_H
