// SPDX-License-Identifier: Apache-2.0
// keyra-token-workers: the software token's concurrency cases measured at the token, with no JVM
// in between. N workers, threads of this process or processes of their own, each with a context of
// its own on the store that KEYRA_SOFTTOKEN_STORE names, repeat one small operation. The time is
// cut into slices that take turns: in one, worker 0 works alone; in the next, all N work at once;
// and so on. A ratio of the two is then measured in one run over the same seconds, so that the
// machine's drift (on a shared host a disk's sync time changes from one second to the next) falls
// on both alike.
//
// Usage: keyra-token-workers read|write threads|processes N MILLIS SLICE_MILLIS
//
// MILLIS is the time of each of the two kinds of slices in all, SLICE_MILLIS one slice's. A reader
// reads 32 bytes at offset 0 of file 1; writer w writes 32 bytes at offset 0 of its own file
// 100 + w. The store must hold those files already (SoftTokenBench makes it). Prints two lines, the
// slices of worker 0 alone, then those of all N:
//
//   COUNTS WORST_NS FAILURES NANOS
//
// COUNTS the successful operations of each worker that worked in those slices, in worker order and
// separated by commas; WORST_NS the slowest single operation, a failed one included; FAILURES the
// operations the token answered with a non-zero code; NANOS those slices' time. Only a successful
// operation that began after a slice's first tenth and ended within it counts (GuardNanos); the
// slowest and every failure count whenever they happened. Exits with 1, after a message on standard
// error, when the store variable is unset or a worker cannot open or close its context, device or
// file or was not ready in time; with 2 on a wrong command line.
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "token/records.h"
#include "token/token_api.h"

