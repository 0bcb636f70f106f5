// SPDX-License-Identifier: Apache-2.0
#include "softtoken/store/store_choice.h"

#include <mutex>

namespace softtoken {
namespace {

// The choice, shared by every thread of the process.
struct Choice {
    std::mutex mutex;
    bool chosen = false;
    std::string path;
};

Choice& TheChoice() {
    static Choice choice;
    return choice;
}

}  // namespace

bool ChosenStore(std::string& path) {
    Choice& choice = TheChoice();
    std::lock_guard<std::mutex> lock(choice.mutex);
    if (!choice.chosen) {
        return false;
    }
    path = choice.path;
    return true;
}

void ChooseStore(const char* path) {
    Choice& choice = TheChoice();
    std::lock_guard<std::mutex> lock(choice.mutex);
    choice.path = path != nullptr ? path : "";
    choice.chosen = path != nullptr;
}

}  // namespace softtoken
