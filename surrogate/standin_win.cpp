// SPDX-License-Identifier: Apache-2.0
// The stand-in on Windows (standin.h), over the channel of protocol_win.h.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "surrogate/protocol_win.h"
#include "surrogate/slot_call.h"
#include "surrogate/standin.h"
#include "surrogate/wait_win.h"
#include "token/result_codes.h"
#include "tracer/text_win.h"

namespace surrogate {
namespace {

using tracer::FolderOf;
using tracer::ModulePath;
using tracer::SystemMessage;
using tracer::Utf8;
using tracer::Variable;

namespace codes = keyra::codes;

// A caller asleep on its answer looks at the host's flag this often; the host's end wakes it at
// once.
constexpr DWORD kLookMs = 100;
// How long a host may take to load the library and report ready, or to open a slot.
constexpr DWORD kReadyWaitMs = 20000;

void Warn(const std::string& message) {
    std::fprintf(stderr, "keyra surrogate: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string Code(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

// A handle, closed with its owner.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

// A view of a section, unmapped with its owner.
class View {
  public:
    View() = default;
    ~View() { Reset(); }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    uint8_t* get() const { return base_; }
    bool Map(HANDLE section, std::size_t size) {
        Reset();
        base_ = static_cast<uint8_t*>(
            MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
        return base_ != nullptr;
    }
    void Reset() {
        if (base_ != nullptr) {
            UnmapViewOfFile(base_);
            base_ = nullptr;
        }
    }

  private:
    uint8_t* base_ = nullptr;
};

// An unnamed section of `size` bytes, closed to other processes but the ones it is handed to.
HANDLE NewSection(uint64_t size) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                              static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
}

HANDLE NewEvent() {
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

// `handle` duplicated into `process`: its value there, or 0.
uint32_t DuplicateInto(HANDLE process, HANDLE handle) {
    HANDLE theirs = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), handle, process, &theirs, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        return 0;
    }
    return ValueOf(theirs);
}

// Closes a handle of ours that was duplicated into `process`.
void CloseIn(HANDLE process, uint32_t value) {
    if (value != 0) {
        DuplicateHandle(process, HandleOf(value), nullptr, nullptr, 0, FALSE,
                        DUPLICATE_CLOSE_SOURCE);
    }
}

// One host process.
struct Host {
    Handle process;
    Handle control_section;
    View control_view;
    Handle request_event;  // the host's control messages
    Handle reply_event;    // its answers
    uint32_t present = 0;
    // Set when the host's process has ended, and when it was killed for answering what no host
    // answers.
    std::atomic<bool> dead{false};
    std::mutex control_lock;

    ControlBlock& control() { return *reinterpret_cast<ControlBlock*>(control_view.get()); }

    bool Gone() {
        if (dead.load()) {
            return true;
        }
        if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
            dead.store(true);
            return true;
        }
        return false;
    }
    void Kill() {
        TerminateProcess(process.get(), 1);
        dead.store(true);
    }
    // Waits for the host's answer in the control block: false when it ended, or was silent.
    bool AwaitAnswer(DWORD timeout_ms) {
        const HANDLE handles[] = {reply_event.get(), process.get()};
        return WaitForMultipleObjects(2, handles, FALSE, timeout_ms) == WAIT_OBJECT_0;
    }
};

// A caller thread's slot, for one host.
struct Slot {
    std::shared_ptr<Host> host;
    Handle section;
    Handle request_event;
    Handle reply_event;
    View view;
    std::size_t size = 0;
    uint32_t number = 0;  // the last call posted

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
        if (view.get() != nullptr && !host->dead.load()) {
            head().call.entry = kCloseSlot;
            Post(head().request, head().host_asleep, number + 1, request_event.get());
        }
    }
    uint8_t* base() { return view.get(); }
    SlotHead& head() { return *reinterpret_cast<SlotHead*>(view.get()); }
};

enum class Outcome { kDone, kNotTaken, kLost };

// The host program: the setting, or the one beside the stand-in.
std::wstring HostPath() {
    std::wstring named = Variable(L"KEYRA_SURROGATE_HOST");
    if (!named.empty()) {
        return named;
    }
    HMODULE own = nullptr;
    const std::wstring path = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                 reinterpret_cast<LPCWSTR>(&HostPath), &own) != 0
                                  ? ModulePath(own)
                                  : L"";
    return path.empty() ? std::wstring(kHostFileName) : FolderOf(path) + kHostFileName;
}

