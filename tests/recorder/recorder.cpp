// SPDX-License-Identifier: Apache-2.0
#include "tests/recorder/recorder.h"

#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "token/token_api.h"

namespace {

enum class Kind { kInt, kBytes, kInts, kRecord, kString };

struct Arg {
    Kind kind;
    int64_t value;        // the int, or the pointer's address
    const void* pointer;  // null for ints and null pointers
};

Arg Int(int32_t value) {
    return {Kind::kInt, value, nullptr};
}
Arg Bytes(uint8_t* pointer) {
    return {Kind::kBytes, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), pointer};
}
Arg Ints(int32_t* pointer) {
    return {Kind::kInts, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), pointer};
}
Arg Record(uint8_t* pointer) {
    return {Kind::kRecord, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), pointer};
}
Arg String(const char* pointer) {
    return {Kind::kString, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), pointer};
}

struct Call {
    int32_t ordinal;
    std::vector<int64_t> args;
    std::vector<std::optional<std::vector<uint8_t>>> bytes;
};

using Slot = std::pair<int32_t, int32_t>;  // ordinal, argument

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<int32_t, int32_t> results;
    std::map<Slot, std::vector<uint8_t>> outputs;
    std::map<Slot, int32_t> captures;
};

State& Recorder() {
    static State state;
    return state;
}

// How many bytes to capture behind argument `index` when the test did not say.
size_t DefaultCapture(const std::vector<Arg>& args, size_t index) {
    const Arg& arg = args[index];
    if (arg.kind == Kind::kString) {
        return std::strlen(static_cast<const char*>(arg.pointer)) + 1;
    }
    if (arg.kind == Kind::kRecord && index + 1 < args.size() && args[index + 1].value > 0) {
        return static_cast<size_t>(args[index + 1].value);
    }
    return 0;
}

int32_t Answer(int32_t ordinal, std::initializer_list<Arg> list) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    const std::vector<Arg> args(list);

    Call call{ordinal, {}, {}};
    for (size_t i = 0; i < args.size(); ++i) {
        call.args.push_back(args[i].value);
        if (args[i].pointer == nullptr) {
            call.bytes.emplace_back(std::nullopt);
            continue;
        }
        auto capture = state.captures.find({ordinal, static_cast<int32_t>(i)});
        const size_t length = capture != state.captures.end() ? static_cast<size_t>(capture->second)
                                                              : DefaultCapture(args, i);
        const auto* begin = static_cast<const uint8_t*>(args[i].pointer);
        call.bytes.emplace_back(std::vector<uint8_t>(begin, begin + length));
    }
    state.calls.push_back(std::move(call));

    for (size_t i = 0; i < args.size(); ++i) {
        auto output = state.outputs.find({ordinal, static_cast<int32_t>(i)});
        if (output == state.outputs.end() || output->second.empty() || args[i].pointer == nullptr ||
            args[i].kind == Kind::kString) {
            continue;
        }
        std::memcpy(const_cast<void*>(args[i].pointer), output->second.data(),
                    output->second.size());
    }

    auto result = state.results.find(ordinal);
    return result != state.results.end() ? result->second : 0;
}

const Call* FindCall(State& state, int32_t call) {
    if (call < 0 || static_cast<size_t>(call) >= state.calls.size()) {
        return nullptr;
    }
    return &state.calls[static_cast<size_t>(call)];
}

}  // namespace

extern "C" {

KEYRA_RECORDER_API void RecorderReset(void) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.clear();
    state.results.clear();
    state.outputs.clear();
    state.captures.clear();
}

KEYRA_RECORDER_API void RecorderSetResult(int32_t ordinal, int32_t result) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.results[ordinal] = result;
}

KEYRA_RECORDER_API void RecorderSetOutput(int32_t ordinal, int32_t arg, const uint8_t* bytes,
                                          int32_t length) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.outputs[{ordinal, arg}] = std::vector<uint8_t>(bytes, bytes + length);
}

KEYRA_RECORDER_API void RecorderSetCapture(int32_t ordinal, int32_t arg, int32_t length) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.captures[{ordinal, arg}] = length;
}

KEYRA_RECORDER_API int32_t RecorderCallCount(void) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<int32_t>(state.calls.size());
}

KEYRA_RECORDER_API int32_t RecorderCallOrdinal(int32_t call) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    const Call* found = FindCall(state, call);
    return found != nullptr ? found->ordinal : -1;
}

