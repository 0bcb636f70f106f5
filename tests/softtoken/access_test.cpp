// SPDX-License-Identifier: Apache-2.0
// Access control as the token enforces it: the retry counter kept in the store, the access level a
// verification grants and what revokes it, files' conditions, the access information's create and
// delete conditions, and the keys, which never leave the token and are never stored in the clear.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "softtoken/store/token_errors.h"
#include "tests/softtoken/child_process.h"
#include "tests/softtoken/test_store.h"
#include "token/numbers.h"
#include "token/records.h"
#include "token/token_api.h"

// The key derivations of this process: the token library's calls reach this definition first (a
// program's own symbols come before those of its libraries), which counts them and passes them on.
std::atomic<int> key_derivations{0};

// Default visibility keeps the symbol exported from the program even in a build that hides
// symbols, so that the token library's calls can bind to it. The signature has to match OpenSSL's,
// since callers were compiled against that header.
extern "C" __attribute__((visibility("default"))) int PKCS5_PBKDF2_HMAC(
    const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
    const EVP_MD* digest, int keylen, unsigned char* out) {
    using Derive = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                           unsigned char*);
    // RTLD_NEXT skips this definition and finds the next one in the search order, which is
    // OpenSSL's. An ordinary lookup by name could return this very function, which would then call
    // itself without end. The static makes the lookup happen once.
    static const auto derive = reinterpret_cast<Derive>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    // Counted before the call, so a derivation that fails is counted as well.
    ++key_derivations;
    return derive(pass, passlen, salt, saltlen, iter, digest, keylen, out);
}

namespace softtoken_test {
namespace {

using namespace softtoken;

// How many key derivations `call` made.
template <typename Call>
int DerivationsOf(Call&& call) {
    // The result is the difference of two readings, so earlier derivations do not matter. The
    // counter belongs to the whole process, so a derivation on another thread during `call` would
    // be counted too.
    const int before = key_derivations;
    call();
    return key_derivations - before;
}

// The condition bytes a file or the access information can carry.
// FileConditionsOtherThanTheThreeAreRefused checks that values beside these are turned away.
constexpr uint8_t kAlways = 0x00;
constexpr uint8_t kAfterCode = 0x01;
constexpr uint8_t kNever = 0xFF;

// Asks by identifier, so the file need not be the open one. In the answer 0x01 stands for reading
// and 0x02 for writing; 0x04 goes with the third condition given to CreateFile. The record starts
// zeroed, and a failing call is reported by the EXPECT while the function still returns.
uint8_t Granted(Session& session, int32_t id) {
    keyra::FileInfoRecord record{};
    EXPECT_EQ(kOk, TokenGetFileInfo(session.handle(), keyra::file_info::kById, id, nullptr,
                                    record.bytes(), keyra::kFileInfoRecordSize));
    return record.chGrantedAccess;
}

// std::search finds an empty needle at once in a haystack that has bytes, and finds nothing in an
// empty haystack. An empty dump would therefore pass each "not contained" check, which is why the
// key test first asserts that it got bytes.
bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Tests on this fixture start with kCode as the user code. A test that wants a token without a
// code has to undo that with SetInitialPin(nullptr) before it opens a session.
class AccessTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetInitialPin(kCode);
    }
};

// The count runs 3, 2 after a wrong code, 2 after the reopen, 3 after the right code, 2 and 1
// after two wrong ones, and 0 after the third in a row.
TEST_F(AccessTest, TheRetryCounterIsKeptInTheStoreAndBlocksAtZero) {
    {
        Session session;
        EXPECT_EQ(kErrWrongPin, session.Verify("0000"));
        EXPECT_EQ(2, session.AccessInfo()[1]);
    }
    {
        // Kept across the reopen; a right code restores the retries.
        Session session;
        EXPECT_EQ(2, session.AccessInfo()[1]);
        EXPECT_EQ(kOk, session.Verify());
        EXPECT_EQ(3, session.AccessInfo()[1]);
        EXPECT_EQ(kErrWrongPin, session.Verify("0000"));
        EXPECT_EQ(kErrWrongPin, session.Verify("0000"));
    }
    Session session;
    EXPECT_EQ(1, session.AccessInfo()[1]);
    // The wrong code that uses up the last retry is already answered kErrPinBlocked, not
    // kErrWrongPin.
    EXPECT_EQ(kErrPinBlocked, session.Verify("0000"));
    // A second context, opened while the first still lives, finds the count at 0: the block
    // belongs to the token and not to the context that made the mistakes. From here the right code
    // is refused as well, both for verifying and for changing.
    Session later;
    EXPECT_EQ(0, later.AccessInfo()[1]);
    EXPECT_EQ(kErrPinBlocked, later.Verify());
    EXPECT_EQ(kErrPinBlocked,
              TokenChangeCode(later.handle(), kUserCode,
                              reinterpret_cast<uint8_t*>(const_cast<char*>(kCode)), 9,
                              reinterpret_cast<uint8_t*>(const_cast<char*>(kCode)), 9));
}

