// SPDX-License-Identifier: Apache-2.0
// The channel between the stand-in (a 64-bit token library, standin.cpp, standin_win.cpp) and its
// host (a 32-bit process that loads the real token library, host.cpp, host_win.cpp). Every type
// here has the same layout in both: fixed-width fields only, checked below. Windows carries the
// same messages and slots over objects of its own (protocol_win.h).
//
// The socket (POSIX): a SOCK_SEQPACKET socket pair, made by the stand-in and handed to the host at
// spawn as descriptor kHostSocket. One message per send. The host sends one ReadyMessage, or one
// FailedMessage and exits. Each caller thread then sends an OpenSlot with the memfd of its slot
// (SCM_RIGHTS), answered by a SlotAnswer. A store chosen for the real library (a StoreMessage of
// type kChooseStore, its path after it) is answered by a StoreMessage of type kStoreChosen with the
// library's result. The end of the socket is the end of the client.
//
// A slot: one memfd (POSIX) or section (Windows) per caller thread, mapped by both, served by one
// host thread. Its first page holds the words that post a call and its answer, the call and the
// answer (SlotHead); the call's buffers follow from kDataStart. A call is posted by raising
// `request` to the call's number; the host raises `taken` to it before the token library is called
// and `reply` after. Each side spins a while for the word it waits for and then sleeps on it
// (futex.h, wait_win.h); a side that sleeps says so first, and only then does the other side pay
// for a wake-up.
#ifndef KEYRA_SURROGATE_PROTOCOL_H
#define KEYRA_SURROGATE_PROTOCOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tracer/entries.h"

namespace surrogate {

constexpr uint32_t kMagic = 0x4B53521A;

// The host's end of the socket pair, in the host.
constexpr int kHostSocket = 3;

// The settings (environment variables, read when the host starts).
constexpr const char* kLibraryVariable = "KEYRA_SURROGATE_LIBRARY";  // the real token library
constexpr const char* kHostVariable = "KEYRA_SURROGATE_HOST";        // the host program
constexpr const char* kHostName = "keyra-surrogate-host";            // its name beside the stand-in

// The entries that make and delete a context: the host counts the contexts it holds by them, and
// the stand-in gives each context a handle of its own.
constexpr int kCreateContext = tracer::IndexOf(11);
constexpr int kDeleteContext = tracer::IndexOf(15);
static_assert(kCreateContext >= 0 && kDeleteContext >= 0, "the context entries");

enum MessageType : uint32_t {
    kReady = 1,
    kFailed = 2,
    kOpenSlot = 3,
    kSlotOpened = 4,
    kSlotRefused = 5,
    kChooseStore = 6,
    kStoreChosen = 7,
    kAskStore = 8,
    kStoreTold = 9,
};

struct ReadyMessage {
    uint32_t magic;
    uint32_t type;             // kReady
    uint32_t entries_present;  // bit i: the library has kEntries[i]
    int32_t pid;
};

constexpr std::size_t kReasonSize = 480;
struct FailedMessage {
    uint32_t magic;
    uint32_t type;             // kFailed
    char reason[kReasonSize];  // NUL-terminated
};

struct SlotMessage {
    uint32_t magic;
    uint32_t type;  // kOpenSlot, kSlotOpened or kSlotRefused
    uint32_t size;  // kOpenSlot: the slot's size
};

// The software token's choice of store (softtoken/entries/use_store.h), passed on to the real
// library when it has that export: the request's path follows it, `length` bytes without a NUL, or
// kNoStore for none; the answer carries the library's result and no path.
struct StoreMessage {
    uint32_t magic;
    uint32_t type;  // kChooseStore or kStoreChosen
    int32_t result;
    uint32_t length;
};
constexpr uint32_t kNoStore = 0xFFFFFFFF;
// The longest path a choice carries: far beyond any the system opens, and one message.
constexpr uint32_t kMostStorePath = 64 * 1024;
constexpr const char* kStoreChoiceEntry = "KeyraSoftTokenUseStore";

// What the stand-in asks of the software token's store for its own exports of the same names: a
// StoreMessage of type kAskStore whose `length` is one of these, answered by one of type
// kStoreTold with the library's result and `length` bytes after it: the path (without its NUL),
// or the two versions (StoreVersions). A library without the export answers kErrNotSupported.
enum StoreQuestion : uint32_t {
    kStorePathAsked = 1,
    kStoreVersionAsked = 2,
};
struct StoreVersions {
    int32_t version;
    int32_t newest;
};
constexpr const char* kStorePathEntry = "KeyraSoftTokenStorePath";
constexpr const char* kStoreVersionEntry = "KeyraSoftTokenStoreVersion";

// The size a slot starts with, and keeps between calls. A call whose buffers need more grows it
// for that call only.
constexpr uint32_t kSlotSize = 256 * 1024;
// The most a slot may grow to: offsets are 32-bit, and the host's address space is 32-bit.
constexpr uint64_t kMostSlotSize = 1u << 30;

// What `entry` holds to end the slot: the host thread exits.
constexpr uint32_t kCloseSlot = 0xFFFFFFFF;

enum Status : uint32_t {
    kAnswered = 1,    // `result` is the library's answer
    kBadRequest = 2,  // the call did not describe a call the host can make
};

// The call: written by the client before `request`. An argument is an int or a pointer: for a
// pointer, `values` holds how many of its bytes cross, and where they are follows from the lengths
// (Placement, call_layout.h), so that the call fits the request's cache line.
struct Call {
    uint32_t entry;  // the index of kEntries, or kCloseSlot
    uint32_t size;   // the slot's size for this call
    uint32_t nulls;  // bit a: argument a is a null pointer
    uint32_t values[tracer::kMaxArgs];
};

// The answer: written by the host before `reply`.
struct Answer {
    uint32_t magic;
    uint32_t entry;
    uint32_t status;
    int32_t result;
};

// The slot's head. Each cache line is written by one side: the client's request with its call,
// the host's reply with its answer, and apart from those, where the client waits, the
// host's mark that it took the call, which the client reads only once the host has gone.
struct SlotHead {
    alignas(64) std::atomic<uint32_t> request;
    std::atomic<uint32_t> host_asleep;
    Call call;
    alignas(64) std::atomic<uint32_t> reply;
    std::atomic<uint32_t> client_asleep;
    Answer answer;
    alignas(64) std::atomic<uint32_t> taken;
};

// Where the call's buffers start. Its first bytes are zero: a pointer the library never reads,
// or a string it does not read, points there.
constexpr uint32_t kDataStart = 192;
constexpr uint32_t kZeroBytes = 16;
// Every buffer starts at a multiple of this.
constexpr uint32_t kAlign = 16;

static_assert(std::atomic<uint32_t>::is_always_lock_free, "futex words");
static_assert(sizeof(std::atomic<uint32_t>) == 4, "futex words");
static_assert(sizeof(Call) == 4 * (3 + tracer::kMaxArgs) && sizeof(Answer) == 16,
              "the call's layout");
static_assert(offsetof(SlotHead, call) == 8 && sizeof(Call) + 8 <= 64 &&
                  offsetof(SlotHead, reply) == 64 && offsetof(SlotHead, taken) == 128 &&
                  sizeof(SlotHead) <= kDataStart,
              "the slot head's layout: the request and its call in one line");
static_assert(sizeof(ReadyMessage) == 16 && sizeof(SlotMessage) == 12 && sizeof(StoreMessage) == 16,
              "the messages' layout");
static_assert(tracer::kEntryCount <= 32, "entries_present has a bit for each entry");

}  // namespace surrogate

#endif  // KEYRA_SURROGATE_PROTOCOL_H
