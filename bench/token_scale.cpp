// SPDX-License-Identifier: Apache-2.0
// keyra-token-scale: how the software token's costs grow with what the store holds, measured at
// the token with nothing in between. Directories of 100, 1,000, 10,000 and 16,384 entries, each in
// a store of its own; the cases at each size take turns in rounds, so that the machine's drift
// falls on every size alike:
//
//   create, an identifier given and identifier 0: one durable TokenCreateFile (the file deleted
//     again, untimed), at 100, 1,000 and 10,000 entries (a directory of 16,384 is full);
//   list: TokenDirectory at a random index, and at the next index after another context's write;
//   read: TokenRead of a whole file of 16 B to 64 KiB read again and again, by turns with memcpy of
//     the same bytes.
//
// Usage: keyra-token-scale FOLDER [--quick]
//
// The stores are made anew in FOLDER. Prints each case's median per size, then the goals: the
// largest size over the smallest (create at most 1.2, list at most 2), and a read's throughput over
// memcpy's (at least 0.25). Exits with status 1 when a goal is missed (never with --quick), 2 when
// the token cannot be used.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "token/records.h"
#include "token/token_api.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "keyra-token-scale";
constexpr int32_t kSizes[] = {100, 1000, 10000, 16384};
constexpr int kCreateSizes = 3;
constexpr int32_t kReadSizes[] = {16, 256, 4096, 16384, 65536};
// The file every store holds besides its directory's others, written by the listing's change.
constexpr int32_t kChangedFile = 1;
constexpr int32_t kChangedBytes = 16;
// The identifiers the created files are given: above every one a store holds.
constexpr int32_t kGivenID = 1 << 20;

[[noreturn]] void Fail(const char* what, int32_t result) {
    std::fprintf(stderr, "%s: %s answered 0x%X\n", kProgram, what, static_cast<unsigned>(result));
    std::exit(2);
}

void Check(const char* what, int32_t result) {
    if (result != 0) {
        Fail(what, result);
    }
}

double NanosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// A context with the device open on the store at `path`.
int32_t Open(const std::string& path) {
    setenv("KEYRA_SOFTTOKEN_STORE", path.c_str(), 1);
    int32_t ctx = 0;
    Check("TokenCreateContext", TokenCreateContext(&ctx, 0, 0));
    Check("TokenOpenDevice", TokenOpenDevice(ctx, 0, 0));
    return ctx;
}

void Close(int32_t ctx) {
    TokenCloseDevice(ctx);
    TokenDeleteContext(ctx);
}

// Creates a file of `size` bytes (identifier 0: the token chooses); its identifier.
int32_t CreateFile(int32_t ctx, int32_t id, int32_t size) {
    keyra::FileInfoRecord record{};
    keyra::PutRecordInt(record.lID, id);
    keyra::PutRecordInt(record.lFileSize, size);
    Check("TokenCreateFile", TokenCreateFile(ctx, 0, record.bytes(), keyra::kFileInfoRecordSize));
    return keyra::GetRecordInt(record.lID);
}

void OpenFile(int32_t ctx, int32_t id) {
    keyra::FileInfoRecord record{};
    Check("TokenOpenFile", TokenOpenFile(ctx, 0, id, record.bytes(), keyra::kFileInfoRecordSize));
}

// A store whose root holds `entries` entries: the changed file and empty files 2, 3, ...
std::string MakeStore(const std::string& folder, int32_t entries) {
    const std::string path = folder + "/scale-" + std::to_string(entries) + ".db";
    for (const char* suffix : {"", "-wal", "-shm", "-turn"}) {
        unlink((path + suffix).c_str());
    }
    const int32_t ctx = Open(path);
    CreateFile(ctx, kChangedFile, kChangedBytes);
    for (int32_t id = 2; id <= entries; ++id) {
        CreateFile(ctx, id, 0);
    }
    Close(ctx);
    return path;
}

struct Sized {
    int32_t entries;
    int32_t lister;
    int32_t writer;
    std::vector<double> create_given;
    std::vector<double> create_chosen;
    std::vector<double> list_random;
    std::vector<double> list_after_change;
};

void CreateRound(Sized& size, int count) {
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        CreateFile(size.writer, kGivenID + i, 16);
        size.create_given.push_back(NanosSince(start));
        Check("TokenDeleteFile", TokenDeleteFile(size.writer, 0, kGivenID + i));
        start = Clock::now();
        const int32_t chosen = CreateFile(size.writer, 0, 16);
        size.create_chosen.push_back(NanosSince(start));
        Check("TokenDeleteFile", TokenDeleteFile(size.writer, 0, chosen));
    }
}

void ListRound(Sized& size, int count, std::mt19937& random) {
    keyra::FileInfoRecord record{};
    const uint8_t change[kChangedBytes] = {1};
    int32_t done = 0;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<int32_t>(random() % static_cast<uint32_t>(size.entries));
        auto start = Clock::now();
        Check("TokenDirectory",
              TokenDirectory(size.lister, 0, index, record.bytes(), keyra::kFileInfoRecordSize));
        size.list_random.push_back(NanosSince(start));
        uint8_t bytes[kChangedBytes];
        std::memcpy(bytes, change, sizeof bytes);
        Check("TokenWrite", TokenWrite(size.writer, 0, 0, bytes, kChangedBytes, &done));
        const int32_t next = (index + 1) % size.entries;
        start = Clock::now();
        Check("TokenDirectory",
              TokenDirectory(size.lister, 0, next, record.bytes(), keyra::kFileInfoRecordSize));
        size.list_after_change.push_back(NanosSince(start));
    }
}

struct ReadCase {
    int32_t bytes;
    double read_ns;
    double memcpy_ns;
};