// The token's entries take pointers to non-const bytes, hence the cast. The pointer lives only as
// long as the string: Text(kCode) builds a temporary that lasts until the end of the full
// expression, long enough for a call but not for keeping the pointer in a variable.
uint8_t* Text(const std::string& text) {
    return reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
}

// In a process whose files cannot grow past the store's log as it stands (the store can be read,
// not written): a context that holds the code's access tries to change the code, then codes are
// presented, wrong and right. The answer's bits name what did not hold.
const bool kUnwritable = RegisterChildAction("unwritable", [](const std::vector<std::string>&) {
    Session session;
    if (session.opened() != kOk || session.Verify() != kOk || session.Open(1) != kOk) {
        return 1;
    }
    struct stat log = {};
    const char* store = std::getenv("KEYRA_SOFTTOKEN_STORE");
    if (stat((std::string(store) + "-wal").c_str(), &log) != 0) {
        return 1;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(log.st_size);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return 1;
    }
    int failed = 0;
    const std::string next = "next-code-1";
    if (TokenChangeCode(session.handle(), kUserCode, Text(kCode), 9, Text(next), 11) !=
        kErrStoreFailure) {
        failed |= 2;
    }
    std::vector<uint8_t> contents;
    if (session.Read(0, 4, contents) != kErrAccessDenied) {
        failed |= 4;  // the failed change left the access granted
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (session.Verify("0000") != kErrStoreFailure) {
            failed |= 8;
        }
    }
    if (session.Verify() != kErrStoreFailure) {
        failed |= 16;  // a right code accepted by a store that counted no wrong one
    }
    if (session.Read(0, 4, contents) != kErrAccessDenied) {
        failed |= 32;
    }
    // Answered alike, a right and a wrong code cost alike: neither is told apart by its time.
    const int wrong = DerivationsOf([&] { session.Verify("0000"); });
    if (wrong == 0 || wrong != DerivationsOf([&] { session.Verify(); })) {
        failed |= 64;
    }
    // So does the unblocking code: a wrong one costs what the right one does, and neither counts.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (TokenVerify(session.handle(), keyra::code::kUnblockingCode, Text("0000"), 4) !=
            kErrStoreFailure) {
            failed |= 256;
        }
    }
    const int wrongUnblock = DerivationsOf(
        [&] { TokenVerify(session.handle(), keyra::code::kUnblockingCode, Text("0000"), 4); });
    const int rightUnblock = DerivationsOf([&] {
        if (TokenVerify(session.handle(), keyra::code::kUnblockingCode, Text("2468-unblock"), 12) !=
            kErrStoreFailure) {
            failed |= 512;
        }
    });
    if (wrongUnblock == 0 || wrongUnblock != rightUnblock) {
        failed |= 1024;
    }
    const auto change = [&](const char* current) {
        return DerivationsOf([&] {
            TokenChangeCode(session.handle(), kUserCode, Text(current), 9, Text(next), 11);
        });
    };
    if (change("0000-0000") != change(kCode)) {
        failed |= 128;
    }
    return failed;
});

