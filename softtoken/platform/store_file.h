// The store's file as the operating system keeps it: made with the access rights it needs, and
// known by its identity whatever path reaches it. host.cpp is the POSIX version, host_win.cpp the
// Windows one.
#ifndef KEYRA_SOFTTOKEN_PLATFORM_STORE_FILE_H
#define KEYRA_SOFTTOKEN_PLATFORM_STORE_FILE_H

#include <string>

namespace softtoken {

// Creates the folders of the store's file `path` (UTF-8) that do not exist, and the file itself,
// empty, when it does not exist. POSIX: folders with mode 0700, the file with mode 0600 (SQLite
// gives its log files the mode of the database). Windows: both with the access rights they inherit
// from their folder. False when the file does not exist afterwards.
bool MakeStoreFile(const std::string& path);

// Describes the file that `path` names: `identity` names it whatever path reaches it (its device
// and inode; on Windows its volume and file index), `links` is its number of names (hard links).
// False when it cannot be examined, or is no regular file (a device, a pipe).
bool DescribeStoreFile(const std::string& path, std::string& identity, unsigned long& links);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PLATFORM_STORE_FILE_H
