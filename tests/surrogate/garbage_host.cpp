// SPDX-License-Identifier: Apache-2.0
// A host that answers what no host answers, for the stand-in's checks. KEYRA_TEST_GARBAGE says
// where: "ready", a ready message of another protocol; "answer", a good start and then answers
// of calls that are not theirs.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "surrogate/protocol.h"

namespace {

using namespace surrogate;

int ReceiveSlot(SlotMessage& message) {
    iovec part{&message, sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    if (recvmsg(kHostSocket, &header, 0) <= 0) {
        return -1;
    }
    int fd = -1;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    if (c != nullptr && c->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    return fd;
}

}  // namespace

int main() {
    const char* mode = std::getenv("KEYRA_TEST_GARBAGE");
    const bool bad_ready = mode != nullptr && std::string(mode) == "ready";
    const ReadyMessage ready{bad_ready ? kMagic + 1 : kMagic, kReady, 0xFFFFFFFF,
                             static_cast<int32_t>(getpid())};
    send(kHostSocket, &ready, sizeof ready, 0);
    SlotMessage message{};
    const int fd = ReceiveSlot(message);
    if (fd < 0) {
        return 1;
    }
    auto* head = static_cast<SlotHead*>(
        mmap(nullptr, message.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    const SlotMessage opened{kMagic, kSlotOpened, 0};
    send(kHostSocket, &opened, sizeof opened, 0);
    // Every call is answered as another entry's.
    for (uint32_t last = 0;;) {
        const uint32_t now = head->request.load();
        if (now == last) {
            usleep(100);
            continue;
        }
        last = now;
        head->taken.store(now);
        head->answer = Answer{kMagic, head->call.entry + 1, kAnswered, 0};
        head->reply.store(now);
    }
}