TEST_F(AccessTest, AStoreThatCannotBeWrittenAcceptsNoCode) {
    {
        Session session;
        ASSERT_EQ(kOk, session.CreateFile(1, 4, kAfterCode, kAlways, kAlways));
        ASSERT_EQ(kOk, session.Verify());
        ASSERT_EQ(kOk, TokenChangeCode(session.handle(), keyra::code::kUnblockingCode, nullptr, 0,
                                       Text("2468-unblock"), 12));
    }
    Child child = StartChild("unwritable", {});
    const int status = WaitChild(child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    // Nothing was counted, and the code is the one it was.
    Session session;
    EXPECT_EQ(3, session.AccessInfo()[1]);
    EXPECT_EQ(kOk, session.Verify());
    EXPECT_EQ(
        kOk, TokenVerify(session.handle(), keyra::code::kUnblockingCode, Text("2468-unblock"), 12));
}

// One way to lose the access. `name` becomes part of the test's name, so it may hold only letters,
// digits and underscores. `revoke` is a plain function pointer, so its lambdas cannot capture.
struct Revocation {
    const char* name;
    int32_t (*revoke)(Session&);
};

class RevocationTest : public AccessTest, public ::testing::WithParamInterface<Revocation> {};

// Two contexts verify, one is revoked, and both are asked about the same file. All three of its
// conditions need the code, so the granted bits must drop from 0x07 to 0 in the one and stay 0x07
// in the other.
TEST_P(RevocationTest, RevokesTheAccessGrantedInTheContextOnly) {
    Session session;
    Session neighbour;
    ASSERT_EQ(kOk, session.Verify());
    ASSERT_EQ(kOk, neighbour.Verify());
    ASSERT_EQ(kOk, session.CreateFile(1, 4, kAfterCode, kAfterCode, kAfterCode));
    ASSERT_EQ(kOk, session.Open(1));
    std::vector<uint8_t> contents;
    ASSERT_EQ(kOk, session.Read(0, 4, contents));

    ASSERT_EQ(kOk, GetParam().revoke(session));
    // Closing the device is one of the ways, and after it no file can be opened. This probe
    // recognizes that case and opens the device again, so that the checks below serve every way
    // alike.
    if (TokenOpenFile(session.handle(), 0, 1, nullptr, 0) == kErrDeviceNotOpen) {
        ASSERT_EQ(kOk, TokenOpenDevice(session.handle(), 0, 0));
    }
    ASSERT_EQ(kOk, session.Open(1));
    EXPECT_EQ(kErrAccessDenied, session.Read(0, 4, contents));
    EXPECT_EQ(kErrAccessDenied, session.Write(0, Pattern(1, 4)));
    EXPECT_EQ(0, Granted(session, 1));
    EXPECT_EQ(0x07, Granted(neighbour, 1));
}

// The test demands kOk from each way, so WrongCode turns the kErrWrongPin it expects into kOk and
// any other answer into an error.
INSTANTIATE_TEST_SUITE_P(
    Ways, RevocationTest,
    ::testing::Values(
        Revocation{"ResetSecurityState",
                   [](Session& s) { return TokenResetSecurityState(s.handle(), 0); }},
        Revocation{"CleanupMask4", [](Session& s) { return TokenCleanup(s.handle(), 0x4); }},
        Revocation{"CleanupAll", [](Session& s) { return TokenCleanup(s.handle(), 0); }},
        Revocation{"CloseDevice", [](Session& s) { return TokenCloseDevice(s.handle()); }},
        Revocation{
            "WrongCode",
            [](Session& s) { return s.Verify("0000") == kErrWrongPin ? kOk : kErrInternal; }}),
    [](const ::testing::TestParamInfo<Revocation>& way) { return way.param.name; });

// One row: the file's two conditions, whether the code is presented, and what must follow.
// `granted` adds 0x01 when reading is allowed and 0x02 when writing is.
struct Conditions {
    uint8_t read;
    uint8_t write;
    bool verified;
    int32_t read_result;
    int32_t write_result;
    uint8_t granted;
};

class FileConditionTest : public AccessTest, public ::testing::WithParamInterface<Conditions> {};

TEST_P(FileConditionTest, ReadAndWriteNeedTheirConditionsMet) {
    const Conditions& c = GetParam();
    Session session;
    // The third condition is kNever in each row, so 0x04 stays out of the granted bits even after
    // the code.
    ASSERT_EQ(kOk, session.CreateFile(1, 8, c.read, c.write, kNever));
    if (c.verified) {
        ASSERT_EQ(kOk, session.Verify());
    }
    ASSERT_EQ(kOk, session.Open(1));
    std::vector<uint8_t> contents;
    EXPECT_EQ(c.read_result, session.Read(0, 8, contents));
    EXPECT_EQ(c.write_result, session.Write(0, Pattern(1, 8)));
    EXPECT_EQ(c.granted, Granted(session, 1));
}

// With the code presented, kNever for reading and kAfterCode for writing give a refused read, a
// good write and 0x02 alone.
INSTANTIATE_TEST_SUITE_P(
    Table, FileConditionTest,
    ::testing::Values(Conditions{kAlways, kAlways, false, kOk, kOk, 0x03},
                      Conditions{kAfterCode, kAlways, false, kErrAccessDenied, kOk, 0x02},
                      Conditions{kAlways, kAfterCode, false, kOk, kErrAccessDenied, 0x01},
                      Conditions{kAfterCode, kAfterCode, true, kOk, kOk, 0x03},
                      Conditions{kNever, kAfterCode, true, kErrAccessDenied, kOk, 0x02},
                      Conditions{kAlways, kNever, true, kOk, kErrAccessDenied, 0x01}));

// Each call has one bad byte, in a different position each time, so each condition is checked by
// itself. The empty listing shows that a refused call left no file behind.
TEST_F(AccessTest, FileConditionsOtherThanTheThreeAreRefused) {
    Session session;
    EXPECT_EQ(kErrInvalidParameter, session.CreateFile(1, 8, 0x02, 0, 0));
    EXPECT_EQ(kErrInvalidParameter, session.CreateFile(1, 8, 0, 0x11, 0));
    EXPECT_EQ(kErrInvalidParameter, session.CreateFile(1, 8, 0, 0, 0xFE));
    EXPECT_EQ(std::vector<int32_t>{}, session.Listing());
}

// `owner` has presented the code and `other` has not, so each rule is tried from both sides. The
// second and third arguments of SetAccessInfo are the create and the delete condition.
TEST_F(AccessTest, CreatingAndDeletingFollowTheAccessInformation) {
    Session owner;
    ASSERT_EQ(kOk, owner.Verify());
    ASSERT_EQ(kOk, owner.CreateFile(1, 4));
    ASSERT_EQ(kOk, owner.CreateDir("d", 2));
    ASSERT_EQ(kOk, owner.SetAccessInfo(3, kAfterCode, kNever));
    Session other;
    EXPECT_EQ(kErrAccessDenied, other.CreateFile(3, 4));
    EXPECT_EQ(kErrAccessDenied, other.CreateDir("e"));
    EXPECT_EQ(kOk, owner.CreateFile(3, 4));
    EXPECT_EQ(kOk, owner.CreateDir("e", 4));
    // Never: not even after the code.
    EXPECT_EQ(kErrAccessDenied, TokenDeleteFile(owner.handle(), 0, 1));
    EXPECT_EQ(kErrAccessDenied, TokenDeleteDir(owner.handle(), 0, 2, nullptr));
    // The conditions now change places in effect: anyone creates, and deleting needs the code.
    // `other` was opened before this call and must follow the new rule without reopening.
    ASSERT_EQ(kOk, owner.SetAccessInfo(3, kAlways, kAfterCode));
    EXPECT_EQ(kErrAccessDenied, TokenDeleteFile(other.handle(), 0, 1));
    EXPECT_EQ(kOk, TokenDeleteFile(owner.handle(), 0, 1));
    EXPECT_EQ(kOk, TokenDeleteDir(owner.handle(), 0, 2, nullptr));
    // Identifier 1 is free again after the deletion and can be taken by another context. Though
    // created last, the file is listed first.
    EXPECT_EQ(kOk, other.CreateFile(1, 4));
    EXPECT_EQ((std::vector<int32_t>{1, 3, 4}), other.Listing());
}

// The library's keyless-context HMAC gives the expected value from the clear key; the token must
// reach the same 16 bytes from the key in slot 5, before and after the code changes.
TEST_F(AccessTest, KeysNeverLeaveTheTokenAndOutliveACodeChange) {
    const std::vector<uint8_t> key = Pattern(41, 40);
    std::vector<uint8_t> data = Pattern(42, 100);
    uint8_t expected[16] = {};
    std::vector<uint8_t> key_copy = key;
    ASSERT_EQ(kOk,
              TokenMD5_HMAC(data.data(), 100, key_copy.data(), 40, nullptr, nullptr, expected));
    const std::string next = "next-code-42";
    {
        Session session;
        ASSERT_EQ(kOk, session.Verify());
        ASSERT_EQ(kOk, TokenSetProperty(session.handle(), keyra::selector::kFirstKey + 5, nullptr,
                                        key_copy.data(), 40));
        std::vector<uint8_t> out(40, 0);
        // Refused although this context has presented the code: a key can be set and used but not
        // read back.
        EXPECT_EQ(kErrAccessDenied,
                  TokenGetProperty(session.handle(), keyra::selector::kFirstKey + 5, nullptr,
                                   out.data(), 40));
        ASSERT_EQ(kOk, TokenChangeCode(session.handle(), kUserCode,
                                       reinterpret_cast<uint8_t*>(const_cast<char*>(kCode)), 9,
                                       reinterpret_cast<uint8_t*>(const_cast<char*>(next.data())),
                                       static_cast<int32_t>(next.size())));
        // The context keeps the access it was granted.
        uint8_t mac[16] = {};
        EXPECT_EQ(kOk, TokenMD5HMAC(session.handle(), 5, 0, data.data(), 100, mac));
        EXPECT_TRUE(std::equal(mac, mac + 16, expected));
    }
    Session session;
    uint8_t mac[16] = {};
    // The new context starts without access, so the key cannot be used until the new code is
    // given. The old code is now simply a wrong one and costs a retry, which the right code
    // restores.
    EXPECT_EQ(kErrAccessDenied, TokenMD5HMAC(session.handle(), 5, 0, data.data(), 100, mac));
    EXPECT_EQ(kErrWrongPin, session.Verify());
    ASSERT_EQ(kOk, session.Verify(next));
    EXPECT_EQ(kOk, TokenMD5HMAC(session.handle(), 5, 0, data.data(), 100, mac));
    EXPECT_TRUE(std::equal(mac, mac + 16, expected));

    // Neither code nor key is anywhere in the store's files, log included.
    const std::vector<uint8_t> bytes = StoreBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(Contains(bytes, key));
    // The first 12 bytes are searched for as well, since a key stored in pieces would escape a
    // search for all 40 in a row.
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(key.begin(), key.begin() + 12)));
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(kCode, kCode + 9)));
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(next.begin(), next.end())));
}

