// SPDX-License-Identifier: Apache-2.0
// Where the store lives: the file chosen in the process (store_choice.h); without a choice, the
// file named by KEYRA_SOFTTOKEN_STORE; without that setting,
// "$XDG_DATA_HOME/keyra/softtoken.db", or "$HOME/.local/share/keyra/softtoken.db" when
// XDG_DATA_HOME is unset or empty; on Windows "%LOCALAPPDATA%\keyra\softtoken.db"
// (platform/settings.h). Folders that do not exist are created with mode 0700, the file with mode
// 0600 (on Windows both inherit their folder's access rights; platform/store_file.h).
#ifndef KEYRA_SOFTTOKEN_STORE_LOCATION_H
#define KEYRA_SOFTTOKEN_STORE_LOCATION_H

#include <string>

namespace softtoken {

// The setting that names the store.
constexpr const char* kStoreVariable = "KEYRA_SOFTTOKEN_STORE";

// The location of the store from the process's choice or the settings, in UTF-8; false when none
// can be made (no choice, no setting, and no HOME or, on Windows, no LOCALAPPDATA).
bool StorePath(std::string& path);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_LOCATION_H
