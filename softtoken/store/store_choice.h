// SPDX-License-Identifier: Apache-2.0
// The store a program of this process has chosen (entries/use_store.h), which comes ahead of the
// settings (location.h). The choice is the process's, shared by every thread.
#ifndef KEYRA_SOFTTOKEN_STORE_CHOICE_H
#define KEYRA_SOFTTOKEN_STORE_CHOICE_H

#include <string>

namespace softtoken {

// The store chosen, in UTF-8; false when none is chosen.
bool ChosenStore(std::string& path);

// Chooses the store `path` (UTF-8, not empty) for every device opened from now on; null chooses
// none again. Throws std::bad_alloc, and then the choice is as it was.
void ChooseStore(const char* path);

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_STORE_CHOICE_H