// Whole reads of one file of `bytes` bytes, by turns with memcpy of as many bytes.
ReadCase Reads(const std::string& folder, int32_t bytes, int batches) {
    const std::string path = folder + "/scale-reads.db";
    for (const char* suffix : {"", "-wal", "-shm", "-turn"}) {
        unlink((path + suffix).c_str());
    }
    const int32_t ctx = Open(path);
    const int32_t id = CreateFile(ctx, 0, bytes);
    OpenFile(ctx, id);
    std::vector<uint8_t> contents(static_cast<size_t>(bytes));
    for (size_t i = 0; i < contents.size(); ++i) {
        contents[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    int32_t done = 0;
    Check("TokenWrite", TokenWrite(ctx, 0, 0, contents.data(), bytes, &done));
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    const int per_batch = std::max(16, static_cast<int>(4'000'000 / (bytes + 256)));
    std::vector<double> read_ns;
    std::vector<double> copy_ns;
    for (int batch = 0; batch < batches; ++batch) {
        auto start = Clock::now();
        for (int i = 0; i < per_batch; ++i) {
            if (TokenRead(ctx, 0, 0, out.data(), bytes, &done) != 0 || done != bytes) {
                Fail("TokenRead", -1);
            }
        }
        read_ns.push_back(NanosSince(start) / per_batch);
        start = Clock::now();
        for (int i = 0; i < per_batch; ++i) {
            std::memcpy(out.data(), contents.data(), static_cast<size_t>(bytes));
            // Every copy is made: the compiler may assume the bytes are read.
            asm volatile("" : : "r"(out.data()) : "memory");
        }
        copy_ns.push_back(NanosSince(start) / per_batch);
    }
    if (out != contents) {
        Fail("TokenRead (the bytes read)", -1);
    }
    Close(ctx);
    return {bytes, Median(read_ns), Median(copy_ns)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--quick]\n", kProgram);
        return 2;
    }
    const std::string folder = argv[1];
    const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::perror(kProgram);
        return 2;
    }
    const int rounds = quick ? 2 : 10;
    const int creates = quick ? 3 : 30;
    const int lists = quick ? 20 : 200;
    const int read_batches = quick ? 3 : 60;

    std::vector<Sized> sizes;
    for (const int32_t entries : kSizes) {
        const std::string path = MakeStore(folder, entries);
        Sized size{entries, Open(path), Open(path), {}, {}, {}, {}};
        OpenFile(size.writer, kChangedFile);
        sizes.push_back(size);
    }
    std::mt19937 random(20270102);
    for (int round = 0; round < rounds; ++round) {
        std::vector<size_t> order = {0, 1, 2, 3};
        std::shuffle(order.begin(), order.end(), random);
        for (const size_t i : order) {
            if (i < kCreateSizes) {
                CreateRound(sizes[i], creates);
            }
            ListRound(sizes[i], lists, random);
        }
    }
    std::printf("%-40s %10s %10s %10s %10s\n", "median, us", "100", "1,000", "10,000", "16,384");
    struct Row {
        const char* what;
        std::vector<double> Sized::*samples;
        int count;
    };
    const Row rows[] = {
        {"create, identifier given", &Sized::create_given, kCreateSizes},
        {"create, identifier 0", &Sized::create_chosen, kCreateSizes},
        {"list, a random index", &Sized::list_random, 4},
        {"list, the next index after a change", &Sized::list_after_change, 4},
    };
    std::vector<double> medians[4];
    for (int r = 0; r < 4; ++r) {
        std::printf("%-40s", rows[r].what);
        for (int i = 0; i < rows[r].count; ++i) {
            medians[r].push_back(Median(sizes[static_cast<size_t>(i)].*(rows[r].samples)) / 1000);
            std::printf(" %10.2f", medians[r].back());
        }
        std::printf("\n");
    }
    for (Sized& size : sizes) {
        Close(size.lister);
        Close(size.writer);
    }

    std::vector<ReadCase> reads;
    std::printf("\n%-40s %10s %10s %10s\n", "a whole file read again, median, ns", "read", "memcpy",
                "GB/s read");
    for (const int32_t bytes : kReadSizes) {
        reads.push_back(Reads(folder, bytes, read_batches));
        std::printf("%-40d %10.1f %10.1f %10.2f\n", bytes, reads.back().read_ns,
                    reads.back().memcpy_ns, bytes / reads.back().read_ns);
    }

    struct Goal {
        std::string what;
        double value;
        double bound;
        bool at_most;
    };
    std::vector<Goal> goals = {
        {"create, identifier given, 10,000 / 100", medians[0][2] / medians[0][0], 1.2, true},
        {"create, identifier 0, 10,000 / 100", medians[1][2] / medians[1][0], 1.2, true},
        {"list, a random index, 16,384 / 100", medians[2][3] / medians[2][0], 2, true},
        {"list, after a change, 16,384 / 100", medians[3][3] / medians[3][0], 2, true},
    };
    for (const ReadCase& read : reads) {
        goals.push_back({"read " + std::to_string(read.bytes) + " B, throughput / memcpy's",
                         read.memcpy_ns / read.read_ns, 0.25, false});
    }
    std::printf("\ngoals\n");
    bool met = true;
    for (const Goal& goal : goals) {
        const bool ok = goal.at_most ? goal.value <= goal.bound : goal.value >= goal.bound;
        met = met && ok;
        std::printf("  %-44s %8.3f  %s %.2f: %s\n", goal.what.c_str(), goal.value,
                    goal.at_most ? "at most" : "at least", goal.bound,
                    quick ? "not judged"
                    : ok  ? "met"
                          : "MISSED");
    }
    return quick || met ? 0 : 1;
}
