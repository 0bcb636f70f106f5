// SPDX-License-Identifier: Apache-2.0
// The host on Windows: a 32-bit process, started by the stand-in with the control block's section
// named on its command line (protocol_win.h), that loads the real token library and makes the
// calls posted in the slots, one thread for each slot.
//
// It loads the library that KEYRA_SURROGATE_LIBRARY names by its full path, and without that
// setting KYRADL20-real.dll beside itself, and finds its entries by ordinal, as the tracer does;
// then reports ready, or the reason it cannot, and exits. No error box and no crash report: the
// slots hold codes and keys while a call runs. When the client's process ends, the calls in
// flight are finished, the contexts the host made and the client did not delete are deleted, and
// the host exits; a job object of the client's ends it as a backstop.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "surrogate/protocol_win.h"
#include "surrogate/serve.h"
#include "surrogate/wait_win.h"
#include "tracer/text_win.h"

namespace surrogate {
namespace {

using tracer::FolderOf;
using tracer::ModulePath;
using tracer::SystemMessage;
using tracer::Utf8;
using tracer::Variable;

// How long a host thread spins for the next call after answering one.
constexpr std::chrono::microseconds kNextCallSpin(50);

void Say(const std::string& message) {
    std::fprintf(stderr, "keyra-surrogate-host: %s\n", message.c_str());
}

// Whether `path` names a file by its full path: a drive and a root, or a share.
bool IsFullPath(const std::wstring& path) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return (path.size() >= 3 && path[1] == L':' && separator(path[2])) ||
           (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

bool Load(Entries& entries, std::string& error) {
    std::wstring path = Variable(L"KEYRA_SURROGATE_LIBRARY");
    if (path.empty()) {
        path = FolderOf(ModulePath(nullptr)) + kDefaultLibraryName;
    } else if (!IsFullPath(path)) {
        // A bare name would be looked for along the search path, where the stand-in may be.
        error = std::string(kLibraryVariable) + "=" + Utf8(path) +
                " is not a full path: it names the token library by its full path";
        return false;
    }
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    // The library's own dependencies are looked for in its folder first.
    const HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        error =
            "cannot load the token library " + Utf8(path) + ": " + SystemMessage(GetLastError());
        return false;
    }
    for (std::size_t i = 0; i < tracer::kEntryCount; ++i) {
        const FARPROC entry = GetProcAddress(
            library, MAKEINTRESOURCEA(static_cast<WORD>(tracer::kEntries[i].ordinal)));
        entries.Found(i, reinterpret_cast<void*>(entry));
    }
    return true;
}

// One slot and its thread.
class Slot {
  public:
    Slot(const OpenSlotMessage& message, HANDLE client, const Entries& library, Contexts& contexts)
        : section_(HandleOf(message.section)),
          request_event_(HandleOf(message.request_event)),
          reply_event_(HandleOf(message.reply_event)),
          client_(client),
          library_(library),
          contexts_(contexts) {
        if (message.message.size >= kDataStart && message.message.size <= kMostSlotSize) {
            base_ = static_cast<uint8_t*>(MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0,
                                                        0, message.message.size));
        }
        size_ = base_ != nullptr ? message.message.size : 0;
    }
    ~Slot() {
        if (thread_.joinable()) {
            thread_.join();
        }
        Unmap();
        CloseHandle(section_);
        CloseHandle(request_event_);
        CloseHandle(reply_event_);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    bool mapped() const { return base_ != nullptr; }
    void Start() {
        thread_ = std::thread([this] { Serve(); });
    }
    bool done() const { return done_.load(); }

  private:
    SlotHead& head() { return *reinterpret_cast<SlotHead*>(base_); }

    void Unmap() {
        if (base_ != nullptr) {
            UnmapViewOfFile(base_);
            base_ = nullptr;
        }
    }

    void Serve() {
        // A new slot is all zeros: its calls are numbered from 1.
        uint32_t last = 0;
        for (;;) {
            SlotHead& control = head();
            if (WaitChange(control.request, control.host_asleep, last, SpinBudget(kNextCallSpin),
                           request_event_, client_, INFINITE) != Woken::kChanged) {
                // The client is gone (or the wait failed, which no time would end).
                done_.store(true);
                return;
            }
            last = control.request.load(std::memory_order_acquire);
            const Call call = control.call;
            if (call.entry == kCloseSlot) {
                Unmap();
                done_.store(true);
                return;
            }
            control.taken.store(last, std::memory_order_release);
            int32_t result = 0;
            const uint32_t status = MakeCall(call, base_, size_, library_, contexts_, result);
            control.answer = Answer{kMagic, call.entry, status, result};
            Post(control.reply, control.client_asleep, last, reply_event_);
        }
    }

    HANDLE section_;
    HANDLE request_event_;
    HANDLE reply_event_;
    HANDLE client_;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    const Entries& library_;
    Contexts& contexts_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The control block named on the command line, when it is the stand-in's: null, with `why`,
// when it is not.
ControlBlock* ControlOf(int argc, char** argv, std::string& why) {
    if (argc != 2) {
        why = "no control block on the command line";
        return nullptr;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(argv[1], &end, 16);
    if (end == argv[1] || *end != '\0') {
        why = "the command line names no handle";
        return nullptr;
    }
    auto* control = static_cast<ControlBlock*>(MapViewOfFile(HandleOf(static_cast<uint32_t>(value)),
                                                             FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                                             sizeof(ControlBlock)));
    if (control == nullptr) {
        why = "the handle on the command line is no section of the stand-in's";
        return nullptr;
    }
    if (control->magic != kMagic ||
        GetProcessId(HandleOf(control->client)) != control->client_pid) {
        UnmapViewOfFile(control);
        why = "the section on the command line is not the stand-in's control block";
        return nullptr;
    }
    return control;
}

template <typename Message>
void Answer(ControlBlock& control, const Message& message) {
    std::memcpy(control.to_client, &message, sizeof message);
    SetEvent(HandleOf(control.reply_event));
}

int Run(int argc, char** argv) {
    // The slots hold codes and keys: no error box waits on a crash, and no report is made of it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::string why;
    ControlBlock* const control = ControlOf(argc, argv, why);
    if (control == nullptr) {
        Say("not started by the token library's stand-in (" + why + ")");
        return 2;
    }
    const HANDLE client = HandleOf(control->client);
    const HANDLE request_event = HandleOf(control->request_event);

    Entries library;
    std::string error;
    if (!Load(library, error)) {
        FailedMessage failed{};
        failed.magic = kMagic;
        failed.type = kFailed;
        std::snprintf(failed.reason, sizeof failed.reason, "%s", error.c_str());
        Answer(*control, failed);
        return 1;
    }
    Answer(*control, ReadyMessage{kMagic, kReady, library.present(),
                                  static_cast<int32_t>(GetCurrentProcessId())});

    Contexts contexts;
    std::vector<std::unique_ptr<Slot>> slots;
    for (;;) {
        const HANDLE handles[] = {request_event, client};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
            break;
        }
        OpenSlotMessage message{};
        std::memcpy(&message, control->to_host, sizeof message);
        SlotMessage answer{kMagic, kSlotRefused, 0};
        if (message.message.magic == kMagic && message.message.type == kOpenSlot) {
            auto slot = std::make_unique<Slot>(message, client, library, contexts);
            if (slot->mapped()) {
                try {
                    slot->Start();
                    slots.push_back(std::move(slot));
                    answer.type = kSlotOpened;
                } catch (...) {
                    // No thread for it: refused.
                }
            }
        }
        // The slots whose client threads ended.
        for (auto it = slots.begin(); it != slots.end();) {
            it = (*it)->done() ? slots.erase(it) : it + 1;
        }
        Answer(*control, answer);
    }
    // The client is gone: the calls in flight finish, the threads end, the contexts go.
    slots.clear();
    contexts.DeleteAll(library);
    return 0;
}

}  // namespace
}  // namespace surrogate

int main(int argc, char** argv) {
    return surrogate::Run(argc, argv);
}
