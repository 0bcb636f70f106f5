// What the token takes from the operating system besides its cryptography (primitives.h): its
// settings, and the store's location and file (store.h). host.cpp is the POSIX version,
// host_win.cpp the Windows one.
#ifndef KEYRA_SOFTTOKEN_HOST_H
#define KEYRA_SOFTTOKEN_HOST_H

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

// Describes the file that `path` names: `identity` names it whatever path reaches it (its device
// and inode; on Windows its volume and file index), `links` is its number of names (hard links).
// False when it cannot be examined, or is no regular file (a device, a pipe).
bool DescribeStoreFile(const std::string& path, std::string& identity, unsigned long& links);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_HOST_H