// The job every host of this process runs in: it ends them when the process ends, however it
// ends, as a backstop to the host's own watch of its client. Null when the system gives none.
HANDLE HostsJob() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made != nullptr && SetInformationJobObject(made, JobObjectExtendedLimitInformation,
                                                       &limits, sizeof limits) == 0) {
            CloseHandle(made);
            made = nullptr;
        }
        return made;
    }();
    return job;
}

// An inheritable copy of `handle` for one spawn, closed after it.
class ForTheHost {
  public:
    ForTheHost(HANDLE handle, DWORD access) {
        const DWORD options = access == 0 ? DUPLICATE_SAME_ACCESS : 0;
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy_, access, TRUE,
                        options);
    }
    ~ForTheHost() {
        if (copy_ != nullptr) {
            CloseHandle(copy_);
        }
    }
    ForTheHost(const ForTheHost&) = delete;
    ForTheHost& operator=(const ForTheHost&) = delete;
    HANDLE get() const { return copy_; }

  private:
    HANDLE copy_ = nullptr;
};

// Starts the host at `path` with the handles of `host`'s control block; its process handle, or
// null with `error`.
HANDLE SpawnHost(const std::wstring& path, Host& host, std::string& error) {
    const ForTheHost section(host.control_section.get(), 0);
    const ForTheHost request(host.request_event.get(), 0);
    const ForTheHost reply(host.reply_event.get(), 0);
    const ForTheHost client(GetCurrentProcess(), SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (section.get() == nullptr || request.get() == nullptr || reply.get() == nullptr ||
        client.get() == nullptr) {
        error = "cannot hand the surrogate host its channel: " + SystemMessage(GetLastError());
        return nullptr;
    }
    ControlBlock& control = host.control();
    control.client_pid = GetCurrentProcessId();
    control.client = ValueOf(client.get());
    control.request_event = ValueOf(request.get());
    control.reply_event = ValueOf(reply.get());
    control.magic = kMagic;

    // Only these four cross: the handle list names them, and nothing else of ours is inherited.
    HANDLE inherited[] = {section.get(), request.get(), reply.get(), client.get()};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_bytes(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &list_size) == 0) {
        error = "cannot hand the surrogate host its channel: " + SystemMessage(GetLastError());
        return nullptr;
    }
    struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() { DeleteProcThreadAttributeList(list); }
    } list_end{list};
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr) == 0) {
        error = "cannot hand the surrogate host its channel: " + SystemMessage(GetLastError());
        return nullptr;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    std::wstring value;
    for (uint32_t rest = ValueOf(section.get()); value.empty() || rest != 0; rest >>= 4) {
        value.insert(value.begin(), L"0123456789abcdef"[rest & 15]);
    }
    std::wstring command_line = L"\"" + path + L"\" " + value;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that it never runs outside it.
    if (CreateProcessW(path.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       nullptr, &startup.StartupInfo, &started) == 0) {
        error =
            "cannot start the surrogate host " + Utf8(path) + ": " + SystemMessage(GetLastError());
        return nullptr;
    }
    const HANDLE job = HostsJob();
    if (job != nullptr) {
        AssignProcessToJobObject(job, started.hProcess);
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return started.hProcess;
}

class Client {
  public:
    static Client& Get() {
        // Made once and never destroyed: entries may be called while the process ends.
        static Client* const client = new Client();
        return *client;
    }

    int32_t Call(std::size_t index, const Argument* args);

  private:
    Client() = default;

    Slot* SlotOfThisThread(int32_t& answer);
    std::shared_ptr<Host> CurrentHost();
    std::shared_ptr<Host> Start(std::string& error);
    std::unique_ptr<Slot> OpenSlot(const std::shared_ptr<Host>& host, uint64_t size,
                                   int32_t& answer);
    Outcome Make(Slot& slot, std::size_t index, const Argument* args, int32_t context,
                 int32_t& result);
    Outcome MakeIn(Slot& slot, std::size_t index, const Argument* args, int32_t context,
                   const CallLayout& layout, int32_t& result);
    int32_t Translated(std::size_t index, const Argument* args, const std::shared_ptr<Host>& host,
                       int32_t result);

    // lock_ guards the host and the failure.
    std::mutex lock_;
    std::shared_ptr<Host> host_;
    bool failed_ = false;
    bool told_missing_ = false;

    Handles<Host> contexts_;
};

// The calling thread's slot, in fiber-local storage, whose callback releases it when the thread
// ends. (Not a thread_local: a DLL's thread-local storage may be freed before its destructors
// run.) The stand-in is never unloaded, so that the callback's code stays.
class ThreadSlot {
  public:
    static Slot* get() { return static_cast<Slot*>(FlsGetValue(Index())); }
    static void Reset(std::unique_ptr<Slot> slot = nullptr) {
        delete get();
        if (FlsSetValue(Index(), slot.get()) != 0) {
            slot.release();
        }
    }

  private:
    static void WINAPI Release(void* slot) { delete static_cast<Slot*>(slot); }
    static DWORD Index() {
        static const DWORD index = [] {
            HMODULE own = nullptr;
            GetModuleHandleExW(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                reinterpret_cast<LPCWSTR>(&Release), &own);
            return FlsAlloc(&Release);
        }();
        return index;
    }
};

std::shared_ptr<Host> Client::Start(std::string& error) {
    const std::wstring path = HostPath();
    auto host = std::make_shared<Host>();
    host->control_section.Reset(NewSection(sizeof(ControlBlock)));
    host->request_event.Reset(NewEvent());
    host->reply_event.Reset(NewEvent());
    if (!host->control_section || !host->request_event || !host->reply_event ||
        !host->control_view.Map(host->control_section.get(), sizeof(ControlBlock))) {
        error = "cannot make the surrogate host's channel: " + SystemMessage(GetLastError());
        return nullptr;
    }
    host->process.Reset(SpawnHost(path, *host, error));
    if (!host->process) {
        return nullptr;
    }
    if (!host->AwaitAnswer(kReadyWaitMs)) {
        DWORD status = STILL_ACTIVE;
        GetExitCodeProcess(host->process.get(), &status);
        error = status != STILL_ACTIVE
                    ? "the surrogate host " + Utf8(path) + " ended before it was ready (status " +
                          std::to_string(status) + ")"
                    : "the surrogate host " + Utf8(path) + " was not ready within " +
                          std::to_string(kReadyWaitMs / 1000) + " s";
        host->Kill();
        return nullptr;
    }
    FailedMessage message{};
    std::memcpy(&message, host->control().to_client, sizeof message);
    ReadyMessage ready{};
    std::memcpy(&ready, &message, sizeof ready);
    if (ready.magic == kMagic && ready.type == kReady &&
        static_cast<DWORD>(ready.pid) == GetProcessId(host->process.get())) {
        host->present = ready.entries_present;
        return host;
    }
    if (message.magic == kMagic && message.type == kFailed) {
        message.reason[kReasonSize - 1] = '\0';
        error = "the surrogate host " + Utf8(path) + " cannot serve: " + message.reason;
    } else {
        error = "the surrogate host " + Utf8(path) + " answered what no surrogate host answers";
    }
    host->Kill();
    return nullptr;
}

std::shared_ptr<Host> Client::CurrentHost() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (failed_) {
        return nullptr;
    }
    if (host_ && !host_->Gone()) {
        return host_;
    }
    std::string error;
    host_ = Start(error);
    if (!host_) {
        failed_ = true;
        Warn(error + "; every entry answers " + Code(codes::kErrNotSupported));
        return nullptr;
    }
    std::string missing;
    for (std::size_t i = 0; i < tracer::kEntryCount; ++i) {
        if ((host_->present & (1u << i)) == 0) {
            missing += missing.empty() ? " " : ", ";
            missing += tracer::kEntries[i].name +
                       (" (" + std::to_string(tracer::kEntries[i].ordinal) + ")");
        }
    }
    if (!missing.empty() && !told_missing_) {
        told_missing_ = true;
        Warn("the token library lacks" + missing + "; they answer " +
             Code(codes::kErrNotSupported));
    }
    return host_;
}