constexpr int32_t kUnblocking = keyra::code::kUnblockingCode;
constexpr const char* kPuk = "2468-unblock";

// The unblocking code's maximum of retries and retries left.
std::vector<uint8_t> UnblockingState(Session& session) {
    std::vector<uint8_t> state(2, 0xEE);
    EXPECT_EQ(kOk, TokenGetProperty(session.handle(), keyra::selector::kUnblockingState, nullptr,
                                    state.data(), 2));
    return state;
}

int32_t VerifyUnblocking(Session& session, const std::string& code = kPuk) {
    return TokenVerify(session.handle(), kUnblocking, Text(code),
                       static_cast<int32_t>(code.size()));
}

// Sets `code` without a current one: the first unblocking code, or the PIN anew.
int32_t SetCode(Session& session, int32_t ref, const std::string& code) {
    return TokenChangeCode(session.handle(), ref, nullptr, 0, Text(code),
                           static_cast<int32_t>(code.size()));
}

TEST_F(AccessTest, TheUnblockingCodeSetsABlockedPinAnewAndTheKeysOutliveIt) {
    const std::vector<uint8_t> key = Pattern(51, 24);
    std::vector<uint8_t> data = Pattern(52, 64);
    std::vector<uint8_t> key_copy = key;
    uint8_t expected[16] = {};
    ASSERT_EQ(kOk, TokenMD5_HMAC(data.data(), 64, key_copy.data(), 24, nullptr, nullptr, expected));
    {
        Session session;
        // Only a context that holds the PIN's access sets the first unblocking code.
        EXPECT_EQ(kErrPinNotSet, VerifyUnblocking(session));
        EXPECT_EQ((std::vector<uint8_t>{0, 0}), UnblockingState(session));
        EXPECT_EQ(kErrAccessDenied, SetCode(session, kUnblocking, kPuk));
        ASSERT_EQ(kOk, session.Verify());
        ASSERT_EQ(kOk, TokenSetProperty(session.handle(), keyra::selector::kFirstKey + 2, nullptr,
                                        key_copy.data(), 24));
        ASSERT_EQ(kOk, SetCode(session, kUnblocking, kPuk));
        // A set unblocking code is replaced only with the current one given.
        EXPECT_EQ(kErrInvalidParameter, SetCode(session, kUnblocking, "other-code"));
        for (int wrong = 0; wrong < 3; ++wrong) {
            session.Verify("0000");
        }
        EXPECT_EQ(0, session.AccessInfo()[1]);
    }
    const std::string pin = "new-pin-5";
    {
        Session session;
        // Without the unblocking code verified, the PIN is not set anew.
        EXPECT_EQ(kErrInvalidParameter, SetCode(session, kUserCode, pin));
        // The PIN given as the unblocking code: a wrong one, which uses one of its own retries.
        EXPECT_EQ(kErrWrongPin, VerifyUnblocking(session, kCode));
        EXPECT_EQ((std::vector<uint8_t>{3, 2}), UnblockingState(session));
        EXPECT_EQ(kOk, VerifyUnblocking(session));
        EXPECT_EQ((std::vector<uint8_t>{3, 3}), UnblockingState(session));
        // It grants nothing but the PIN's new setting.
        uint8_t mac[16] = {};
        EXPECT_EQ(kErrAccessDenied, TokenMD5HMAC(session.handle(), 2, 0, data.data(), 64, mac));
        ASSERT_EQ(kOk, SetCode(session, kUserCode, pin));
        EXPECT_EQ(3, session.AccessInfo()[1]);
        // The right is used once.
        EXPECT_EQ(kErrInvalidParameter, SetCode(session, kUserCode, "third-pin"));
    }
    Session session;
    EXPECT_EQ(kErrWrongPin, session.Verify());
    ASSERT_EQ(kOk, session.Verify(pin));
    uint8_t mac[16] = {};
    EXPECT_EQ(kOk, TokenMD5HMAC(session.handle(), 2, 0, data.data(), 64, mac));
    EXPECT_TRUE(std::equal(mac, mac + 16, expected));
    // The unblocking code keeps working, with its retries restored, and is changed with itself.
    const std::string next = "next-unblock";
    EXPECT_EQ(kOk, TokenChangeCode(session.handle(), kUnblocking, Text(kPuk), 12, Text(next), 12));
    EXPECT_EQ(kOk, VerifyUnblocking(session, next));
    const std::vector<uint8_t> bytes = StoreBytes();
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(kPuk, kPuk + 12)));
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(next.begin(), next.end())));
}

