// keyra-token-workers: the software token's concurrency cases measured at the token, with no JVM
// in between. N workers, threads of this process or processes of their own, each with a context of
// its own on the store that KEYRA_SOFTTOKEN_STORE names, repeat one small operation from a common
// start for a fixed time, counting what they did and timing their slowest operation.
//
// Usage: keyra-token-workers read|write threads|processes N MILLIS
//
// A reader reads 32 bytes at offset 0 of file 1; writer w writes 32 bytes at offset 0 of its own
// file 100 + w. The store must hold those files already (SoftTokenBench makes it). Prints one line:
//
//   COUNTS WORST_NS FAILURES NANOS
//
// COUNTS the successful operations of each worker, in worker order and separated by commas;
// WORST_NS the slowest single operation of any worker, a failed one included; FAILURES the
// operations the token answered with a non-zero code; NANOS the time from the common start to the
// end of the last worker. Exits with 1, after a message on standard error, when the store variable
// is unset or a worker cannot open or close its context, device or file or was not ready at the
// start; with 2 on a wrong command line.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// How far ahead of now the common start lies: time for every worker to open its context, device
// and file (and, for processes, to be forked) before it.
constexpr int64_t kThreadLeadNanos = 200'000'000;
constexpr int64_t kProcessLeadNanos = 300'000'000;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

struct Plan {
    bool write = false;
    bool processes = false;
    int workers = 0;
    int64_t nanos = 0;
};

// What one worker did. Plain bytes of a fixed size, so that a worker process sends it through a
// pipe in one write.
struct Tally {
    int64_t operations = 0;
    int64_t worst_nanos = 0;
    int64_t failures = 0;
    // When the worker stopped, on the monotonic clock.
    int64_t end_nanos = 0;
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

// Waits for the start, then repeats the operation on the open file until start + the plan's time.
void Measure(const Plan& plan, int32_t context, int64_t start, Tally& tally) {
    if (Now() >= start) {
        Fail(tally, "not ready at the common start");
        return;
    }
    SleepUntil(start);
    const int64_t end = start + plan.nanos;
    uint8_t data[kSmall] = {};
    int32_t done = 0;
    int64_t now = Now();
    while (now < end) {
        const int64_t begin = now;
        int32_t code = 0;
        if (plan.write) {
            data[0] = static_cast<uint8_t>(tally.operations);
            code = TokenWrite(context, 0, 0, data, kSmall, &done);
        } else {
            code = TokenRead(context, 0, 0, data, kSmall, &done);
        }
        if (code == 0) {
            tally.operations++;
        } else {
            tally.failures++;
        }
        now = Now();
        tally.worst_nanos = std::max(tally.worst_nanos, now - begin);
    }
    tally.end_nanos = now;
}

// One worker: its own context, device and file, the measurement, and everything closed again.
Tally RunWorker(const Plan& plan, int worker, int64_t start) {
    Tally tally;
    tally.worker = worker;
    int32_t context = 0;
    if (!Step(tally, "TokenCreateContext", TokenCreateContext(&context, 0, 0))) {
        return tally;
    }
    if (Step(tally, "TokenOpenDevice", TokenOpenDevice(context, 0, 0))) {
        keyra::FileInfoRecord record{};
        const int32_t file = plan.write ? kFirstWriteFile + worker : kReadFile;
        if (Step(tally, "TokenOpenFile",
                 TokenOpenFile(context, 0, file, record.bytes(), keyra::kFileInfoRecordSize))) {
            Measure(plan, context, start, tally);
            Step(tally, "TokenCloseFile", TokenCloseFile(context));
        }
        Step(tally, "TokenCloseDevice", TokenCloseDevice(context));
    }
    Step(tally, "TokenDeleteContext", TokenDeleteContext(context));
    return tally;
}

std::vector<Tally> RunThreads(const Plan& plan, int64_t start) {
    std::vector<Tally> tallies(static_cast<size_t>(plan.workers));
    std::vector<std::thread> threads;
    try {
        for (int w = 0; w < plan.workers; w++) {
            threads.emplace_back([&plan, &tallies, w, start] {
                tallies[static_cast<size_t>(w)] = RunWorker(plan, w, start);
            });
        }
    } catch (const std::system_error& e) {
        Tally& unstarted = tallies[threads.size()];
        unstarted.worker = static_cast<int32_t>(threads.size());
        Fail(unstarted, std::string("no thread: ") + e.what());
    }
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
std::vector<Tally> RunProcesses(const Plan& plan, int64_t start) {
    std::vector<Tally> tallies(static_cast<size_t>(plan.workers));
    int ends[2];
    if (pipe(ends) != 0) {
        Fail(tallies[0], std::string("no pipe: ") + std::strerror(errno));
        return tallies;
    }
    std::vector<pid_t> children;
    for (int w = 0; w < plan.workers; w++) {
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            const Tally tally = RunWorker(plan, w, start);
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
    if (argc != 5) {
        return false;
    }
    const std::string kind = argv[1];
    const std::string unit = argv[2];
    long workers = 0;
    long millis = 0;
    if ((kind != "read" && kind != "write") || (unit != "threads" && unit != "processes") ||
        !ParseNumber(argv[3], 1, kMaxWorkers, workers) ||
        !ParseNumber(argv[4], 1, kMaxMillis, millis)) {
        return false;
    }
    plan.write = kind == "write";
    plan.processes = unit == "processes";
    plan.workers = static_cast<int>(workers);
    plan.nanos = int64_t{millis} * 1'000'000;
    return true;
}

// Prints the outcome line; answers false, after saying why, when any worker's figures do not count.
bool Report(const std::vector<Tally>& tallies, int64_t start) {
    bool counted = true;
    for (const Tally& tally : tallies) {
        if (tally.error[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", kProgram, tally.error);
            counted = false;
        }
    }
    if (!counted) {
        return false;
    }
    std::string counts;
    int64_t worst = 0;
    int64_t failures = 0;
    int64_t end = start;
    for (const Tally& tally : tallies) {
        counts += (counts.empty() ? "" : ",") + std::to_string(tally.operations);
        worst = std::max(worst, tally.worst_nanos);
        failures += tally.failures;
        end = std::max(end, tally.end_nanos);
    }
    std::printf("%s %" PRId64 " %" PRId64 " %" PRId64 "\n", counts.c_str(), worst, failures,
                end - start);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    if (!ParsePlan(argc, argv, plan)) {
        std::fprintf(stderr, "usage: %s read|write threads|processes N MILLIS (N 1 to %ld)\n",
                     kProgram, kMaxWorkers);
        return 2;
    }
    // Never a default store: the writers overwrite files 100 and up of whatever store they open.
    const char* store = std::getenv(kStoreVariable);
    if (store == nullptr || store[0] == '\0') {
        std::fprintf(stderr, "%s: %s names no store\n", kProgram, kStoreVariable);
        return 1;
    }
    const int64_t start = Now() + (plan.processes ? kProcessLeadNanos : kThreadLeadNanos);
    const std::vector<Tally> tallies =
        plan.processes ? RunProcesses(plan, start) : RunThreads(plan, start);
    return Report(tallies, start) ? 0 : 1;
}
