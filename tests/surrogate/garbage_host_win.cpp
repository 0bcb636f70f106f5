// SPDX-License-Identifier: Apache-2.0
// A host that answers what no host answers, for the stand-in's checks on Windows.
// KEYRA_TEST_GARBAGE says where: "ready", a ready message of another protocol; "answer", a good
// start and then answers of calls that are not theirs.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "surrogate/protocol_win.h"

namespace {

using namespace surrogate;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    auto* control = static_cast<ControlBlock*>(
        MapViewOfFile(HandleOf(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16))),
                      FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(ControlBlock)));
    if (control == nullptr) {
        return 2;
    }
    const char* mode = std::getenv("KEYRA_TEST_GARBAGE");
    const bool bad_ready = mode != nullptr && std::string(mode) == "ready";
    const ReadyMessage ready{bad_ready ? kMagic + 1 : kMagic, kReady, 0xFFFFFFFF,
                             static_cast<int32_t>(GetCurrentProcessId())};
    std::memcpy(control->to_client, &ready, sizeof ready);
    SetEvent(HandleOf(control->reply_event));
    if (WaitForSingleObject(HandleOf(control->request_event), INFINITE) != WAIT_OBJECT_0) {
        return 1;
    }
    OpenSlotMessage message{};
    std::memcpy(&message, control->to_host, sizeof message);
    auto* head = static_cast<SlotHead*>(MapViewOfFile(
        HandleOf(message.section), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, message.message.size));
    const SlotMessage opened{kMagic, kSlotOpened, 0};
    std::memcpy(control->to_client, &opened, sizeof opened);
    SetEvent(HandleOf(control->reply_event));
    // Every call is answered as another entry's.
    for (uint32_t last = 0;;) {
        WaitForSingleObject(HandleOf(message.request_event), 1);
        const uint32_t now = head->request.load();
        if (now == last) {
            continue;
        }
        last = now;
        head->taken.store(now);
        head->answer = Answer{kMagic, head->call.entry + 1, kAnswered, 0};
        head->reply.store(now);
        SetEvent(HandleOf(message.reply_event));
    }
}
