// SPDX-License-Identifier: Apache-2.0
// The token's settings and the paths they make: what it reads from the environment. host.cpp is the
// POSIX version, host_win.cpp the Windows one.
#ifndef KEYRA_SOFTTOKEN_PLATFORM_SETTINGS_H
#define KEYRA_SOFTTOKEN_PLATFORM_SETTINGS_H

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

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PLATFORM_SETTINGS_H
