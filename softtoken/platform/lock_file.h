// SPDX-License-Identifier: Apache-2.0
// The lock file: byte-range locks and, on Linux, wake-up words and shared numbers in one file,
// through which the store's writers take their turns (store/turns.h). host.cpp is the POSIX
// version, host_win.cpp the Windows one.
#ifndef KEYRA_SOFTTOKEN_PLATFORM_LOCK_FILE_H
#define KEYRA_SOFTTOKEN_PLATFORM_LOCK_FILE_H

#include <chrono>
#include <cstdint>
#include <string>

#include "token/coding.h"

namespace softtoken {

// A file of byte-range locks that belong to the open file itself, not to the process: two opened
// in one process exclude each other like two in different processes, and the system releases them
// when their holder closes the file or ends, however it ends. The store's writers take their turns
// with them (store/turns.h). POSIX: open file description locks (F_OFD_SETLK); Windows: LockFileEx.
// A lock may lie beyond the end of the file; the file itself holds a few numbers only, and on
// Linux the wake-up words below.
class LockFile {
  public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Opened {
        kOpen,
        // It cannot be opened or made (a folder that may not be written).
        kUnavailable,
        // It is not a file the store may use (the files of a store, store_file.h), or the page of
        // the wake-up words cannot be given storage (a full file system).
        kRefused,
    };
    // Opens the file at `path` (UTF-8), creating it when it does not exist (POSIX: mode 0600, and
    // a symbolic link in its place is not followed; Windows: the access rights it inherits).
    Opened Open(const std::string& path);
    // Holds a shared lock on the byte of the region of kClaimSpan bytes at `region` that `key`
    // chooses (by its hash), and answers whether no lock is held on any other byte of the region
    // through another open file. Windows: always true (ClaimStore, store_file.h).
    static constexpr uint64_t kClaimSpan = uint64_t{1} << 40;
    bool HoldAlone(uint64_t region, const std::string& key);
    // Takes the lock on the byte at `offset`, exclusive or shared, without waiting: false when a
    // conflicting lock is held through another open file, or when locking fails.
    bool TryLock(uint64_t offset, bool exclusive);
    void Unlock(uint64_t offset);
    // True when a lock on the byte at `offset` is held through another open file (or the file
    // cannot be asked).
    bool IsLocked(uint64_t offset);
    // The 8-byte number at `offset` (0 where the file ends before it), and its replacement.
    bool ReadNumber(uint64_t offset, uint64_t& value);
    bool WriteNumber(uint64_t offset, uint64_t value);

    // Wake-up words: kWakeWords counters, shared by every process that opens the file, through
    // which one holder of a lock wakes another that waits for it to end, instead of letting it look
    // again and again (a busy waiter slows the one it waits for: on a virtual machine, enough to
    // cost a fifth of a commit's time). Linux keeps them in the file's first page, mapped shared,
    // and sleeps on them with futexes; Windows has none (CanWake is false), and its waiters pause.
    // A waiter reads a word, then looks at the lock it waits for, and only then sleeps while the
    // word is unchanged: a wake-up between the two is never lost, and a lock freed with no wake-up
    // (its holder killed) is seen when the sleep's bound has passed.
    static constexpr unsigned kWakeWords = 64;
    bool CanWake() const { return words_ != nullptr; }
    uint32_t Word(unsigned word) const;
    // Sleeps while word `word` holds `seen`, for at most `most`.
    void SleepWhile(unsigned word, uint32_t seen, std::chrono::microseconds most) const;
    // Changes word `word` and wakes whoever sleeps on it.
    void Wake(unsigned word) const;

    // Shared numbers: kSharedNumbers 32-bit numbers in the same map, next to the wake-up words
    // (so only where CanWake), that every process reads and changes in place without a system
    // call. Read as 0 without the map.
    static constexpr unsigned kSharedNumbers = 8;
    uint32_t Shared(unsigned number) const;
    void SetShared(unsigned number, uint32_t value) const;
    // Replaces number `number` with `value` if it holds `expected`; true when it did.
    bool ExchangeShared(unsigned number, uint32_t expected, uint32_t value) const;

  private:
    // The numbers' form in the file: 8 bytes, least significant first (token/coding.h).
    static void Encode(uint64_t value, unsigned char* bytes) { keyra::PutUint64(bytes, value); }
    static uint64_t Decode(const unsigned char* bytes) { return keyra::GetUint64(bytes); }

    // The file descriptor, or on Windows the handle; -1 while none is open.
    intptr_t file_ = -1;
    // The wake-up words in the shared map of the file, or null without one.
    uint32_t* words_ = nullptr;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PLATFORM_LOCK_FILE_H