std::unique_ptr<Slot> Client::OpenSlot(const std::shared_ptr<Host>& host, uint64_t size,
                                       int32_t& answer) {
    answer = codes::kErrOutOfMemory;
    auto slot = std::make_unique<Slot>();
    slot->host = host;
    slot->section.Reset(NewSection(size));
    slot->request_event.Reset(NewEvent());
    slot->reply_event.Reset(NewEvent());
    if (!slot->section || !slot->request_event || !slot->reply_event ||
        !slot->view.Map(slot->section.get(), static_cast<std::size_t>(size))) {
        return nullptr;
    }
    slot->size = static_cast<std::size_t>(size);
    const HANDLE process = host->process.get();
    OpenSlotMessage message{{kMagic, kOpenSlot, static_cast<uint32_t>(size)},
                            DuplicateInto(process, slot->section.get()),
                            DuplicateInto(process, slot->request_event.get()),
                            DuplicateInto(process, slot->reply_event.get())};
    bool answered = false;
    SlotMessage reply{};
    if (message.section != 0 && message.request_event != 0 && message.reply_event != 0) {
        const std::lock_guard<std::mutex> hold(host->control_lock);
        std::memcpy(host->control().to_host, &message, sizeof message);
        SetEvent(host->request_event.get());
        answered = host->AwaitAnswer(kReadyWaitMs);
        std::memcpy(&reply, host->control().to_client, sizeof reply);
    }
    if (answered && reply.magic == kMagic && reply.type == kSlotOpened) {
        return slot;
    }
    if (answered && reply.magic == kMagic && reply.type == kSlotRefused) {
        // The host closed its copies.
        return nullptr;
    }
    if (!answered && !host->Gone()) {
        for (const uint32_t value : {message.section, message.request_event, message.reply_event}) {
            CloseIn(process, value);
        }
    }
    // Gone, silent, or garbage: this host serves no more.
    host->Kill();
    answer = codes::kErrSurrogateLost;
    return nullptr;
}

