// SPDX-License-Identifier: Apache-2.0
#include "surrogate/standin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "surrogate/futex.h"
#include "surrogate/protocol.h"
#include "surrogate/slot_call.h"
#include "token/result_codes.h"

extern char** environ;

namespace surrogate {
namespace {

namespace codes = keyra::codes;

// What keyrajni.TokenLibrary looks for in a token library's file to tell the stand-in, which has
// the software token's export too, from the library behind it.
[[gnu::used]] const char kStandInMark[] = "keyra-surrogate-stand-in;";

// A caller asleep on its answer looks at the host this often.
constexpr auto kLook = std::chrono::milliseconds(100);
// How long a host may take to load the library and report ready, or to open a slot.
constexpr int kReadyWaitMs = 20000;
void Warn(const std::string& message) {
    std::fprintf(stderr, "keyra surrogate: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string Code(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

// One host process.
struct Host {
    uint64_t generation = 0;
    pid_t pid = -1;
    int socket = -1;  // our end of the pair
    uint32_t present = 0;
    // Set when the host's process has ended (its parent's wait saw it), when it was killed for
    // answering what no host answers, and in a forked child, where it is not this process's.
    std::atomic<bool> dead{false};
    std::mutex socket_lock;

    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() {
        if (socket >= 0) {
            close(socket);
        }
    }
    // Whether the host is gone, by the flag or by its end of the socket.
    bool Gone() {
        if (dead.load()) {
            return true;
        }
        pollfd look{socket, 0, 0};
        if (poll(&look, 1, 0) == 1 && (look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            dead.store(true);
            return true;
        }
        return false;
    }
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
        }
        dead.store(true);
    }
};

// A caller thread's slot, for one host.
struct Slot {
    std::shared_ptr<Host> host;
    uint64_t epoch = 0;
    int fd = -1;
    uint8_t* base = nullptr;
    std::size_t size = 0;
    uint32_t number = 0;  // the last call posted

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
    SlotHead& head() { return *reinterpret_cast<SlotHead*>(base); }
};

enum class Outcome { kDone, kNotTaken, kLost };

class Client {
  public:
    static Client& Get() {
        // Made once and never destroyed: entries may be called while the process ends.
        static Client* const client = new Client();
        return *client;
    }

    int32_t Call(std::size_t index, const Argument* args);
    int32_t ChooseStore(const char* path);
    int32_t AskStore(uint32_t question, std::vector<uint8_t>& told);
    template <typename Exchanged>
    int32_t WithCurrentHost(Exchanged exchange);

    uint64_t epoch() const { return epoch_.load(std::memory_order_relaxed); }
    void Unregister(Slot* slot) {
        const std::lock_guard<std::mutex> hold(lock_);
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            if (*it == slot) {
                slots_.erase(it);
                break;
            }
        }
    }

    void BeforeFork() {
        lock_.lock();
        spawn_lock_.lock();
        contexts_.lock().lock();
    }
    void AfterForkInParent() {
        contexts_.lock().unlock();
        spawn_lock_.unlock();
        lock_.unlock();
    }
    // The child shares nothing of the parent's channel: no host, no slot, no descriptor of them;
    // the slots' mappings did not cross the fork (MADV_DONTFORK).
    void AfterForkInChild() {
        epoch_.fetch_add(1);
        if (host_) {
            host_->dead.store(true);
            if (host_->socket >= 0) {
                close(host_->socket);
                host_->socket = -1;
            }
            host_.reset();
        }
        for (Slot* slot : slots_) {
            if (slot->fd >= 0) {
                close(slot->fd);
                slot->fd = -1;
            }
            slot->base = nullptr;
        }
        slots_.clear();
        spawner_running_ = false;
        job_ = Job{};
        contexts_.lock().unlock();
        spawn_lock_.unlock();
        lock_.unlock();
    }

  private:
    struct Job {
        bool pending = false;
        bool finished = false;
        std::string path;
        int socket = -1;
        std::shared_ptr<Host> host;
        pid_t pid = -1;
        std::string error;
    };

    Client() {
        pthread_atfork([] { Get().BeforeFork(); }, [] { Get().AfterForkInParent(); },
                       [] { Get().AfterForkInChild(); });
    }

    Slot* SlotOfThisThread(int32_t& answer);
    std::shared_ptr<Host> CurrentHost();
    std::shared_ptr<Host> CurrentHostHeld();
    std::shared_ptr<Host> Start(std::string& error);
    pid_t Spawn(const std::string& path, int socket, const std::shared_ptr<Host>& host,
                std::string& error);
    void Spawner();
    std::unique_ptr<Slot> OpenSlot(const std::shared_ptr<Host>& host, int32_t& answer);
    Outcome Make(Slot& slot, std::size_t index, const Argument* args, int32_t context,
                 int32_t& result);
    int32_t Translated(std::size_t index, const Argument* args, const std::shared_ptr<Host>& host,
                       int32_t result);

    // lock_ guards the host, the failure, the slots and the store; spawn_lock_ the spawner's job.
    std::mutex lock_;
    std::shared_ptr<Host> host_;
    // The store the program chose, which every host gets before its first call.
    std::optional<std::string> store_;
    uint64_t generations_ = 0;
    bool failed_ = false;
    bool told_missing_ = false;
    std::vector<Slot*> slots_;

    Handles<Host> contexts_;

    std::mutex spawn_lock_;
    std::condition_variable spawn_changed_;
    bool spawner_running_ = false;
    Job job_;

    std::atomic<uint64_t> epoch_{0};

    friend struct Slot;
};

thread_local std::unique_ptr<Slot> t_slot;

Slot::~Slot() {
    Client& client = Client::Get();
    if (epoch != client.epoch()) {
        // A forked child's copy: its descriptor is closed and its mapping was not copied.
        return;
    }
    if (base != nullptr) {
        if (!host->dead.load()) {
            head().call.entry = kCloseSlot;
            Post(head().request, head().host_asleep, number + 1);
        }
        munmap(base, size);
    }
    if (fd >= 0) {
        close(fd);
    }
    client.Unregister(this);
}

bool Resize(Slot& slot, std::size_t size) {
    if (size > slot.size && ftruncate(slot.fd, static_cast<off_t>(size)) != 0) {
        return false;
    }
    void* base = mremap(slot.base, slot.size, size, MREMAP_MAYMOVE);
    if (base == MAP_FAILED) {
        if (size > slot.size) {
            ftruncate(slot.fd, static_cast<off_t>(slot.size));
        }
        return false;
    }
    madvise(base, size, MADV_DONTFORK);
    slot.base = static_cast<uint8_t*>(base);
    if (size < slot.size) {
        ftruncate(slot.fd, static_cast<off_t>(size));
    }
    slot.size = size;
    return true;
}

// Sends `message` with descriptor `fd`.
bool SendWithDescriptor(int socket, const SlotMessage& message, int fd) {
    iovec part{const_cast<SlotMessage*>(&message), sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    return sendmsg(socket, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

// Receives one message of at most `size` bytes within `timeout_ms`: its length, 0 at the socket's
// end, -1 on a failure or when the time ran out.
ssize_t ReceiveWithin(int socket, void* message, std::size_t size, int timeout_ms) {
    pollfd wait{socket, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) {
        return -1;
    }
    ssize_t got;
    do {
        got = recv(socket, message, size, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Sends `parts` to `host` as one message and takes its answer into `reply`, at most `size` bytes,
// within the ready wait: the bytes taken, or -1 when the message could not be sent.
ssize_t Exchange(Host& host, iovec* parts, std::size_t count, void* reply, std::size_t size) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        length += parts[i].iov_len;
    }
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = count;
    const std::lock_guard<std::mutex> hold(host.socket_lock);
    if (sendmsg(host.socket, &header, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
        return -1;
    }
    return ReceiveWithin(host.socket, reply, size, kReadyWaitMs);
}

// The outcome of an exchange whose answer (`got` bytes) was not what the host answers: kNotTaken
// when the host ended first (a store message changes nothing twice, so another host may take
// it), else kLost; either way the host is ended.
Outcome Unanswered(Host& host, ssize_t got) {
    const bool gone = got <= 0 && host.Gone();
    host.Kill();
    return gone ? Outcome::kNotTaken : Outcome::kLost;
}

// Passes the store `choice` on to `host`: kDone with the library's result, or as Unanswered.
Outcome SendStore(Host& host, const std::optional<std::string>& choice, int32_t& result) {
    StoreMessage request{kMagic, kChooseStore, 0,
                         choice ? static_cast<uint32_t>(choice->size()) : kNoStore};
    iovec parts[2] = {
        {&request, sizeof request},
        {choice ? const_cast<char*>(choice->data()) : nullptr, choice ? choice->size() : 0}};
    StoreMessage answer{};
    const ssize_t got = Exchange(host, parts, 2, &answer, sizeof answer);
    if (got == static_cast<ssize_t>(sizeof answer) && answer.magic == kMagic &&
        answer.type == kStoreChosen) {
        result = answer.result;
        return Outcome::kDone;
    }
    return Unanswered(host, got);
}

// Asks `host` `question` of the store (protocol.h): kDone with the library's result and what it
// told, or as Unanswered.
Outcome AskStoreOf(Host& host, uint32_t question, int32_t& result, std::vector<uint8_t>& told) {
    StoreMessage request{kMagic, kAskStore, 0, question};
    iovec part{&request, sizeof request};
    std::vector<uint8_t> reply(sizeof(StoreMessage) + kMostStorePath);
    const ssize_t got = Exchange(host, &part, 1, reply.data(), reply.size());
    StoreMessage answer{};
    if (got >= static_cast<ssize_t>(sizeof answer)) {
        std::memcpy(&answer, reply.data(), sizeof answer);
    }
    const bool sized = question == kStoreVersionAsked ? answer.length == sizeof(StoreVersions)
                                                      : answer.length <= kMostStorePath;
    if (got >= static_cast<ssize_t>(sizeof answer) && answer.magic == kMagic &&
        answer.type == kStoreTold && sized &&
        static_cast<std::size_t>(got) == sizeof answer + answer.length) {
        result = answer.result;
        told.assign(reply.begin() + sizeof answer, reply.begin() + got);
        return Outcome::kDone;
    }
    return Unanswered(host, got);
}

// The host program: the setting, or the one beside the stand-in (found by the stand-in's own
// file, as the loader found it).
std::string HostPath() {
    const char* named = std::getenv(kHostVariable);
    if (named != nullptr && *named != '\0') {
        return named;
    }
    Dl_info own{};
    if (dladdr(reinterpret_cast<void*>(&HostPath), &own) == 0 || own.dli_fname == nullptr) {
        return kHostName;
    }
    char* full = realpath(own.dli_fname, nullptr);
    std::string path = full != nullptr ? full : own.dli_fname;
    std::free(full);
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
           kHostName;
}

pid_t SpawnHost(const std::string& path, int socket, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The host's end becomes its descriptor kHostSocket; every other descriptor of ours is
    // close-on-exec (and the host closes what another part of the process left open).
    posix_spawn_file_actions_adddup2(&actions, socket, kHostSocket);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        error = "cannot start the surrogate host " + path + ": " + std::strerror(failure);
        return -1;
    }
    return pid;
}

// The spawner: one thread per process, which starts each host and waits for its end. The host's
// death signal follows the thread that started it, so that thread lives as long as the process.
void Client::Spawner() {
    for (;;) {
        std::shared_ptr<Host> host;
        pid_t pid = -1;
        {
            std::unique_lock<std::mutex> hold(spawn_lock_);
            spawn_changed_.wait(hold, [this] { return job_.pending; });
            job_.pending = false;
            job_.pid = SpawnHost(job_.path, job_.socket, job_.error);
            pid = job_.pid;
            host = std::move(job_.host);
            job_.finished = true;
        }
        spawn_changed_.notify_all();
        if (pid > 0) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            host->dead.store(true);
        }
    }
}

pid_t Client::Spawn(const std::string& path, int socket, const std::shared_ptr<Host>& host,
                    std::string& error) {
    std::unique_lock<std::mutex> hold(spawn_lock_);
    if (!spawner_running_) {
        try {
            std::thread([this] { Spawner(); }).detach();
        } catch (...) {
            error = "no thread to start the surrogate host";
            return -1;
        }
        spawner_running_ = true;
    }
    job_ = Job{};
    job_.pending = true;
    job_.path = path;
    job_.socket = socket;
    job_.host = host;
    spawn_changed_.notify_all();
    spawn_changed_.wait(hold, [this] { return job_.finished; });
    error = job_.error;
    return job_.pid;
}

std::shared_ptr<Host> Client::Start(std::string& error) {
    const std::string path = HostPath();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("cannot make the surrogate host's socket: ") + std::strerror(errno);
        return nullptr;
    }
    if (pair[1] == kHostSocket) {
        // Moved, so that the spawn's dup2 is a real one and clears close-on-exec.
        const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, kHostSocket + 1);
        close(pair[1]);
        pair[1] = moved;
    }
    auto host = std::make_shared<Host>();
    host->generation = ++generations_;
    host->socket = pair[0];
    const pid_t pid = pair[1] >= 0 ? Spawn(path, pair[1], host, error) : -1;
    if (pair[1] >= 0) {
        close(pair[1]);
    }
    if (pid < 0) {
        if (error.empty()) {
            error = "cannot make the surrogate host's socket";
        }
        return nullptr;
    }
    host->pid = pid;

    FailedMessage message{};
    const ssize_t got = ReceiveWithin(host->socket, &message, sizeof message, kReadyWaitMs);
    ReadyMessage ready{};
    if (got == static_cast<ssize_t>(sizeof ready)) {
        std::memcpy(&ready, &message, sizeof ready);
    }
    if (got == static_cast<ssize_t>(sizeof ready) && ready.magic == kMagic &&
        ready.type == kReady && ready.pid == pid) {
        host->present = ready.entries_present;
        // The program's store before any call: a new host never opens the store of the settings
        // in place of the chosen one.
        int32_t result = codes::kOk;
        if (!store_ ||
            (SendStore(*host, store_, result) == Outcome::kDone && result == codes::kOk)) {
            return host;
        }
        error = "the surrogate host " + path + " did not take the store chosen before (" +
                Code(result) + ")";
        host->Kill();
        return nullptr;
    }
    if (got == static_cast<ssize_t>(sizeof message) && message.magic == kMagic &&
        message.type == kFailed) {
        message.reason[kReasonSize - 1] = '\0';
        error = std::string("the surrogate host ") + path + " cannot serve: " + message.reason;
    } else if (got == 0) {
        error = "the surrogate host " + path + " ended before it was ready";
    } else if (got < 0) {
        error = "the surrogate host " + path + " was not ready within " +
                std::to_string(kReadyWaitMs / 1000) + " s";
    } else {
        error = "the surrogate host " + path + " answered what no surrogate host answers";
    }
    host->Kill();
    return nullptr;
}

std::shared_ptr<Host> Client::CurrentHost() {
    const std::lock_guard<std::mutex> hold(lock_);
    return CurrentHostHeld();
}

// CurrentHost, with lock_ held.
std::shared_ptr<Host> Client::CurrentHostHeld() {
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

std::unique_ptr<Slot> Client::OpenSlot(const std::shared_ptr<Host>& host, int32_t& answer) {
    answer = codes::kErrOutOfMemory;
    auto slot = std::make_unique<Slot>();
    slot->host = host;
    slot->epoch = epoch();
    slot->fd = memfd_create("keyra-slot", MFD_CLOEXEC);
    if (slot->fd < 0 || ftruncate(slot->fd, kSlotSize) != 0) {
        return nullptr;
    }
    void* base = mmap(nullptr, kSlotSize, PROT_READ | PROT_WRITE, MAP_SHARED, slot->fd, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    // A forked child gets no copy of the slot.
    madvise(base, kSlotSize, MADV_DONTFORK);
    slot->base = static_cast<uint8_t*>(base);
    slot->size = kSlotSize;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        slots_.push_back(slot.get());
    }
    SlotMessage reply{};
    ssize_t got = -1;
    {
        const std::lock_guard<std::mutex> hold(host->socket_lock);
        if (SendWithDescriptor(host->socket, SlotMessage{kMagic, kOpenSlot, kSlotSize}, slot->fd)) {
            got = ReceiveWithin(host->socket, &reply, sizeof reply, kReadyWaitMs);
        }
    }
    if (got == static_cast<ssize_t>(sizeof reply) && reply.magic == kMagic &&
        reply.type == kSlotOpened) {
        return slot;
    }
    if (got == static_cast<ssize_t>(sizeof reply) && reply.magic == kMagic &&
        reply.type == kSlotRefused) {
        return nullptr;
    }
    // Gone, silent, or garbage: this host serves no more.
    host->Kill();
    answer = codes::kErrSurrogateLost;
    return nullptr;
}

Slot* Client::SlotOfThisThread(int32_t& answer) {
    Slot* slot = t_slot.get();
    if (slot != nullptr && slot->epoch == epoch() && !slot->host->dead.load()) {
        return slot;
    }
    t_slot.reset();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<Host> host = CurrentHost();
        if (!host) {
            answer = codes::kErrNotSupported;
            return nullptr;
        }
        t_slot = OpenSlot(host, answer);
        if (t_slot) {
            return t_slot.get();
        }
        if (answer != codes::kErrSurrogateLost) {
            return nullptr;
        }
    }
    return nullptr;
}

Outcome Client::Make(Slot& slot, std::size_t index, const Argument* args, int32_t context,
                     int32_t& result) {
    const tracer::EntrySpec& entry = tracer::kEntries[index];
    const CallLayout layout = LayOut(entry, args);
    if (layout.size > kMostSlotSize ||
        (layout.size > slot.size && !Resize(slot, (layout.size + 0xFFFF) & ~uint64_t{0xFFFF}))) {
        result = codes::kErrOutOfMemory;
        return Outcome::kDone;
    }
    WriteCall(slot.base, static_cast<uint32_t>(slot.size), index, args, context, layout);

    SlotHead& control = slot.head();
    const uint32_t before = slot.number;
    const uint32_t number = before + 1;
    const auto finish = [&](Outcome outcome) {
        Wipe(slot.base, layout);
        if (slot.size > kSlotSize) {
            // Back to its usual size; kept larger when that fails, which the next call tells the
            // host as it tells it every size.
            Resize(slot, kSlotSize);
        }
        return outcome;
    };
    if (control.reply.load(std::memory_order_acquire) != before) {
        slot.host->Kill();
        return finish(Outcome::kLost);
    }
    slot.number = number;
    Post(control.request, control.host_asleep, number);

    std::chrono::nanoseconds spin = SpinBudget(IsSlow(index) ? std::chrono::nanoseconds(0)
                                                             : std::chrono::nanoseconds(kFastSpin));
    while (!WaitChange(control.reply, control.client_asleep, before, spin, kLook)) {
        spin = std::chrono::nanoseconds(0);
        if (slot.host->Gone() && control.reply.load(std::memory_order_acquire) == before) {
            const bool taken = control.taken.load(std::memory_order_acquire) == number;
            return finish(taken ? Outcome::kLost : Outcome::kNotTaken);
        }
    }
    const uint32_t reply = control.reply.load(std::memory_order_acquire);
    if (!ReadAnswer(slot.base, reply, number, index, args, layout, result)) {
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
            Slot* slot = t_slot.get();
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

// `exchange` (a store message, which changes nothing twice) made with the current host, and again
// with a new one when the host ended before it took it: the library's result, kErrNotSupported
// when no host can start, kErrSurrogateLost when one answered what no host answers. With lock_
// held.
template <typename Exchanged>
int32_t Client::WithCurrentHost(Exchanged exchange) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::shared_ptr<Host> host = CurrentHostHeld();
        if (!host) {
            return codes::kErrNotSupported;
        }
        int32_t result = codes::kOk;
        switch (exchange(*host, result)) {
            case Outcome::kDone:
                return result;
            case Outcome::kNotTaken:
                continue;
            case Outcome::kLost:
                return codes::kErrSurrogateLost;
        }
    }
    return codes::kErrSurrogateLost;
}

// The choice goes to the current host with lock_ held, so that no host starts between its answer
// and the record that the hosts started after it replay.
int32_t Client::ChooseStore(const char* path) {
    std::optional<std::string> choice;
    if (path != nullptr) {
        choice.emplace(path);
        if (choice->size() > kMostStorePath) {
            return codes::kErrOutOfMemory;
        }
    }
    const std::lock_guard<std::mutex> hold(lock_);
    const int32_t result = WithCurrentHost(
        [&](Host& host, int32_t& answer) { return SendStore(host, choice, answer); });
    if (result == codes::kOk) {
        store_ = std::move(choice);
    }
    return result;
}

int32_t Client::AskStore(uint32_t question, std::vector<uint8_t>& told) {
    const std::lock_guard<std::mutex> hold(lock_);
    return WithCurrentHost(
        [&](Host& host, int32_t& answer) { return AskStoreOf(host, question, answer, told); });
}

}  // namespace

int32_t Forward(std::size_t index, const Argument* args) {
    return Client::Get().Call(index, args);
}

int32_t ChooseStore(const char* path) {
    return Client::Get().ChooseStore(path);
}

int32_t StorePath(char* path, int32_t* size) {
    if (size == nullptr || *size < 0 || (path == nullptr && *size != 0)) {
        return codes::kErrInvalidParameter;
    }
    std::vector<uint8_t> told;
    const int32_t result = Client::Get().AskStore(kStorePathAsked, told);
    if (result != codes::kOk) {
        return result;
    }
    const int32_t capacity = *size;
    *size = static_cast<int32_t>(told.size()) + 1;
    if (capacity < *size) {
        return codes::kErrBufferTooSmall;
    }
    std::memcpy(path, told.data(), told.size());
    path[told.size()] = '\0';
    return codes::kOk;
}

int32_t StoreVersion(int32_t* version, int32_t* newest) {
    if (version == nullptr || newest == nullptr) {
        return codes::kErrInvalidParameter;
    }
    std::vector<uint8_t> told;
    const int32_t result = Client::Get().AskStore(kStoreVersionAsked, told);
    if (told.size() == sizeof(StoreVersions)) {
        StoreVersions versions{};
        std::memcpy(&versions, told.data(), sizeof versions);
        *newest = versions.newest;
        if (result == codes::kOk) {
            *version = versions.version;
        }
    }
    return result;
}

}  // namespace surrogate
