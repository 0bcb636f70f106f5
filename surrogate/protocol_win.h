// SPDX-License-Identifier: Apache-2.0
// The channel between the stand-in and its host on Windows (protocol.h has what both systems
// share: the messages and the slots). Nothing of it has a name in the object namespace.
//
// The control block: an unnamed section, made by the stand-in with two unnamed auto-reset events
// and a handle to the stand-in's own process (to wait for its end and read its id, no more). The
// host inherits the four, handed to it through an explicit handle list, and only those; its command
// line names the section's handle (in hexadecimal), and the block names the others. The host writes
// one ReadyMessage into `to_client`, or one FailedMessage and exits, and sets `reply_event`. Each
// caller thread then writes an OpenSlotMessage into `to_host` and sets `request_event`, answered
// by a SlotMessage in `to_client` and `reply_event`: one message at a time. The end of the
// stand-in's process is the end of the client.
//
// A slot: one unnamed section per caller thread, with two unnamed auto-reset events: `request`
// (the host sleeps on it for a call) and `reply` (the client sleeps on it for the answer), each set
// only when its sleeper said it sleeps. The client makes them and duplicates them into the host,
// whose handles the OpenSlotMessage names; the host closes them with the slot. A call whose
// buffers need more than its slot has a slot of its own, as large as it needs, for that call.
//
// Handles cross between the 64-bit stand-in and the 32-bit host as 32-bit values: Windows keeps
// every handle value within 32 bits, sign-extended, for this.
#ifndef KEYRA_SURROGATE_PROTOCOL_WIN_H
#define KEYRA_SURROGATE_PROTOCOL_WIN_H

#include <windows.h>

#include <cstdint>

#include "surrogate/protocol.h"

namespace surrogate {

// The host's file name beside the stand-in, and the real library's beside the host when no
// setting names it: the maker's KYRADL20.dll, renamed as the tracer's real library is.
constexpr const wchar_t* kHostFileName = L"keyra-surrogate-host.exe";
constexpr const wchar_t* kDefaultLibraryName = L"KYRADL20-real.dll";

struct ControlBlock {
    uint32_t magic;
    uint32_t client_pid;
    uint32_t client;         // the stand-in's process, in the host, whose id is client_pid
    uint32_t request_event;  // in the host
    uint32_t reply_event;    // in the host
    uint32_t reserved;
    alignas(8) unsigned char to_host[64];
    alignas(8) unsigned char to_client[sizeof(FailedMessage)];
};

struct OpenSlotMessage {
    SlotMessage message;  // kOpenSlot, with the slot's size
    uint32_t section;     // in the host, as the events
    uint32_t request_event;
    uint32_t reply_event;
};

static_assert(sizeof(OpenSlotMessage) <= sizeof(ControlBlock{}.to_host), "the control block");
static_assert(sizeof(ReadyMessage) <= sizeof(ControlBlock{}.to_client) &&
                  sizeof(SlotMessage) <= sizeof(ControlBlock{}.to_client),
              "the control block");

inline HANDLE HandleOf(uint32_t value) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}
inline uint32_t ValueOf(HANDLE handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_PROTOCOL_WIN_H