Slot* Client::SlotOfThisThread(int32_t& answer) {
    Slot* slot = ThreadSlot::get();
    if (slot != nullptr && !slot->host->dead.load()) {
        return slot;
    }
    ThreadSlot::Reset();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<Host> host = CurrentHost();
        if (!host) {
            answer = codes::kErrNotSupported;
            return nullptr;
        }
        ThreadSlot::Reset(OpenSlot(host, kSlotSize, answer));
        if (ThreadSlot::get() != nullptr) {
            return ThreadSlot::get();
        }
        if (answer != codes::kErrSurrogateLost) {
            return nullptr;
        }
    }
    return nullptr;
}

Outcome Client::Make(Slot& slot, std::size_t index, const Argument* args, int32_t context,
                     int32_t& result) {
    const CallLayout layout = LayOut(tracer::kEntries[index], args);
    if (layout.size > kMostSlotSize) {
        result = codes::kErrOutOfMemory;
        return Outcome::kDone;
    }
    if (layout.size <= slot.size) {
        return MakeIn(slot, index, args, context, layout, result);
    }
    // A section can not grow: a slot of its own, as large as the call needs, for this call.
    int32_t answer = codes::kErrOutOfMemory;
    const std::unique_ptr<Slot> large =
        OpenSlot(slot.host, (layout.size + 0xFFFF) & ~uint64_t{0xFFFF}, answer);
    if (!large) {
        if (answer == codes::kErrSurrogateLost) {
            return Outcome::kNotTaken;
        }
        result = answer;
        return Outcome::kDone;
    }
    return MakeIn(*large, index, args, context, layout, result);
}

