// SPDX-License-Identifier: Apache-2.0
// keyra-native-ls: 'keyra ls /' as a native program, the floor of the tool's start beside a bare
// JVM's (bench/keyra-start.sh). It makes the token library calls the tool's listing of the root
// makes, in the same order, on the store KEYRA_SOFTTOKEN_STORE names, and prints one line per
// entry in the tool's layout. As the tool, it first checks that the store is there: the software
// token would create a missing one. Exits with 1, after a message on standard error, when there is
// no store or a call fails.
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "token/numbers.h"
#include "token/records.h"
#include "token/result_codes.h"
#include "token/token_api.h"

namespace {

constexpr int32_t kMaxDepth = 16;

// Whether a call succeeded; a failure is reported with the entry's name and its code.
bool Ok(int32_t code, const char* entry) {
    if (code == 0) {
        return true;
    }
    std::fprintf(stderr, "keyra-native-ls: %s: 0x%" PRIx32 "\n", entry,
                 static_cast<uint32_t>(code));
    return false;
}

void PrintEntry(keyra::FileInfoRecord& info) {
    char id[16];
    std::snprintf(id, sizeof id, "#%" PRId32, keyra::GetRecordInt(info.lID));
    int32_t size = keyra::GetRecordInt(info.lFileSize);
    if ((info.chFileType & keyra::file_type::kDirectory) != 0) {
        std::printf("dir   %-11s %8" PRId32 " %s\n", id, size, size == 1 ? "entry" : "entries");
        return;
    }
    std::printf("file  %-11s %8" PRId32 " %-7s type 0x%02X\n", id, size,
                size == 1 ? "byte" : "bytes", info.chFileType);
}

// Lists the root of an open device: the current directory made the root and read back, then its
// entries by index until the token answers that there is none.
bool ListRoot(int32_t context) {
    if (!Ok(TokenChangeDir(context, keyra::change_dir::kToRoot, 0, nullptr), "TokenChangeDir")) {
        return false;
    }
    int32_t path[kMaxDepth];
    int32_t depth = 0;
    if (!Ok(TokenGetCurrentDir(context, keyra::plain::kMode, path, kMaxDepth, &depth),
            "TokenGetCurrentDir")) {
        return false;
    }
    for (int32_t index = 0;; index++) {
        keyra::FileInfoRecord info{};
        int32_t code = TokenDirectory(context, keyra::plain::kMode, index, info.bytes(),
                                      keyra::kFileInfoRecordSize);
        if (code == keyra::codes::kErrNotFound) {
            return true;
        }
        if (!Ok(code, "TokenDirectory")) {
            return false;
        }
        PrintEntry(info);
    }
}

}  // namespace

int main() {
    const char* store = std::getenv("KEYRA_SOFTTOKEN_STORE");
    if (store == nullptr || access(store, F_OK) != 0) {
        std::fprintf(stderr, "keyra-native-ls: no store at $KEYRA_SOFTTOKEN_STORE\n");
        return 1;
    }
    int32_t context = 0;
    if (!Ok(TokenCreateContext(&context, 0, 0), "TokenCreateContext")) {
        return 1;
    }
    bool listed = Ok(TokenOpenDevice(context, keyra::device::kFirst, 0), "TokenOpenDevice");
    if (listed) {
        listed = ListRoot(context);
        listed = Ok(TokenCloseDevice(context), "TokenCloseDevice") && listed;
    }
    listed = Ok(TokenDeleteContext(context), "TokenDeleteContext") && listed;
    return listed && std::fflush(stdout) == 0 ? 0 : 1;
}
