#include "softtoken/store/store_choice.h"

#include <mutex>
#include <new>

#include "softtoken/store/token_errors.h"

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

}  // namespace softtoken

extern "C" {

KEYRA_SOFTTOKEN_EXTRA int32_t KeyraSoftTokenUseStore(const char* szPath) {
    if (szPath != nullptr && *szPath == '\0') {
        return softtoken::kErrInvalidParameter;
    }
    softtoken::Choice& choice = softtoken::TheChoice();
    try {
        std::lock_guard<std::mutex> lock(choice.mutex);
        choice.path = szPath != nullptr ? szPath : "";
        choice.chosen = szPath != nullptr;
    } catch (const std::bad_alloc&) {
        return softtoken::kErrOutOfMemory;
    }
    return softtoken::kOk;
}

}  // extern "C"
