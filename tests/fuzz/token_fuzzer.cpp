// SPDX-License-Identifier: Apache-2.0
// Drives the software token's entries with arbitrary call sequences and arguments.
//
// Each input is a short program: a sequence of entry calls on up to four contexts, each with
// handles, ints, buffers and strings taken from the input. The arguments keep the one promise the
// bridge makes to the token library, that a buffer is as long as the length passed beside it, and
// break every other: null pointers, negative and huge ints, stale and zero handles, names of any
// length, records of the wrong size. Whatever the token answers, it must not crash, overrun a
// buffer or leak. Every input starts from a new store in a folder of its own.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "token/token_api.h"

namespace {

constexpr int kMaxCalls = 24;
constexpr size_t kMaxBuffer = 512;
constexpr int kContexts = 4;

std::filesystem::path g_folder;

// An int as the token sees them most: small values and the edges, sometimes any value.
int32_t Int(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.ConsumeIntegralInRange<int32_t>(-2, 20);
        case 1:
            return in.PickValueInArray<int32_t>(
                {0, 1, 3, 6, 12, 16, 32, 44, 48, 0x100, 0x107, 0x7FFFFFFF, INT32_MIN, -1});
        case 2:
            return in.ConsumeIntegralInRange<int32_t>(0, 300);
        default:
            return in.ConsumeIntegral<int32_t>();
    }
}

// A buffer and the length passed beside it; the pointer is null now and then.
struct Buffer {
    std::vector<uint8_t> bytes;
    bool null = false;

    uint8_t* get() { return null ? nullptr : bytes.data(); }
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
};

Buffer Bytes(FuzzedDataProvider& in, size_t most = kMaxBuffer) {
    Buffer buffer;
    buffer.null = in.ConsumeIntegralInRange(0, 7) == 0;
    const size_t size = in.ConsumeIntegralInRange<size_t>(0, most);
    buffer.bytes = in.ConsumeBytes<uint8_t>(size);
    buffer.bytes.resize(size);
    // Never a zero-length vector's null data(): a valid pointer to nothing.
    buffer.bytes.reserve(1);
    return buffer;
}

// A record-sized buffer: mostly the right size for the entry, sometimes any.
Buffer Record(FuzzedDataProvider& in, size_t size) {
    Buffer buffer = Bytes(in, 0);
    buffer.bytes.assign(in.ConsumeBool() ? size : in.ConsumeIntegralInRange<size_t>(0, 64), 0);
    buffer.bytes.reserve(1);
    return buffer;
}

struct Ints {
    std::vector<int32_t> values;
    bool null = false;

    int32_t* get() { return null ? nullptr : values.data(); }
    int32_t count() const { return static_cast<int32_t>(values.size()); }
};

Ints IntArray(FuzzedDataProvider& in, size_t most) {
    Ints ints;
    ints.null = in.ConsumeIntegralInRange(0, 7) == 0;
    ints.values.assign(in.ConsumeIntegralInRange<size_t>(1, most), 0);
    return ints;
}

// A NUL-terminated string of any bytes, or null.
struct Text {
    std::string text;
    bool null = false;

    const char* get() const { return null ? nullptr : text.c_str(); }
};

Text String(FuzzedDataProvider& in) {
    Text text;
    text.null = in.ConsumeIntegralInRange(0, 7) == 0;
    text.text = in.ConsumeRandomLengthString(40);
    return text;
}

// The handle of a call: one of this input's contexts, or 0, or any value.
int32_t Handle(FuzzedDataProvider& in, const int32_t (&contexts)[kContexts]) {
    const int choice = in.ConsumeIntegralInRange(0, kContexts + 1);
    if (choice < kContexts) {
        return contexts[choice];
    }
    return choice == kContexts ? 0 : in.ConsumeIntegral<int32_t>();
}