KEYRA_RECORDER_API int32_t RecorderCallArgCount(int32_t call) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    const Call* found = FindCall(state, call);
    return found != nullptr ? static_cast<int32_t>(found->args.size()) : -1;
}

KEYRA_RECORDER_API int64_t RecorderCallArg(int32_t call, int32_t arg) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    const Call* found = FindCall(state, call);
    if (found == nullptr || arg < 0 || static_cast<size_t>(arg) >= found->args.size()) {
        return 0;
    }
    return found->args[static_cast<size_t>(arg)];
}

KEYRA_RECORDER_API int32_t RecorderCallBytes(int32_t call, int32_t arg, uint8_t* out,
                                             int32_t capacity) {
    State& state = Recorder();
    std::lock_guard<std::mutex> lock(state.mutex);
    const Call* found = FindCall(state, call);
    if (found == nullptr || arg < 0 || static_cast<size_t>(arg) >= found->bytes.size() ||
        !found->bytes[static_cast<size_t>(arg)]) {
        return -1;
    }
    const std::vector<uint8_t>& bytes = *found->bytes[static_cast<size_t>(arg)];
    const size_t n = capacity < 0 ? 0 : std::min(bytes.size(), static_cast<size_t>(capacity));
    if (n > 0) {
        std::memcpy(out, bytes.data(), n);
    }
    return static_cast<int32_t>(bytes.size());
}

// The token library's entries, each recorded under its ordinal.

KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_HMAC(uint8_t* pbText, int32_t lTextLen,
                                                       uint8_t* pbKey, int32_t lKeyLen,
                                                       uint8_t* pbInner, uint8_t* pbOuter,
                                                       uint8_t* pbDigest) {
    return Answer(2, {Bytes(pbText), Int(lTextLen), Bytes(pbKey), Int(lKeyLen), Bytes(pbInner),
                      Bytes(pbOuter), Bytes(pbDigest)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5_Hash(uint8_t* pbData, int32_t lDataLen,
                                                       uint8_t* pbDigest) {
    return Answer(3, {Bytes(pbData), Int(lDataLen), Bytes(pbDigest)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeCode(int32_t hCtx, int32_t lCodeRef,
                                                         uint8_t* pbOldCode, int32_t lOldLen,
                                                         uint8_t* pbNewCode, int32_t lNewLen) {
    return Answer(5, {Int(hCtx), Int(lCodeRef), Bytes(pbOldCode), Int(lOldLen), Bytes(pbNewCode),
                      Int(lNewLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenChangeDir(int32_t hCtx, int32_t lMode, int32_t lDirID,
                                                        const char* szName) {
    return Answer(6, {Int(hCtx), Int(lMode), Int(lDirID), String(szName)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCleanup(int32_t hCtx, int32_t lWhat) {
    return Answer(7, {Int(hCtx), Int(lWhat)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseDevice(int32_t hCtx) {
    return Answer(8, {Int(hCtx)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCloseFile(int32_t hCtx) {
    return Answer(9, {Int(hCtx)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateContext(int32_t* phCtx, int32_t lFlags,
                                                            int32_t lReserved) {
    return Answer(11, {Ints(phCtx), Int(lFlags), Int(lReserved)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateDir(int32_t hCtx, int32_t lFlags,
                                                        const char* szName, uint8_t* pbParam,
                                                        uint8_t* pRecord, int32_t lRecordLen) {
    return Answer(12, {Int(hCtx), Int(lFlags), String(szName), Bytes(pbParam), Record(pRecord),
                       Int(lRecordLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenCreateFile(int32_t hCtx, int32_t lFlags,
                                                         uint8_t* pRecord, int32_t lRecordLen) {
    return Answer(13, {Int(hCtx), Int(lFlags), Record(pRecord), Int(lRecordLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteContext(int32_t hCtx) {
    return Answer(15, {Int(hCtx)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteDir(int32_t hCtx, int32_t lMode, int32_t lDirID,
                                                        uint8_t* pbName) {
    return Answer(16, {Int(hCtx), Int(lMode), Int(lDirID), Bytes(pbName)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDeleteFile(int32_t hCtx, int32_t lMode,
                                                         int32_t lFileID) {
    return Answer(17, {Int(hCtx), Int(lMode), Int(lFileID)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenDirectory(int32_t hCtx, int32_t lMode, int32_t lIndex,
                                                        uint8_t* pRecord, int32_t lRecordLen) {
    return Answer(19, {Int(hCtx), Int(lMode), Int(lIndex), Record(pRecord), Int(lRecordLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGenRandom(int32_t hCtx, int32_t lFlags,
                                                        uint8_t* pbOut, int32_t lLen) {
    return Answer(20, {Int(hCtx), Int(lFlags), Bytes(pbOut), Int(lLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetCurrentDir(int32_t hCtx, int32_t lMode,
                                                            int32_t* plPath, int32_t lMaxCount,
                                                            int32_t* plCount) {
    return Answer(21, {Int(hCtx), Int(lMode), Ints(plPath), Int(lMaxCount), Ints(plCount)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetDriverVersion(void) {
    return Answer(22, {});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetFileInfo(int32_t hCtx, int32_t lMode,
                                                          int32_t lFileID, uint8_t* pbName,
                                                          uint8_t* pRecord, int32_t lRecordLen) {
    return Answer(
        23, {Int(hCtx), Int(lMode), Int(lFileID), Bytes(pbName), Record(pRecord), Int(lRecordLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetLibVersion(void) {
    return Answer(24, {});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenGetProperty(int32_t hCtx, int32_t lSelector,
                                                          uint8_t* pbParam, uint8_t* pbValue,
                                                          int32_t lValueLen) {
    return Answer(25, {Int(hCtx), Int(lSelector), Bytes(pbParam), Record(pbValue), Int(lValueLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenHashToken(int32_t hCtx, int32_t lAlgorithm,
                                                        int32_t lKeyID, uint8_t* pbData,
                                                        int32_t lDataLen, uint8_t* pbOut,
                                                        int32_t lOutLen, int32_t* plOutDone) {
    return Answer(27, {Int(hCtx), Int(lAlgorithm), Int(lKeyID), Bytes(pbData), Int(lDataLen),
                       Bytes(pbOut), Int(lOutLen), Ints(plOutDone)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenMD5HMAC(int32_t hCtx, int32_t lKeyID, int32_t lFlags,
                                                      uint8_t* pbData, int32_t lDataLen,
                                                      uint8_t* pbMac) {
    return Answer(
        29, {Int(hCtx), Int(lKeyID), Int(lFlags), Bytes(pbData), Int(lDataLen), Bytes(pbMac)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenDevice(int32_t hCtx, int32_t lDevice,
                                                         int32_t lReserved) {
    return Answer(30, {Int(hCtx), Int(lDevice), Int(lReserved)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenOpenFile(int32_t hCtx, int32_t lMode, int32_t lFileID,
                                                       uint8_t* pRecord, int32_t lRecordLen) {
    return Answer(31, {Int(hCtx), Int(lMode), Int(lFileID), Record(pRecord), Int(lRecordLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenRead(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                   uint8_t* pbData, int32_t lLength,
                                                   int32_t* plDone) {
    return Answer(32,
                  {Int(hCtx), Int(lMode), Int(lOffset), Bytes(pbData), Int(lLength), Ints(plDone)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenResetSecurityState(int32_t hCtx, int32_t lLevel) {
    return Answer(33, {Int(hCtx), Int(lLevel)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenSetProperty(int32_t hCtx, int32_t lSelector,
                                                          uint8_t* pbParam, uint8_t* pbValue,
                                                          int32_t lValueLen) {
    return Answer(34, {Int(hCtx), Int(lSelector), Bytes(pbParam), Record(pbValue), Int(lValueLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenVerify(int32_t hCtx, int32_t lCodeRef,
                                                     uint8_t* pbCode, int32_t lCodeLen) {
    return Answer(35, {Int(hCtx), Int(lCodeRef), Bytes(pbCode), Int(lCodeLen)});
}
KEYRA_TOKEN_API int32_t KEYRA_TOKEN_CALL TokenWrite(int32_t hCtx, int32_t lMode, int32_t lOffset,
                                                    uint8_t* pbData, int32_t lLength,
                                                    int32_t* plDone) {
    return Answer(36,
                  {Int(hCtx), Int(lMode), Int(lOffset), Bytes(pbData), Int(lLength), Ints(plDone)});
}

}  // extern "C"
