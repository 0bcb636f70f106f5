// SPDX-License-Identifier: Apache-2.0
// The store's file as the operating system keeps it: made with the access rights it needs, and
// known by its identity whatever path reaches it. host.cpp is the POSIX version, host_win.cpp the
// Windows one.
#ifndef KEYRA_SOFTTOKEN_PLATFORM_STORE_FILE_H
#define KEYRA_SOFTTOKEN_PLATFORM_STORE_FILE_H

#include <cstddef>
#include <memory>
#include <string>

namespace softtoken {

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

// Reads up to `size` bytes from the start of the store's file `path` into `out`, `got` of them
// (fewer when the file is shorter): the header, which tells what the file holds without SQLite
// opening it. False when the file cannot be opened or read, or is not the user's own and closed
// to others (above). Nothing is written, and no file beside it is opened.
bool ReadStoreFileStart(const std::string& path, unsigned char* out, size_t size, size_t& got);

// The "open" system call through which SQLite's POSIX file layer opens every file, in the form
// that layer lets a program replace.
using OpenCall = int (*)(const char*, int, int);

// The name of the SQLite file layer whose "open" GuardLogOpens wraps ("unix"), which a store is
// then opened with; null on Windows, where SQLite's default layer is used and nothing is wrapped
// (the files of a store, above).
const char* GuardedFileLayer();

// An "open" around `own`, SQLite's own, that keeps the rule above for the log files of every
// claimed store (ClaimStore): an open of such a file is refused (-1, EACCES: SQLite answers that
// it cannot open it) unless the descriptor `own` hands over is a file the rule allows; every other
// open is `own`'s. Given once, before any store is opened (store/store.cpp); never on Windows.
OpenCall GuardLogOpens(OpenCall own);

// The "unlink" system call of the same file layer, and an "unlink" around `own` that keeps the
// rule too: SQLite removes a log file it takes for a stale one (a new store's), and a claimed
// store's log file that is not the user's own and closed to others is not removed (-1, EACCES:
// SQLite then answers that it cannot, and the store is not opened), even where the process could
// remove it. Given with GuardLogOpens; never on Windows.
using UnlinkCall = int (*)(const char*);
UnlinkCall GuardLogUnlinks(UnlinkCall own);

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

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PLATFORM_STORE_FILE_H
