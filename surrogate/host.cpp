// SPDX-License-Identifier: Apache-2.0
// The host: a 32-bit process, started by the stand-in with its end of a socket pair as descriptor
// kHostSocket, that loads the real token library and makes the calls posted in the slots
// (protocol.h), one thread for each slot.
//
// It loads the library named by KEYRA_SURROGATE_LIBRARY (a full path) and finds its entries by
// name (and the software token's choice of store, when it has it), then reports ready, or the
// reason it cannot, and exits. It makes no core dump and is not dumpable: the slots hold codes and
// keys while a call runs. When the client goes (the socket ends; the client's death as a backstop),
// the calls in flight are finished, the contexts the host made and the client did not delete are
// deleted, and the host exits.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "surrogate/futex.h"
#include "surrogate/protocol.h"
#include "surrogate/serve.h"
#include "token/result_codes.h"

namespace surrogate {
namespace {

// How long a host thread spins for the next call after answering one.
constexpr std::chrono::microseconds kNextCallSpin(50);

void Say(const std::string& message) {
    std::fprintf(stderr, "keyra-surrogate-host: %s\n", message.c_str());
}

bool Send(const void* message, std::size_t size) {
    return send(kHostSocket, message, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

void SendFailed(const std::string& reason) {
    FailedMessage message{};
    message.magic = kMagic;
    message.type = kFailed;
    std::snprintf(message.reason, sizeof message.reason, "%s", reason.c_str());
    Send(&message, sizeof message);
}

// Whether descriptor kHostSocket is a socket pair's end whose other end is our parent, of our
// user: the host serves no one else.
bool StartedByTheStandIn(std::string& why) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(kHostSocket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_SEQPACKET) {
        why = "descriptor 3 is not the stand-in's socket";
        return false;
    }
    ucred peer{};
    length = sizeof peer;
    if (getsockopt(kHostSocket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != getuid() || peer.pid != getppid()) {
        why = "the other end of descriptor 3 is not this process's parent";
        return false;
    }
    return true;
}

// The software token's own exports for its store (softtoken/entries/use_store.h), which the
// library may lack.
struct StoreEntries {
    int32_t (*use)(const char*) = nullptr;
    int32_t (*path)(char*, int32_t*) = nullptr;
    int32_t (*version)(int32_t*, int32_t*) = nullptr;
};

template <typename Function>
Function Find(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

bool Load(Entries& entries, StoreEntries& store, std::string& error) {
    const char* path = std::getenv(kLibraryVariable);
    if (path == nullptr || *path == '\0') {
        error = std::string(kLibraryVariable) + " is not set: it names the token library";
        return false;
    }
    // A full path: a bare name would be looked for along the library path, where the stand-in
    // itself may be.
    if (*path != '/') {
        error = std::string(kLibraryVariable) + "=" + path +
                " is not a full path: it names the token library by its full path";
        return false;
    }
    // RTLD_LOCAL: nothing of the library is found by another's lookups.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = std::string("cannot load the token library ") + path + ": " +
                (reason != nullptr ? reason : "?");
        return false;
    }
    for (std::size_t i = 0; i < tracer::kEntryCount; ++i) {
        entries.Found(i, dlsym(library, tracer::kEntries[i].name));
    }
    store.use = Find<decltype(store.use)>(library, kStoreChoiceEntry);
    store.path = Find<decltype(store.path)>(library, kStorePathEntry);
    store.version = Find<decltype(store.version)>(library, kStoreVersionEntry);
    return true;
}

// The answer to a store choice of `got` bytes in `received`: a path of `length` bytes after the
// message, or none. A library without the choice has no store to choose.
StoreMessage ChooseStore(const StoreEntries& store, const uint8_t* received, std::size_t got) {
    const auto use_store = store.use;
    StoreMessage request{};
    std::memcpy(&request, received, sizeof request);
    StoreMessage answer{kMagic, kStoreChosen, keyra::codes::kErrInvalidParameter, 0};
    if (use_store == nullptr) {
        answer.result = keyra::codes::kErrNotSupported;
    } else if (request.length == kNoStore && got == sizeof request) {
        answer.result = use_store(nullptr);
    } else if (request.length != kNoStore && got == sizeof request + request.length) {
        const std::string path(reinterpret_cast<const char*>(received) + sizeof request,
                               request.length);
        // A path with a NUL inside is not the path the program named.
        if (path.find('\0') == std::string::npos) {
            answer.result = use_store(path.c_str());
        }
    }
    return answer;
}

// The answer to a question of the store (StoreQuestion): the message, then `told` in its first
// answer.length bytes.
StoreMessage AskStore(const StoreEntries& store, uint32_t question, std::vector<uint8_t>& told) {
    StoreMessage answer{kMagic, kStoreTold, keyra::codes::kErrNotSupported, 0};
    if (question == kStorePathAsked) {
        if (store.path != nullptr) {
            int32_t size = static_cast<int32_t>(told.size());
            answer.result = store.path(reinterpret_cast<char*>(told.data()), &size);
            if (answer.result == keyra::codes::kOk && size >= 1) {
                answer.length = static_cast<uint32_t>(size - 1);
            } else if (answer.result == keyra::codes::kErrBufferTooSmall) {
                // Longer than any path a choice carries: none the stand-in could hand on.
                answer.result = keyra::codes::kErrOutOfMemory;
            }
        }
    } else if (question == kStoreVersionAsked) {
        // The versions go with every answer, zeros where the library has none to tell.
        StoreVersions versions{};
        if (store.version != nullptr) {
            answer.result = store.version(&versions.version, &versions.newest);
        }
        std::memcpy(told.data(), &versions, sizeof versions);
        answer.length = sizeof versions;
    } else {
        answer.result = keyra::codes::kErrInvalidParameter;
    }
    return answer;
}

// One slot and its thread.
class Slot {
  public:
    Slot(int fd, uint32_t size, const Entries& library, Contexts& contexts,
         const std::atomic<bool>& closing)
        : fd_(fd), library_(library), contexts_(contexts), closing_(closing) {
        Map(size);
    }
    ~Slot() {
        if (thread_.joinable()) {
            thread_.join();
        }
        Unmap();
        close(fd_);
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

    void Map(uint32_t size) {
        struct stat status {};
        if (size < kDataStart || fstat(fd_, &status) != 0 ||
            status.st_size < static_cast<off_t>(size)) {
            return;
        }
        void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (base != MAP_FAILED) {
            base_ = static_cast<uint8_t*>(base);
            size_ = size;
        }
    }
    void Unmap() {
        if (base_ != nullptr) {
            munmap(base_, size_);
            base_ = nullptr;
        }
    }

    void Serve() {
        // A new slot is all zeros: its calls are numbered from 1.
        uint32_t last = 0;
        for (;;) {
            SlotHead& control = head();
            while (!WaitChange(control.request, control.host_asleep, last,
                               SpinBudget(kNextCallSpin), std::chrono::milliseconds(200))) {
                if (closing_.load()) {
                    done_.store(true);
                    return;
                }
            }
            last = control.request.load(std::memory_order_acquire);
            const Call call = head().call;
            if (call.entry == kCloseSlot) {
                Unmap();
                done_.store(true);
                return;
            }
            control.taken.store(last, std::memory_order_release);
            const uint32_t status = Make(call);
            // The slot may have been remapped: its head moved with it.
            SlotHead& now = head();
            now.answer = Answer{kMagic, call.entry, status, result_};
            Post(now.reply, now.client_asleep, last);
        }
    }

    // Makes the call; its answer in result_.
    uint32_t Make(const Call& call) {
        result_ = 0;
        if (call.entry >= tracer::kEntryCount) {
            return kBadRequest;
        }
        if (call.size != size_) {
            Unmap();
            Map(call.size);
            if (base_ == nullptr) {
                // The client's file was cut, or no room in this address space.
                Map(kSlotSize);
                if (base_ == nullptr) {
                    std::_Exit(3);
                }
                result_ = keyra::codes::kErrOutOfMemory;
                return kAnswered;
            }
        }
        return MakeCall(call, base_, size_, library_, contexts_, result_);
    }

    int fd_;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    int32_t result_ = 0;
    const Entries& library_;
    Contexts& contexts_;
    const std::atomic<bool>& closing_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Receives one message, with the descriptor it carries (-1 when none). 0 at the socket's end.
ssize_t Receive(void* message, std::size_t size, int& fd) {
    fd = -1;
    iovec part{message, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(kHostSocket, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        }
    }
    return got;
}

int Run() {
    // The slots hold codes and keys: no core file, no ptrace by others, no /proc/PID/mem.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A backstop to the socket's end: the client's death ends the host.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() != parent || parent == 1) {
        return 2;
    }
    std::string why;
    if (!StartedByTheStandIn(why)) {
        Say("not started by the token library's stand-in (" + why + ")");
        return 2;
    }
    // Only the socket crosses: whatever else the client left open is closed.
    fcntl(kHostSocket, F_SETFD, FD_CLOEXEC);
    close_range(kHostSocket + 1, ~0u, 0);
    signal(SIGPIPE, SIG_IGN);

    Entries library;
    StoreEntries store;
    std::string error;
    if (!Load(library, store, error)) {
        SendFailed(error);
        return 1;
    }
    const ReadyMessage ready{kMagic, kReady, library.present(), static_cast<int32_t>(getpid())};
    if (!Send(&ready, sizeof ready)) {
        return 1;
    }

    Contexts contexts;
    std::atomic<bool> closing{false};
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<uint8_t> received(sizeof(StoreMessage) + kMostStorePath);
    for (;;) {
        int fd = -1;
        const ssize_t got = Receive(received.data(), received.size(), fd);
        if (got <= 0) {
            break;
        }
        const std::size_t length = static_cast<std::size_t>(got);
        StoreMessage peek{};
        std::memcpy(&peek, received.data(), std::min(sizeof peek, length));
        if (peek.magic == kMagic && peek.type == kChooseStore && length >= sizeof peek) {
            if (fd >= 0) {
                close(fd);
            }
            const StoreMessage answer = ChooseStore(store, received.data(), length);
            if (!Send(&answer, sizeof answer)) {
                break;
            }
            continue;
        }
        if (peek.magic == kMagic && peek.type == kAskStore && length == sizeof peek) {
            if (fd >= 0) {
                close(fd);
            }
            std::vector<uint8_t> told(kMostStorePath + 1);
            const StoreMessage answer = AskStore(store, peek.length, told);
            std::vector<uint8_t> reply(sizeof answer + answer.length);
            std::memcpy(reply.data(), &answer, sizeof answer);
            std::memcpy(reply.data() + sizeof answer, told.data(), answer.length);
            if (!Send(reply.data(), reply.size())) {
                break;
            }
            continue;
        }
        SlotMessage message{};
        std::memcpy(&message, received.data(), std::min(sizeof message, length));
        SlotMessage answer{kMagic, kSlotRefused, 0};
        if (got == sizeof message && message.magic == kMagic && message.type == kOpenSlot &&
            fd >= 0 && message.size <= kMostSlotSize) {
            auto slot = std::make_unique<Slot>(fd, message.size, library, contexts, closing);
            fd = -1;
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
        if (fd >= 0) {
            close(fd);
        }
        // The slots whose client threads ended.
        for (auto it = slots.begin(); it != slots.end();) {
            it = (*it)->done() ? slots.erase(it) : it + 1;
        }
        if (!Send(&answer, sizeof answer)) {
            break;
        }
    }
    // The client is gone: the calls in flight finish, the threads end, the contexts go.
    closing.store(true);
    slots.clear();
    contexts.DeleteAll(library);
    return 0;
}

}  // namespace
}  // namespace surrogate

int main() {
    return surrogate::Run();
}