namespace {

constexpr const char* kProgram = "keyra-token-workers";
constexpr const char* kStoreVariable = "KEYRA_SOFTTOKEN_STORE";
// The same files and size as the bridge's workers (bench/java/keyrajni/bench/Workers.java).
constexpr int32_t kReadFile = 1;
constexpr int32_t kFirstWriteFile = 100;
constexpr int32_t kSmall = 32;
constexpr long kMaxWorkers = 64;
constexpr long kMaxMillis = 600'000;
// How long the workers may take to open their contexts, devices and files (and, for processes, to
// be forked) before the first slice.
constexpr int64_t kReadyNanos = 30'000'000'000;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

struct Plan {
    bool write = false;
    bool processes = false;
    int workers = 0;
    int64_t nanos = 0;
    int64_t slice_nanos = 0;
};

// The board every worker watches, in memory shared with worker processes: which slice it is, and
// how many workers have finished their setup (well or not). Slice 0: not begun; odd: worker 0
// alone; even, from 2: all at once; kStop: the end. Changed by the leader only, which wakes the
// workers asleep on it.
constexpr int32_t kStop = -1;
struct Board {
    int32_t slice = 0;
    int32_t arrived = 0;
    // When slice 1 began, on the monotonic clock; slice k begins (k - 1) slices after it.
    int64_t first_nanos = 0;
};

// The part of each slice whose operations count: none that began in its first tenth, when the
// workers of the slice before are still finishing theirs and those of this one waking, nor any
// that ended after it. So both kinds of slices are measured as they run, not as they change.
int64_t GuardNanos(const Plan& plan) {
    return plan.slice_nanos / 10;
}

bool Alone(int32_t slice) {
    return slice % 2 == 1;
}

int32_t Load(const int32_t& word) {
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}

// Sleeps while `word` holds `seen` (or less long: a futex wait may end early).
void SleepWhile(int32_t& word, int32_t seen) {
    syscall(SYS_futex, &word, FUTEX_WAIT, seen, nullptr, nullptr, 0);
}

void Announce(Board& board, int32_t slice) {
    __atomic_store_n(&board.slice, slice, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &board.slice, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// What one worker did in one kind of slice.
struct Counts {
    int64_t operations = 0;
    int64_t worst_nanos = 0;
    int64_t failures = 0;
};

// What one worker did. Plain bytes of a fixed size, so that a worker process sends it through a
// pipe in one write.
struct Tally {
    Counts alone;
    Counts together;
    int32_t worker = 0;
    // Why the worker's figures do not count; empty when it was set up, ran and was taken down.
    char error[156] = {};
};

int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

void SleepUntil(int64_t instant) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(instant / kNanosPerSecond);
    at.tv_nsec = static_cast<long>(instant % kNanosPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Keeps the first reason a worker's figures do not count.
void Fail(Tally& tally, const std::string& why) {
    if (tally.error[0] == '\0') {
        std::snprintf(tally.error, sizeof tally.error, "worker %d: %s",
                      static_cast<int>(tally.worker), why.c_str());
    }
}

// Answers whether a setup or teardown step succeeded, keeping its failure otherwise.
bool Step(Tally& tally, const char* entry, int32_t code) {
    if (code != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
        Fail(tally, std::string(entry) + " answered " + text);
    }
    return code == 0;
}

// Repeats the operation on the open file in the slices this worker works in, until the end.
void Measure(const Plan& plan, int32_t context, Board& board, Tally& tally) {
    uint8_t data[kSmall] = {};
    int32_t done = 0;
    for (;;) {
        const int32_t slice = Load(board.slice);
        if (slice == kStop) {
            return;
        }
        if (slice == 0 || (Alone(slice) && tally.worker != 0)) {
            SleepWhile(board.slice, slice);
            continue;
        }
        Counts& counts = Alone(slice) ? tally.alone : tally.together;
        const int64_t from =
            __atomic_load_n(&board.first_nanos, __ATOMIC_SEQ_CST) + (slice - 1) * plan.slice_nanos;
        const int64_t begin = Now();
        int32_t code = 0;
        if (plan.write) {
            data[0] = static_cast<uint8_t>(counts.operations);
            code = TokenWrite(context, 0, 0, data, kSmall, &done);
        } else {
            code = TokenRead(context, 0, 0, data, kSmall, &done);
        }
        const int64_t end = Now();
        if (code != 0) {
            counts.failures++;
        } else if (begin >= from + GuardNanos(plan) && end <= from + plan.slice_nanos) {
            counts.operations++;
        }
        // The worst counts whenever it happened: a change's wait when the writers wake is real.
        counts.worst_nanos = std::max(counts.worst_nanos, end - begin);
    }
}

// One worker: its own context, device and file, the measurement, and everything closed again. It
// counts itself arrived once its setup has ended, well or not.
Tally RunWorker(const Plan& plan, int worker, Board& board) {
    Tally tally;
    tally.worker = worker;
    int32_t context = 0;
    bool arrived = false;
    if (Step(tally, "TokenCreateContext", TokenCreateContext(&context, 0, 0))) {
        if (Step(tally, "TokenOpenDevice", TokenOpenDevice(context, 0, 0))) {
            keyra::FileInfoRecord record{};
            const int32_t file = plan.write ? kFirstWriteFile + worker : kReadFile;
            if (Step(tally, "TokenOpenFile",
                     TokenOpenFile(context, 0, file, record.bytes(), keyra::kFileInfoRecordSize))) {
                __atomic_add_fetch(&board.arrived, 1, __ATOMIC_SEQ_CST);
                arrived = true;
                Measure(plan, context, board, tally);
                Step(tally, "TokenCloseFile", TokenCloseFile(context));
            }
            Step(tally, "TokenCloseDevice", TokenCloseDevice(context));
        }
        Step(tally, "TokenDeleteContext", TokenDeleteContext(context));
    }
    if (!arrived) {
        __atomic_add_fetch(&board.arrived, 1, __ATOMIC_SEQ_CST);
    }
    return tally;
}

// Waits for every worker to arrive, then announces the slices one after another and the end.
// Answers false when the workers were not all there in time (the slices then never begin).
bool Lead(const Plan& plan, Board& board, int started) {
    const int64_t ready_by = Now() + kReadyNanos;
    while (Load(board.arrived) < started && Now() < ready_by) {
        SleepUntil(Now() + 1'000'000);
    }
    const bool ready = Load(board.arrived) == started && started == plan.workers;
    if (ready) {
        const int64_t slices = 2 * (plan.nanos / plan.slice_nanos);
        const int64_t first = Now();
        __atomic_store_n(&board.first_nanos, first, __ATOMIC_SEQ_CST);
        for (int64_t slice = 1; slice <= slices; slice++) {
            Announce(board, static_cast<int32_t>(slice));
            SleepUntil(first + slice * plan.slice_nanos);
        }
    }
    Announce(board, kStop);
    return ready;
}

std::vector<Tally> RunThreads(const Plan& plan, Board& board, bool& ready) {
    std::vector<Tally> tallies(static_cast<size_t>(plan.workers));
    std::vector<std::thread> threads;
    try {
        for (int w = 0; w < plan.workers; w++) {
            threads.emplace_back([&plan, &tallies, &board, w] {
                tallies[static_cast<size_t>(w)] = RunWorker(plan, w, board);
            });
        }
    } catch (const std::system_error& e) {
        Tally& unstarted = tallies[threads.size()];
        unstarted.worker = static_cast<int32_t>(threads.size());
        Fail(unstarted, std::string("no thread: ") + e.what());
    }
    ready = Lead(plan, board, static_cast<int>(threads.size()));
    for (std::thread& thread : threads) {
        thread.join();
    }
    return tallies;
}

bool ReadTally(int from, Tally& tally) {
    auto* bytes = reinterpret_cast<char*>(&tally);
    size_t got = 0;
    while (got < sizeof tally) {
        const ssize_t n = read(from, bytes + got, sizeof tally - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// Forks every worker before this process makes any token call; each child sends its tally
// through one pipe and leaves.
std::vector<Tally> RunProcesses(const Plan& plan, Board& board, bool& ready) {
    std::vector<Tally> tallies(static_cast<size_t>(plan.workers));
    int ends[2];
    if (pipe(ends) != 0) {
        Fail(tallies[0], std::string("no pipe: ") + std::strerror(errno));
        ready = false;
        return tallies;
    }
    std::vector<pid_t> children;
    for (int w = 0; w < plan.workers; w++) {
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            const Tally tally = RunWorker(plan, w, board);
            const bool sent = write(ends[1], &tally, sizeof tally) == sizeof tally;
            _exit(sent ? 0 : 1);
        }
        if (child < 0) {
            tallies[static_cast<size_t>(w)].worker = w;
            Fail(tallies[static_cast<size_t>(w)],
                 std::string("no process: ") + std::strerror(errno));
            break;
        }
        children.push_back(child);
    }
    close(ends[1]);
    // A child that dies before it arrives never counts itself: the leader stops waiting in time.
    ready = Lead(plan, board, static_cast<int>(children.size()));
    std::vector<bool> sent(tallies.size());
    Tally tally;
    while (ReadTally(ends[0], tally)) {
        if (tally.worker >= 0 && tally.worker < plan.workers) {
            tallies[static_cast<size_t>(tally.worker)] = tally;
            sent[static_cast<size_t>(tally.worker)] = true;
        }
    }
    close(ends[0]);
    for (size_t w = 0; w < children.size(); w++) {
        int status = 0;
        while (waitpid(children[w], &status, 0) < 0 && errno == EINTR) {
        }
        tallies[w].worker = static_cast<int32_t>(w);
        if (!sent[w]) {
            Fail(tallies[w], "sent no result");
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            Fail(tallies[w], "its process ended with wait status " + std::to_string(status));
        }
    }
    return tallies;
}

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

bool ParsePlan(int argc, char** argv, Plan& plan) {
    if (argc != 6) {
        return false;
    }
    const std::string kind = argv[1];
    const std::string unit = argv[2];
    long workers = 0;
    long millis = 0;
    long slice = 0;
    if ((kind != "read" && kind != "write") || (unit != "threads" && unit != "processes") ||
        !ParseNumber(argv[3], 1, kMaxWorkers, workers) ||
        !ParseNumber(argv[4], 1, kMaxMillis, millis) || !ParseNumber(argv[5], 1, millis, slice)) {
        return false;
    }
    plan.write = kind == "write";
    plan.processes = unit == "processes";
    plan.workers = static_cast<int>(workers);
    plan.nanos = int64_t{millis} * 1'000'000;
    plan.slice_nanos = int64_t{slice} * 1'000'000;
    return true;
}

// One outcome line: what the workers from 0 to `workers` did in one kind of slice.
void PrintCounts(const std::vector<Tally>& tallies, int workers, Counts Tally::*kind,
                 int64_t nanos) {
    std::string counts;
    int64_t worst = 0;
    int64_t failures = 0;
    for (int w = 0; w < workers; w++) {
        const Counts& c = tallies[static_cast<size_t>(w)].*kind;
        counts += (counts.empty() ? "" : ",") + std::to_string(c.operations);
        worst = std::max(worst, c.worst_nanos);
        failures += c.failures;
    }
    std::printf("%s %" PRId64 " %" PRId64 " %" PRId64 "\n", counts.c_str(), worst, failures, nanos);
}

// Prints the two outcome lines; answers false, after saying why, when any worker's figures do
// not count.
bool Report(const Plan& plan, const std::vector<Tally>& tallies, bool ready) {
    bool counted = ready;
    if (!ready) {
        std::fprintf(stderr, "%s: the workers were not all ready in time\n", kProgram);
    }
    for (const Tally& tally : tallies) {
        if (tally.error[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", kProgram, tally.error);
            counted = false;
        }
    }
    if (!counted) {
        return false;
    }
    const int64_t nanos = plan.nanos / plan.slice_nanos * (plan.slice_nanos - GuardNanos(plan));
    PrintCounts(tallies, 1, &Tally::alone, nanos);
    PrintCounts(tallies, plan.workers, &Tally::together, nanos);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    if (!ParsePlan(argc, argv, plan)) {
        std::fprintf(stderr,
                     "usage: %s read|write threads|processes N MILLIS SLICE_MILLIS (N 1 to %ld, "
                     "SLICE_MILLIS at most MILLIS)\n",
                     kProgram, kMaxWorkers);
        return 2;
    }
    // Never a default store: the writers overwrite files 100 and up of whatever store they open.
    const char* store = std::getenv(kStoreVariable);
    if (store == nullptr || store[0] == '\0') {
        std::fprintf(stderr, "%s: %s names no store\n", kProgram, kStoreVariable);
        return 1;
    }
    // Shared with the worker processes, which inherit it; threads use it alike.
    void* shared =
        mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "%s: no shared memory: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    Board& board = *new (shared) Board();
    bool ready = false;
    const std::vector<Tally> tallies =
        plan.processes ? RunProcesses(plan, board, ready) : RunThreads(plan, board, ready);
    return Report(plan, tallies, ready) ? 0 : 1;
}