void Call(FuzzedDataProvider& in, int32_t (&contexts)[kContexts]) {
    const int32_t h = Handle(in, contexts);
    switch (in.ConsumeIntegralInRange(0, 29)) {
        case 0: {
            const int slot = in.ConsumeIntegralInRange(0, kContexts - 1);
            if (contexts[slot] != 0) {
                TokenDeleteContext(contexts[slot]);
            }
            contexts[slot] = 0;
            TokenCreateContext(in.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &contexts[slot],
                               in.ConsumeIntegralInRange(0, 3) == 0 ? Int(in) : 0, 0);
            break;
        }
        case 1:
            TokenDeleteContext(h);
            break;
        case 2:
            TokenOpenDevice(h, in.ConsumeBool() ? 0 : Int(in), in.ConsumeBool() ? 0 : Int(in));
            break;
        case 3:
            TokenCloseDevice(h);
            break;
        case 4:
            TokenCleanup(h, Int(in));
            break;
        case 5: {
            Buffer record = Record(in, 44);
            TokenCreateFile(h, Int(in), record.get(), record.length());
            break;
        }
        case 6:
            TokenDeleteFile(h, Int(in), Int(in));
            break;
        case 7: {
            Buffer record = Record(in, 44);
            TokenOpenFile(h, Int(in), Int(in), record.get(), record.length());
            break;
        }
        case 8:
            TokenCloseFile(h);
            break;
        case 9: {
            Buffer name = Bytes(in, 32);
            Buffer record = Record(in, 44);
            TokenGetFileInfo(h, Int(in), Int(in), name.get(), record.get(), record.length());
            break;
        }
        case 10:
        case 11: {
            Buffer data = Bytes(in);
            Ints done = IntArray(in, 1);
            const int32_t mode = Int(in);
            const int32_t offset = Int(in);
            if (in.ConsumeBool()) {
                TokenRead(h, mode, offset, data.get(), data.length(), done.get());
            } else {
                TokenWrite(h, mode, offset, data.get(), data.length(), done.get());
            }
            break;
        }
        case 12: {
            Text name = String(in);
            Buffer param = Bytes(in, 16);
            Buffer record = Record(in, 48);
            TokenCreateDir(h, Int(in), name.get(), param.get(), record.get(), record.length());
            break;
        }
        case 13: {
            Buffer name = Bytes(in, 32);
            TokenDeleteDir(h, Int(in), Int(in), name.get());
            break;
        }
        case 14: {
            Text name = String(in);
            TokenChangeDir(h, Int(in), Int(in), name.get());
            break;
        }
        case 15: {
            Ints path = IntArray(in, 12);
            Ints count = IntArray(in, 1);
            const int32_t most = in.ConsumeIntegralInRange<int32_t>(0, path.count());
            TokenGetCurrentDir(h, Int(in), path.get(), most, count.get());
            break;
        }
        case 16: {
            Buffer record = Record(in, 44);
            TokenDirectory(h, Int(in), Int(in), record.get(), record.length());
            break;
        }
        case 17: {
            Buffer code = Bytes(in, 20);
            TokenVerify(h, Int(in), code.get(), code.length());
            break;
        }
        case 18: {
            Buffer old_code = Bytes(in, 20);
            Buffer new_code = Bytes(in, 20);
            TokenChangeCode(h, Int(in), old_code.get(), old_code.length(), new_code.get(),
                            new_code.length());
            break;
        }
        case 19:
            TokenResetSecurityState(h, Int(in));
            break;
        case 20:
        case 21: {
            Buffer param = Bytes(in, 16);
            Buffer value = Bytes(in, 64);
            const int32_t selector = Int(in);
            if (in.ConsumeBool()) {
                TokenGetProperty(h, selector, param.get(), value.get(), value.length());
            } else {
                TokenSetProperty(h, selector, param.get(), value.get(), value.length());
            }
            break;
        }
        case 22: {
            Buffer out = Bytes(in, 64);
            TokenGenRandom(h, Int(in), out.get(), out.length());
            break;
        }
        case 23: {
            Buffer data = Bytes(in);
            Buffer out = Bytes(in, 64);
            Ints done = IntArray(in, 1);
            TokenHashToken(h, Int(in), Int(in), data.get(), data.length(), out.get(), out.length(),
                           done.get());
            break;
        }
        case 24: {
            // A MAC output has room for its 16 bytes, as the bridge makes sure.
            Buffer data = Bytes(in);
            std::vector<uint8_t> mac(16);
            TokenMD5HMAC(h, Int(in), Int(in), data.get(), data.length(),
                         in.ConsumeBool() ? mac.data() : nullptr);
            break;
        }
        case 25: {
            // The host digests write 16 bytes; as with the bridge, their outputs have room.
            Buffer data = Bytes(in);
            std::vector<uint8_t> digest(16);
            TokenMD5_Hash(data.get(), data.length(), in.ConsumeBool() ? digest.data() : nullptr);
            break;
        }
        case 26: {
            Buffer text = Bytes(in);
            Buffer key = Bytes(in, 80);
            std::vector<uint8_t> inner(16);
            std::vector<uint8_t> outer(16);
            std::vector<uint8_t> digest(16);
            TokenMD5_HMAC(text.get(), text.length(), key.get(), key.length(),
                          in.ConsumeBool() ? nullptr : inner.data(),
                          in.ConsumeBool() ? nullptr : outer.data(),
                          in.ConsumeBool() ? digest.data() : nullptr);
            break;
        }
        case 27:
            TokenGetLibVersion();
            TokenGetDriverVersion();
            break;
        default: {
            // Open the device of a context of this input: the path to the deeper entries.
            const int slot = in.ConsumeIntegralInRange(0, kContexts - 1);
            if (contexts[slot] == 0) {
                TokenCreateContext(&contexts[slot], 0, 0);
            }
            TokenOpenDevice(contexts[slot], 0, 0);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Stores in a private folder, on a memory file system where there is one; no initial code,
    // and no long waits for a lock.
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    g_folder = std::filesystem::path(base) / ("keyra-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_folder);
    setenv("KEYRA_SOFTTOKEN_STORE", (g_folder / "store.db").c_str(), 1);
    setenv("KEYRA_SOFTTOKEN_BUSY_TIMEOUT_MS", "100", 1);
    unsetenv("KEYRA_SOFTTOKEN_INITIAL_PIN");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32_t contexts[kContexts] = {};
    for (int i = 0; i < kMaxCalls && in.remaining_bytes() > 0; ++i) {
        Call(in, contexts);
    }
    for (int32_t handle : contexts) {
        if (handle != 0) {
            TokenDeleteContext(handle);
        }
    }
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal", "-turn"}) {
        std::filesystem::remove(g_folder / (std::string("store.db") + suffix), ignored);
    }
    return 0;
}