Outcome Client::MakeIn(Slot& slot, std::size_t index, const Argument* args, int32_t context,
                       const CallLayout& layout, int32_t& result) {
    WriteCall(slot.base(), static_cast<uint32_t>(slot.size), index, args, context, layout);
    SlotHead& control = slot.head();
    const uint32_t before = slot.number;
    const uint32_t number = before + 1;
    const auto finish = [&](Outcome outcome) {
        Wipe(slot.base(), layout);
        return outcome;
    };
    if (control.reply.load(std::memory_order_acquire) != before) {
        slot.host->Kill();
        return finish(Outcome::kLost);
    }
    slot.number = number;
    Post(control.request, control.host_asleep, number, slot.request_event.get());

    std::chrono::nanoseconds spin = SpinBudget(IsSlow(index) ? std::chrono::nanoseconds(0)
                                                             : std::chrono::nanoseconds(kFastSpin));
    for (;;) {
        const Woken woken = WaitChange(control.reply, control.client_asleep, before, spin,
                                       slot.reply_event.get(), slot.host->process.get(), kLookMs);
        if (woken == Woken::kChanged) {
            break;
        }
        spin = std::chrono::nanoseconds(0);
        if (slot.host->Gone() && control.reply.load(std::memory_order_acquire) == before) {
            const bool taken = control.taken.load(std::memory_order_acquire) == number;
            return finish(taken ? Outcome::kLost : Outcome::kNotTaken);
        }
    }
    const uint32_t reply = control.reply.load(std::memory_order_acquire);
    if (!ReadAnswer(slot.base(), reply, number, index, args, layout, result)) {
        slot.host->Kill();
        return finish(Outcome::kLost);
    }
    return finish(Outcome::kDone);
}

// The answer of a call the host made: a context it made gets a handle of ours; one it deleted
// loses its handle.
int32_t Client::Translated(std::size_t index, const Argument* args,
                           const std::shared_ptr<Host>& host, int32_t result) {
    if (result != codes::kOk) {
        return result;
    }
    if (static_cast<int>(index) == kDeleteContext) {
        contexts_.Forget(args[0].number);
    } else if (static_cast<int>(index) == kCreateContext && args[0].pointer != nullptr) {
        int32_t theirs = 0;
        std::memcpy(&theirs, args[0].pointer, sizeof theirs);
        const int32_t ours = contexts_.Issue(host, theirs);
        if (ours == 0) {
            // Every handle was issued once: the host's context goes again.
            const Argument handle{theirs, nullptr};
            int32_t ignored = 0;
            Slot* slot = ThreadSlot::get();
            if (slot != nullptr) {
                Make(*slot, static_cast<std::size_t>(kDeleteContext), &handle, theirs, ignored);
            }
            return codes::kErrTooManyContexts;
        }
        std::memcpy(args[0].pointer, &ours, sizeof ours);
    }
    return result;
}

int32_t Client::Call(std::size_t index, const Argument* args) {
    const int context_argument = ContextArgument(index);
    Handles<Host>::Mapped mapped{};
    if (context_argument >= 0) {
        if (!contexts_.Find(args[context_argument].number, mapped)) {
            return codes::kErrInvalidHandle;
        }
        // The flag only: a look at the host's process would cost every call a system call. A
        // host that ended unseen is found by the call itself.
        if (mapped.host->dead.load()) {
            if (static_cast<int>(index) != kDeleteContext) {
                return codes::kErrSurrogateLost;
            }
            // Gone with its host: deleting it forgets the handle.
            contexts_.Forget(args[context_argument].number);
            return codes::kOk;
        }
    }
    for (int attempt = 0;; ++attempt) {
        int32_t answer = codes::kErrNotSupported;
        Slot* slot = SlotOfThisThread(answer);
        if (slot == nullptr) {
            return answer;
        }
        if (context_argument >= 0 && slot->host != mapped.host) {
            return codes::kErrSurrogateLost;
        }
        if ((slot->host->present & (1u << index)) == 0) {
            return codes::kErrNotSupported;
        }
        int32_t result = 0;
        switch (Make(*slot, index, args, mapped.theirs, result)) {
            case Outcome::kDone:
                return Translated(index, args, slot->host, result);
            case Outcome::kNotTaken:
                // Never reached the library: a new host makes it, unless a context ties the call
                // to this one.
                if (context_argument < 0 && attempt < 2) {
                    continue;
                }
                return codes::kErrSurrogateLost;
            case Outcome::kLost:
                return codes::kErrSurrogateLost;
        }
    }
}

}  // namespace

int32_t Forward(std::size_t index, const Argument* args) {
    return Client::Get().Call(index, args);
}

}  // namespace surrogate
