// SPDX-License-Identifier: Apache-2.0
// The writers' turns: the order in which the writers of a store, in every process, begin their
// changes (Store::Write).
//
// Writers draw numbered tickets from a file beside the store ("-turn"), each holds a lock on its
// ticket's byte of that file while it waits and while it writes, and each waits until the byte of
// the ticket before its own is free, asleep until the writer before wakes it (Linux; on Windows it
// pauses and looks again): first come, first served, across threads and processes, with no lock
// of the process held across a commit. The locks belong to the open file and the system releases
// them however their holder ends, so a writer killed while it waits or writes keeps the next one
// waiting no longer; nor does any wait last past the entry's deadline. The order only saves
// waiting: SQLite's write lock still serialises the writers, whatever happens to the turns (a
// writer that could not take one just waits for that lock).
//
// A turn may hold a few changes of one connection (Linux): a writer that changes the store again
// and again keeps its turn between its changes, up to kChangesPerTurn changes or kTurnLength
// (turns.cpp), since every hand-over costs the store the time the next writer needs to wake and
// begin. One that does not come back at once loses it: the next writer takes the turn over once it
// has been kept idle for kIdleLimit.
#ifndef KEYRA_SOFTTOKEN_STORE_TURNS_H
#define KEYRA_SOFTTOKEN_STORE_TURNS_H

#include <chrono>
#include <cstdint>
#include <string>

#include "softtoken/platform/lock_file.h"

namespace softtoken {

// The turns of one connection's writers, through the turn file beside its database.
class WriterTurns {
  public:
    using Clock = std::chrono::steady_clock;

    // The turns of the store whose database file is `database` (empty: none, for a store that is
    // no file), used once they are opened (Open).
    explicit WriterTurns(std::string database) : database_(std::move(database)) {}
    WriterTurns(const WriterTurns&) = delete;
    WriterTurns& operator=(const WriterTurns&) = delete;

    // Opens the turn file, as the store is opened, and claims its name for the store's file
    // `identity` (platform/store_file.h), so that no other file's writers share it while this
    // connection lasts ("Moves" in store.h): false when the turn file is refused (the files of a
    // store, platform/store_file.h) or the claim is held for another file. Without a turn file
    // (one that cannot be made, or a store that is no file) the writers wait for SQLite's lock
    // alone.
    bool Open(const std::string& identity);

    // A writer's turn, from its arrival until its transaction has ended.
    class Turn {
      public:
        Turn(WriterTurns& turns, uint64_t ticket) : turns_(turns), ticket_(ticket) {}
        ~Turn() { turns_.End(ticket_); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        WriterTurns& turns_;
        uint64_t ticket_;
    };

    // A ticket drawn and its predecessor waited for, until `deadline` at most (0 when no ticket
    // could be drawn).
    uint64_t Take(Clock::time_point deadline);
    // The turn this connection kept after its last change, now taken up again; 0 when it kept
    // none, or another writer took it over meanwhile (which ends it).
    uint64_t Kept();
    // True when the turn file shows no ticket drawn since the last turn began, and that turn
    // over: no writer waits or writes in turn.
    bool NobodyInTurn();
    // Gives up a turn kept after the last change, as the connection closes.
    void Leave();

  private:
    // After a change in turn: keeps the turn for the next change, or gives it up.
    void End(uint64_t ticket);
    // Gives up the turn of `ticket`: frees its lock and wakes the writer after it.
    void Release(uint64_t ticket);

    std::string database_;
    // The file of the writers' turns, opened with the store.
    LockFile file_;
    bool open_ = false;
    // The turn kept between changes (0: none), and the changes made and the start of the turn.
    uint64_t held_ = 0;
    int changes_ = 0;
    Clock::time_point began_;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_TURNS_H