TEST_F(AccessTest, TheUnblockingCodeHasItsOwnRetries) {
    {
        Session session;
        ASSERT_EQ(kOk, session.Verify());
        ASSERT_EQ(kOk, SetCode(session, kUnblocking, kPuk));
        EXPECT_EQ(kErrWrongPin, VerifyUnblocking(session, "0000"));
    }
    Session session;
    EXPECT_EQ(kErrWrongPin, VerifyUnblocking(session, "0000"));
    EXPECT_EQ(kErrPinBlocked, VerifyUnblocking(session, "0000"));
    EXPECT_EQ(kErrPinBlocked, VerifyUnblocking(session));
    EXPECT_EQ((std::vector<uint8_t>{3, 0}), UnblockingState(session));
    uint8_t state[2] = {3, 3};
    EXPECT_EQ(kErrReadOnly, TokenSetProperty(session.handle(), keyra::selector::kUnblockingState,
                                             nullptr, state, 2));
    // The PIN's counter is untouched and the PIN still works.
    EXPECT_EQ(3, session.AccessInfo()[1]);
    EXPECT_EQ(kOk, session.Verify());
    EXPECT_EQ(kErrUnknownCodeRef, TokenVerify(session.handle(), 3, Text(kPuk), 12));
}

TEST_F(AccessTest, AFirstCodeSetByChangeCodeIsStoredHashedToo) {
    // Takes back the code the fixture set, before any session opens, so that the first code really
    // comes from SetFirstCode.
    SetInitialPin(nullptr);
    const std::string first = "first-code-77";
    Session session;
    ASSERT_EQ(kOk, session.SetFirstCode(first));
    ASSERT_EQ(kOk, session.Verify(first));
    std::vector<uint8_t> key = Pattern(43, 64);
    ASSERT_EQ(kOk, TokenSetProperty(session.handle(), keyra::selector::kFirstKey, nullptr,
                                    key.data(), 64));
    const std::vector<uint8_t> bytes = StoreBytes();
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(first.begin(), first.end())));
    EXPECT_FALSE(Contains(bytes, std::vector<uint8_t>(key.begin(), key.begin() + 12)));
}

}  // namespace
}  // namespace softtoken_test
