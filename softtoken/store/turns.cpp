// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/turns.h"

#include <algorithm>
#include <thread>

namespace softtoken {
namespace {

// The turn file's layout: the last ticket drawn and the ticket whose writer began last, as
// numbers; the lock that guards the drawing, and each ticket's lock, as bytes far past them. The
// writer of ticket t waits on wake-up word t (modulo their number), which the writer before
// changes when its turn ends (platform/lock_file.h).
constexpr uint64_t kLastTicket = 0;
constexpr uint64_t kServing = 8;
constexpr uint64_t kDrawLock = uint64_t{1} << 40;
constexpr uint64_t kTicketLocks = uint64_t{1} << 41;
// Beyond every ticket's byte: the claims of the store's files on the turn file's name, by the
// file's identity ("Moves" in store.h; LockFile::HoldAlone).
constexpr uint64_t kFileClaims = uint64_t{1} << 42;

// The longest a writer sleeps on its wake-up word before it looks at its turn again: how long a
// writer that died in its turn, and so woke nobody, may keep the next one waiting. The next one
// looks more often, to see the turn before it kept idle.
constexpr std::chrono::microseconds kLongestSleep(2000);
constexpr std::chrono::microseconds kNextSleep(200);

// A turn kept between changes (turns.h): at most so many changes, so long, and idle for
// so long before the next writer takes it over.
constexpr int kChangesPerTurn = 8;
constexpr std::chrono::microseconds kTurnLength(2000);
constexpr std::chrono::microseconds kIdleLimit(100);

// The shared numbers of the turn file (LockFile): the ticket whose writer began last (low 32
// bits), the ticket of a turn kept idle between changes (0: none) and since when (microseconds
// of the steady clock, low 32 bits).
constexpr unsigned kServingShared = 0;
constexpr unsigned kIdleTicket = 1;
constexpr unsigned kIdleSince = 2;

uint32_t Low(uint64_t ticket) {
    return static_cast<uint32_t>(ticket);
}

uint32_t MicrosecondsNow() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Without wake-up words (Windows), how long a writer pauses before it looks again whether its
// turn has come: not at all when it is next or the one after (it only yields the processor, since a
// sleep of the system's smallest grain already costs a good part of a commit, and the one after
// must be awake when its turn comes), longer the more writers are ahead of it.
std::chrono::microseconds TurnPause(uint64_t ahead) {
    return std::chrono::microseconds(ahead <= 1 ? 0 : std::min<uint64_t>((ahead - 1) * 100, 1000));
}

void Pause(std::chrono::microseconds pause) {
    if (pause.count() == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

bool WriterTurns::Open(const std::string& identity) {
    if (database_.empty()) {
        return true;
    }
    switch (file_.Open(database_ + "-turn")) {
        case LockFile::Opened::kOpen:
            open_ = true;
            return file_.HoldAlone(kFileClaims, identity);
        case LockFile::Opened::kUnavailable:
            return true;
        case LockFile::Opened::kRefused:
            break;
    }
    return false;
}

bool WriterTurns::NobodyInTurn() {
    uint64_t last = 0;
    uint64_t serving = 0;
    return open_ && file_.ReadNumber(kLastTicket, last) && file_.ReadNumber(kServing, serving) &&
           last == serving && (last == 0 || !file_.IsLocked(kTicketLocks + last));
}

uint64_t WriterTurns::Take(Clock::time_point deadline) {
    if (!open_) {
        return 0;
    }
    // Drawing takes a few system calls under its own lock.
    while (!file_.TryLock(kDrawLock, true)) {
        if (Clock::now() >= deadline) {
            return 0;
        }
        Pause(TurnPause(0));
    }
    uint64_t last = 0;
    uint64_t ticket = 0;
    if (file_.ReadNumber(kLastTicket, last) && file_.WriteNumber(kLastTicket, last + 1) &&
        file_.TryLock(kTicketLocks + last + 1, true)) {
        ticket = last + 1;
    }
    file_.Unlock(kDrawLock);
    if (ticket == 0) {
        return 0;
    }
    // The writer before holds its byte until its transaction has ended, or until it ends.
    const uint64_t before = kTicketLocks + ticket - 1;
    const unsigned word = static_cast<unsigned>(ticket % LockFile::kWakeWords);
    // The writers ahead only ever become fewer: once it is next, it stops counting them.
    uint64_t ahead = ticket;
    bool taken_over = false;
    for (;;) {
        const uint32_t seen = file_.Word(word);
        if (file_.TryLock(before, false) || Clock::now() >= deadline) {
            break;
        }
        // The writer before keeps its turn between its changes; kept idle for kIdleLimit, the
        // turn is this one's (of the two, whoever changes the number first has it).
        if (Low(ticket - 1) != 0 && file_.Shared(kIdleTicket) == Low(ticket - 1)) {
            const uint32_t idle = MicrosecondsNow() - file_.Shared(kIdleSince);
            if (idle >= kIdleLimit.count() &&
                file_.ExchangeShared(kIdleTicket, Low(ticket - 1), 0)) {
                taken_over = true;
                break;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (file_.CanWake()) {
            // The writer before wakes it when its turn ends; the bound is for one that died, or
            // for the next to see a turn kept idle.
            const bool next = file_.Shared(kServingShared) == Low(ticket - 1);
            file_.SleepWhile(word, seen, std::min(next ? kNextSleep : kLongestSleep, left));
            continue;
        }
        uint64_t serving = 0;
        if (ahead > 0 && file_.ReadNumber(kServing, serving)) {
            ahead = ticket > serving + 1 ? ticket - serving - 1 : 0;
        }
        Pause(std::min(TurnPause(ahead), left));
    }
    if (!taken_over) {
        file_.Unlock(before);
    }
    file_.WriteNumber(kServing, ticket);
    file_.SetShared(kServingShared, Low(ticket));
    changes_ = 0;
    began_ = Clock::now();
    return ticket;
}

void WriterTurns::End(uint64_t ticket) {
    if (ticket == 0) {
        return;
    }
    ++changes_;
    if (file_.CanWake() && changes_ < kChangesPerTurn && Clock::now() - began_ < kTurnLength) {
        held_ = ticket;
        file_.SetShared(kIdleSince, MicrosecondsNow());
        file_.SetShared(kIdleTicket, Low(ticket));
        return;
    }
    Release(ticket);
}

uint64_t WriterTurns::Kept() {
    const uint64_t ticket = held_;
    if (ticket == 0) {
        return 0;
    }
    held_ = 0;
    if (file_.ExchangeShared(kIdleTicket, Low(ticket), 0)) {
        return ticket;
    }
    Release(ticket);
    return 0;
}

void WriterTurns::Release(uint64_t ticket) {
    file_.Unlock(kTicketLocks + ticket);
    file_.Wake(static_cast<unsigned>((ticket + 1) % LockFile::kWakeWords));
}

void WriterTurns::Leave() {
    const uint64_t kept = Kept();
    if (kept != 0) {
        Release(kept);
    }
}

}  // namespace softtoken
