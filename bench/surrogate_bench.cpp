// SPDX-License-Identifier: Apache-2.0
// The surrogate's benchmark: a 16-byte TokenRead through the stand-in and its host, against the
// floor of any such channel measured in the same run: a 64-byte request and answer between two
// processes that both spin on shared memory.
//
// With --wake, calls that outlast their spin instead: the no-op token library's busy calls
// (bench/noop_token.cpp) through the stand-in, against the same calls made directly and one
// wake-up measured in the same run on the channel's futex words (surrogate/futex.h) between two
// processes, as such a call pays it (WakeUp).
//
// Usage: keyra-surrogate-bench STAND-IN [--quick]
//        keyra-surrogate-bench --wake STAND-IN NOOP-TOKEN [--quick]
// The stand-in's host and library come from its settings (docs/surrogate.md); the store from
// KEYRA_SOFTTOKEN_STORE; with --wake the library is NOOP-TOKEN, which is also called directly.
// Prints one line per case, median and p99 in microseconds, then the goals; exits with status 1
// when one is missed (never with --quick).
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "surrogate/futex.h"
#include "token/token_api.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_us;
    double p99_us;
};

Figures Of(std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Two cache lines handed between two processes: the request and the answer, 64 bytes each.
struct alignas(64) Line {
    std::atomic<uint32_t> number;
    uint8_t bytes[60];
};
struct PingPong {
    Line request;
    Line answer;
};

Figures SpinFloor(int calls) {
    void* shared =
        mmap(nullptr, sizeof(PingPong), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* pair = new (shared) PingPong();
    const pid_t child = fork();
    if (child == 0) {
        for (uint32_t last = 0;;) {
            uint32_t now;
            while ((now = pair->request.number.load(std::memory_order_acquire)) == last) {
                Relax();
            }
            if (now == 0xFFFFFFFF) {
                _exit(0);
            }
            std::memcpy(pair->answer.bytes, pair->request.bytes, sizeof pair->answer.bytes);
            pair->answer.number.store(now, std::memory_order_release);
            last = now;
        }
    }
    std::vector<double> samples;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(calls); ++i) {
        const auto start = Clock::now();
        std::memset(pair->request.bytes, static_cast<int>(i), sizeof pair->request.bytes);
        pair->request.number.store(i, std::memory_order_release);
        while (pair->answer.number.load(std::memory_order_acquire) != i) {
            Relax();
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    pair->request.number.store(0xFFFFFFFF, std::memory_order_release);
    waitpid(child, nullptr, 0);
    munmap(shared, sizeof(PingPong));
    return Of(samples);
}

template <typename T>
T Find(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

// Two futex words and their sleepers' marks, as a slot has them.
struct Sleepers {
    std::atomic<uint32_t> request;
    std::atomic<uint32_t> host_asleep;
    alignas(64) std::atomic<uint32_t> reply;
    std::atomic<uint32_t> client_asleep;
};

void BusyFor(int32_t microseconds) {
    const auto end = Clock::now() + std::chrono::microseconds(microseconds);
    while (Clock::now() < end) {
    }
}

// One wake-up as a call that outlasts its spin pays it, with nothing of the stand-in: the median
// round trip, less `busy`, of a request to a second process that spins for it as the host does
// (50 us), is busy `busy` microseconds and wakes the caller, who spun `spin` for the answer and
// then slept. A sleeper's wake-up costs more the longer it slept, so the reference sleeps as long
// as the call it is set against.
double WakeUp(int calls, int32_t busy, std::chrono::nanoseconds spin) {
    void* shared =
        mmap(nullptr, sizeof(Sleepers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* words = new (shared) Sleepers();
    const auto forever = std::chrono::seconds(10);
    const pid_t child = fork();
    if (child == 0) {
        for (uint32_t last = 0;;) {
            while (!surrogate::WaitChange(words->request, words->host_asleep, last,
                                          surrogate::SpinBudget(std::chrono::microseconds(50)),
                                          forever)) {
            }
            last = words->request.load(std::memory_order_acquire);
            if (last == 0xFFFFFFFF) {
                _exit(0);
            }
            BusyFor(busy);
            surrogate::Post(words->reply, words->client_asleep, last);
        }
    }
    std::vector<double> samples;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(calls); ++i) {
        const auto start = Clock::now();
        surrogate::Post(words->request, words->host_asleep, i);
        while (!surrogate::WaitChange(words->reply, words->client_asleep, i - 1,
                                      surrogate::SpinBudget(spin), forever)) {
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() -
                          busy);
    }
    surrogate::Post(words->request, words->host_asleep, 0xFFFFFFFF);
    waitpid(child, nullptr, 0);
    munmap(shared, sizeof(Sleepers));
    return Of(samples).median_us;
}

// Calls that outlast their spin through the stand-in cost at most one wake-up more than the calls
// made directly: a busy TokenGenRandom (an entry the stand-in spins 100 us for) of 150 us, and a
// busy TokenVerify (an entry it does not spin for) of 50 us.
int Wake(const char* standin_path, const char* direct_path, bool quick) {
    void* standin = dlopen(standin_path, RTLD_NOW | RTLD_LOCAL);
    void* direct = dlopen(direct_path, RTLD_NOW | RTLD_LOCAL);
    if (standin == nullptr || direct == nullptr) {
        std::fprintf(stderr, "keyra-surrogate-bench: %s\n", dlerror());
        return 2;
    }
    struct Busy {
        const char* entry;
        int32_t microseconds;
        bool verify;
        std::chrono::microseconds spin;  // the stand-in's for the entry
    };
    const Busy cases[] = {
        {"TokenGenRandom", 150, false, std::chrono::microseconds(100)},
        {"TokenVerify", 50, true, std::chrono::microseconds(0)},
    };
    const int calls = quick ? 200 : 4000;
    const int slices = 10;
    // A context of each: the stand-in's handles are its own.
    int32_t standin_ctx = 0;
    int32_t direct_ctx = 0;
    if (Find<decltype(&TokenCreateContext)>(standin, "TokenCreateContext")(&standin_ctx, 0, 0) !=
            0 ||
        Find<decltype(&TokenCreateContext)>(direct, "TokenCreateContext")(&direct_ctx, 0, 0) != 0) {
        std::fprintf(stderr, "keyra-surrogate-bench: no context through %s\n", standin_path);
        return 2;
    }
    const auto call = [&](void* library, const Busy& busy) {
        const int32_t ctx = library == standin ? standin_ctx : direct_ctx;
        uint8_t bytes[16] = {};
        if (busy.verify) {
            return Find<decltype(&TokenVerify)>(library, "TokenVerify")(ctx, busy.microseconds,
                                                                        bytes, 8);
        }
        return Find<decltype(&TokenGenRandom)>(library, "TokenGenRandom")(ctx, busy.microseconds,
                                                                          bytes, 16);
    };
    const auto timed = [&](void* library, const Busy& busy, std::vector<double>& samples) {
        const auto start = Clock::now();
        const int32_t result = call(library, busy);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return result;
    };
    bool met = true;
    struct Pair {
        Figures direct;
        Figures through;
        double wake;
    };
    std::vector<Pair> lines;
    for (const Busy& busy : cases) {
        std::vector<double> direct_samples;
        std::vector<double> through_samples;
        std::vector<double> wakes;
        for (int slice = 0; slice < slices; ++slice) {
            wakes.push_back(WakeUp(calls / slices, busy.microseconds, busy.spin));
            // Back to back within a slice, as a program's calls come: the host still spins for
            // the next call when it comes.
            for (void* library : {direct, standin}) {
                std::vector<double>& samples = library == direct ? direct_samples : through_samples;
                for (int i = 0; i < calls / slices; ++i) {
                    if (timed(library, busy, samples) != 0) {
                        std::fprintf(stderr, "keyra-surrogate-bench: %s failed\n", busy.entry);
                        return 2;
                    }
                }
            }
        }
        std::sort(wakes.begin(), wakes.end());
        lines.push_back({Of(direct_samples), Of(through_samples), wakes[wakes.size() / 2]});
    }
    for (std::size_t c = 0; c < lines.size(); ++c) {
        std::printf(
            "%-15s busy %3d us: direct median %.3f us, p99 %.3f us; through the host "
            "median %.3f us, p99 %.3f us; one wake-up %.3f us\n",
            cases[c].entry, cases[c].microseconds, lines[c].direct.median_us,
            lines[c].direct.p99_us, lines[c].through.median_us, lines[c].through.p99_us,
            lines[c].wake);
    }
    for (std::size_t c = 0; c < lines.size(); ++c) {
        const double more = lines[c].through.median_us - lines[c].direct.median_us;
        const double wake = lines[c].wake;
        const bool ok = more <= wake;
        met = met && ok;
        std::printf("  %-15s more than direct, in wake-ups (at most 1) %8.3f  %s\n", cases[c].entry,
                    more / wake,
                    quick ? "(not judged)"
                    : ok  ? "met"
                          : "MISSED");
    }
    return quick || met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--wake") {
        return Wake(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "--quick");
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: keyra-surrogate-bench STAND-IN [--quick]\n"
                     "       keyra-surrogate-bench --wake STAND-IN NOOP-TOKEN [--quick]\n");
        return 2;
    }
    const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    const int calls = quick ? 2000 : 200000;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "keyra-surrogate-bench: %s\n", dlerror());
        return 2;
    }
    const auto create = Find<decltype(&TokenCreateContext)>(library, "TokenCreateContext");
    const auto open = Find<decltype(&TokenOpenDevice)>(library, "TokenOpenDevice");
    const auto create_file = Find<decltype(&TokenCreateFile)>(library, "TokenCreateFile");
    const auto open_file = Find<decltype(&TokenOpenFile)>(library, "TokenOpenFile");
    const auto write = Find<decltype(&TokenWrite)>(library, "TokenWrite");
    const auto read = Find<decltype(&TokenRead)>(library, "TokenRead");

    int32_t ctx = 0;
    uint8_t record[44] = {0x31};
    const int32_t size = 16;
    std::memcpy(record + 8, &size, 4);
    uint8_t data[16] = {};
    int32_t done = 0;
    if (create(&ctx, 0, 0) != 0 || open(ctx, 0, 0) != 0 ||
        (create_file(ctx, 0, record, 44) != 0 && record[0] != 0x31) ||
        open_file(ctx, 0, 0x31, record, 44) != 0 || write(ctx, 0, 0, data, 16, &done) != 0) {
        std::fprintf(stderr, "keyra-surrogate-bench: the token through %s cannot be used\n",
                     argv[1]);
        return 2;
    }

    // Alternating slices of both, so that a change of the machine's state hits both alike.
    std::vector<double> floor_medians;
    std::vector<double> floor_p99s;
    std::vector<double> read_samples;
    const int slices = 10;
    for (int slice = 0; slice < slices; ++slice) {
        const Figures floor = SpinFloor(calls / slices);
        floor_medians.push_back(floor.median_us);
        floor_p99s.push_back(floor.p99_us);
        for (int i = 0; i < calls / slices; ++i) {
            const auto start = Clock::now();
            const int32_t result = read(ctx, 0, 0, data, 16, &done);
            read_samples.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (result != 0 || done != 16) {
                std::fprintf(stderr, "keyra-surrogate-bench: TokenRead answered 0x%X\n",
                             static_cast<unsigned>(result));
                return 2;
            }
        }
    }
    std::sort(floor_medians.begin(), floor_medians.end());
    std::sort(floor_p99s.begin(), floor_p99s.end());
    const Figures floor{floor_medians[slices / 2], floor_p99s[slices / 2]};
    const Figures through = Of(read_samples);
    std::printf("spin ping-pong floor, 64 B:       median %.3f us, p99 %.3f us\n", floor.median_us,
                floor.p99_us);
    std::printf("TokenRead 16 B through the host:  median %.3f us, p99 %.3f us\n",
                through.median_us, through.p99_us);

    struct Goal {
        const char* what;
        double value;
        double most;
    };
    const Goal goals[] = {
        {"TokenRead / floor, medians (at most 2)", through.median_us / floor.median_us, 2.0},
        {"TokenRead median, us (at most 1.0)", through.median_us, 1.0},
        {"TokenRead p99, us (at most 2.0)", through.p99_us, 2.0},
    };
    bool met = true;
    for (const Goal& goal : goals) {
        const bool ok = goal.value <= goal.most;
        met = met && ok;
        std::printf("  %-42s %8.3f  %s\n", goal.what, goal.value,
                    quick ? "(not judged)"
                    : ok  ? "met"
                          : "MISSED");
    }
    return quick || met ? 0 : 1;
}
