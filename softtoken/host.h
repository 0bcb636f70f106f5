// What the token takes from the operating system besides its cryptography (primitives.h): its
// settings, and the store's location and file (store.h). host.cpp is the POSIX version,
// host_win.cpp the Windows one.
#ifndef KEYRA_SOFTTOKEN_HOST_H
#define KEYRA_SOFTTOKEN_HOST_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace softtoken {

// The value of the environment variable `name`; false when it is unset or empty. On Windows it is
// read as the system keeps it (UTF-16, so a program's SetEnvironmentVariableW counts) and given in
// UTF-8; elsewhere its bytes are given as they are.
bool Setting(const char* name, std::string& value);

// The store's location when no setting names it: "$XDG_DATA_HOME/keyra/softtoken.db", else
// "$HOME/.local/share/keyra/softtoken.db"; on Windows "%LOCALAPPDATA%\keyra\softtoken.db". False
// when the variable it needs is unset or empty.
bool DefaultStorePath(std::string& path);

// Creates the folders of the store's file `path` (UTF-8) that do not exist, and the file itself,
// empty, when it does not exist. POSIX: folders with mode 0700, the file with mode 0600 (SQLite
// gives its log files the mode of the database). Windows: both with the access rights they inherit
// from their folder. False when the file does not exist afterwards.
bool MakeStoreFile(const std::string& path);

// The files of a store: its own, SQLite's log files beside it ("-journal", "-wal", "-shm") and the
// token's "-turn". Each is the user's own and closed to others, or refused before anything is
// written to it or mapped, and before anything of it is read but the header of the store's file
// (which SQLite reads as it opens it): another local user who shares the folder and made one of
// them first would otherwise read the log (every file's contents, the code's verifier, the sealed
// master key) or stop every writer by truncating the map. POSIX: a regular file owned by the
// effective user, with no access for group or others. Windows has no owner and mode of this kind:
// there a file takes the access rights its folder passes on, and the store's default folder
// (%LOCALAPPDATA%) is the user's own.

// Describes the file that `path` names: `identity` names it whatever path reaches it (its device
// and inode; on Windows its volume and file index), `links` is its number of names (hard links).
// False when it cannot be examined, is no regular file (a device, a pipe), or is not the user's own
// and closed to others (above).
bool DescribeStoreFile(const std::string& path, std::string& identity, unsigned long& links);

// Makes SQLite keep the rule above for the log files of every claimed store (ClaimStore): from the
// first call on, SQLite's opens of such a file are refused (it answers that it cannot open it)
// unless the descriptor it is handed is a file the rule allows. POSIX: through the "open" system
// call of SQLite's POSIX file layer, whose name is set in `vfs`, to be opened with; Windows: `vfs`
// null (SQLite's default) and nothing else. False when it cannot be done; then no store may be
// opened.
bool GuardStoreLogs(const char*& vfs);

// A claim on the store's file `identity` (DescribeStoreFile) under `name`, the path SQLite opened
// it by and names its log files after. Two contexts that write one file through two names would
// keep a log each, and lose each other's changes; so while a claim lasts, the file cannot be
// claimed under another name, by this process or another (POSIX: each process holds a shared lock
// on the file itself, on a byte chosen by the name, and a name finds no lock on any other byte).
// Every context of the process on that file shares the claim, which lasts until the last of them
// has closed its connection: the claim holds a descriptor of the file, and closing one would drop
// every lock the process's connections hold on it. Null when the file is claimed under another
// name, or cannot be opened as the file `identity`. Windows keeps a file that SQLite holds open
// from being renamed or deleted: there it never refuses.
struct StoreClaim;
std::shared_ptr<StoreClaim> ClaimStore(const std::string& name, const std::string& identity);

// A file of byte-range locks that belong to the open file itself, not to the process: two opened
// in one process exclude each other like two in different processes, and the system releases them
// when their holder closes the file or ends, however it ends. The store's writers take their turns
// with them (store.cpp). POSIX: open file description locks (F_OFD_SETLK); Windows: LockFileEx.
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
        // It is not a file the store may use (above, the files of a store), or the page of the
        // wake-up words cannot be given storage (a full file system).
        kRefused,
    };
    // Opens the file at `path` (UTF-8), creating it when it does not exist (POSIX: mode 0600, and
    // a symbolic link in its place is not followed; Windows: the access rights it inherits).
    Opened Open(const std::string& path);
    // Holds a shared lock on the byte of the region of kClaimSpan bytes at `region` that `key`
    // chooses (by its hash), and answers whether no lock is held on any other byte of the region
    // through another open file. Windows: always true (ClaimStore).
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
    // The numbers' form in the file: 8 bytes, least significant first.
    static void Encode(uint64_t value, unsigned char* bytes) {
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }
    static uint64_t Decode(const unsigned char* bytes) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i) {
            value = value << 8 | bytes[i];
        }
        return value;
    }

    // The file descriptor, or on Windows the handle; -1 while none is open.
    intptr_t file_ = -1;
    // The wake-up words in the shared map of the file, or null without one.
    uint32_t* words_ = nullptr;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_HOST_H
