// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/location.h"

#include "softtoken/platform/settings.h"
#include "softtoken/store/store_choice.h"

namespace softtoken {

bool StorePath(std::string& path) {
    return ChosenStore(path) || Setting(kStoreVariable, path) || DefaultStorePath(path);
}

}  // namespace softtoken
