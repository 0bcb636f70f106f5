// SPDX-License-Identifier: Apache-2.0
// The software token as KYRADL20.dll doing its real work under wine, reached through JKyrAI20.dll
// as a JVM on Windows reaches it (32-bit or 64-bit, as the build): the program runs in the folder
// of the files a user ships (the build's lib folder, with our KYRADL20.dll beside the bridge),
// calls the native methods through their checked exports (native_calls.h) with the JNI double.
//
// The suites run as processes of their own, on the store that KEYRA_SOFTTOKEN_STORE names:
//   SoftTokenLifecycle   the versions and one pass through the lifecycle;
//   SoftTokenFirstRun    on an emptied store: sets the PIN, installs two keys and writes a file;
//   SoftTokenSecondRun   after it, in another process: finds all of it as the first run left it;
//   SoftTokenLocations   where the store goes: a path with characters outside any ANSI code page,
//                        and %LOCALAPPDATA% by default, and that a store file with a second name
//                        (a hard link) is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "keyrajni_KeyraAPI.h"
#include "softtoken/entries/version.h"
#include "tests/cpp/jni_double.h"
#include "tests/cpp/win32/native_calls.h"
#include "token/result_codes.h"

namespace keyra_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Bytes = std::vector<jbyte>;

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

std::string Hex(const Bytes& bytes) {
    std::string hex;
    char digits[3];
    for (jbyte byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<uint8_t>(byte));
        hex += digits;
    }
    return hex;
}

// The RFC 2202 and RFC 4231 keys and texts.
const Bytes kHiThere = Text("Hi There");
const Bytes kRfc2202Key1(16, 0x0b);
const Bytes kRfc4231Key1(20, 0x0b);
constexpr const char* kRfc2202Mac1 = "9294727a3638bb1c13f48ef8158bfc9d";
constexpr const char* kRfc4231Mac1 =
    "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";

const Bytes kPin = Text("1234");
constexpr jint kFileID = 0x4B01;
constexpr jint kFileSize = 64;
constexpr jint kKeySlot0 = 0x100;
constexpr jint kUserCode = 1;

Bytes FileContents() {
    Bytes contents;
    for (jint i = 0; i < kFileSize; ++i) {
        contents.push_back(static_cast<jbyte>(i * 7 + 3));
    }
    return contents;
}

// The bridge over the software token, with one JNI double for the whole test.
class SoftTokenTest : public ::testing::Test {
  protected:
    SoftTokenTest()
        : env(jni.env()),
          file_info(jni.DefineClass("keyrajni/FileInfo", {{"lID", "I"},
                                                          {"lFileSize", "I"},
                                                          {"chFileType", "B"},
                                                          {"chReadAccess", "B"},
                                                          {"chWriteAccess", "B"},
                                                          {"chCryptAccess", "B"},
                                                          {"chGrantedAccess", "B"}})) {}

    // The reports `api` received since the last look, oldest first.
    std::vector<Report> NewReports(jobject api) {
        const std::vector<Report>& all = jni.Reports(api);
        std::size_t& seen = seen_[api];
        std::vector<Report> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }

    // A new API object with a context whose device is open.
    jobject Opened() {
        jobject api = jni.NewApi(0, 0);
        Java_keyrajni_KeyraAPI_CreateContext(env, api, 0, 0);
        Java_keyrajni_KeyraAPI_OpenDevice(env, api, 0, 0);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "opening the device";
        return api;
    }

    void Close(jobject api) {
        Java_keyrajni_KeyraAPI_CloseDevice(env, api);
        Java_keyrajni_KeyraAPI_DeleteContext(env, api);
        Java_keyrajni_KeyraAPI_FreeLibrary(env, api);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "closing the device";
    }

    void Verify(jobject api, const Bytes& pin) {
        Java_keyrajni_KeyraAPI_Verify(env, api, kUserCode, jni.NewByteArray("pin", pin),
                                      static_cast<jint>(pin.size()));
    }

    jobject FileInfo(jint id, jint size) {
        jobject info = jni.NewObject(file_info, "info");
        jni.SetField(info, "lID", id);
        jni.SetField(info, "lFileSize", size);
        return info;
    }

    // The keyed digests over the keys the first run installs: HMAC-MD5 in slot 0 (RFC 2202, case
    // 1) and HMAC-SHA-256 in slot 1 (RFC 4231, case 1).
    void ExpectKeyedDigests(jobject api) {
        jbyteArray data = jni.NewByteArray("data", kHiThere);
        jbyteArray mac = jni.NewByteArray("mac", Bytes(16));
        Java_keyrajni_KeyraAPI_MD5HMAC(env, api, 0, 0, data, static_cast<jint>(kHiThere.size()),
                                       mac);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "MD5HMAC";
        EXPECT_EQ(Hex(jni.Bytes(mac)), kRfc2202Mac1);

        jbyteArray out = jni.NewByteArray("out", Bytes(40));
        jintArray done = jni.NewIntArray("done", {0});
        Java_keyrajni_KeyraAPI_HashToken(env, api, 3, 1, data, static_cast<jint>(kHiThere.size()),
                                         out, 40, done);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "HashToken";
        EXPECT_THAT(jni.Ints(done), ElementsAre(32));
        const Bytes digest = jni.Bytes(out);
        EXPECT_EQ(Hex(Bytes(digest.begin(), digest.begin() + 32)), kRfc4231Mac1);
        EXPECT_EQ(Bytes(digest.begin() + 32, digest.end()), Bytes(8, 0));
    }

    // The file the first run writes, as it left it.
    void ExpectFile(jobject api) {
        jobject info = FileInfo(0, 0);
        Java_keyrajni_KeyraAPI_OpenFile(env, api, 0, kFileID, info);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "OpenFile";
        EXPECT_EQ(jni.Field(info, "lID"), kFileID);
        EXPECT_EQ(jni.Field(info, "lFileSize"), kFileSize);
        EXPECT_EQ(jni.Field(info, "chFileType"), 1);
        EXPECT_EQ(jni.Field(info, "chWriteAccess"), 1);
        jbyteArray data = jni.NewByteArray("data", Bytes(kFileSize));
        jintArray done = jni.NewIntArray("done", {0});
        Java_keyrajni_KeyraAPI_Read(env, api, 0, 0, data, kFileSize, done);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "Read";
        EXPECT_THAT(jni.Ints(done), ElementsAre(kFileSize));
        EXPECT_EQ(jni.Bytes(data), FileContents());
        Java_keyrajni_KeyraAPI_CloseFile(env, api);
        EXPECT_THAT(NewReports(api), IsEmpty()) << "CloseFile";
    }

    JniDouble jni;
    JNIEnv* env;
    jclass file_info;

  private:
    std::map<jobject, std::size_t> seen_;
};

TEST(SoftTokenLibrary, IsTheSoftwareTokenBesideTheBridge) {
    ASSERT_NE(win32::FindExport("Java_keyrajni_KeyraAPI_LoadLibrary"), nullptr);
    const HMODULE token = GetModuleHandleW(L"KYRADL20.dll");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(GetProcAddress(token, "RecorderReset"), nullptr);
}

TEST_F(SoftTokenTest, LifecycleVersionsAndOneSession) {
    jobject api = jni.NewApi(0, 0);
    EXPECT_EQ(Java_keyrajni_KeyraAPI_GetLibVersion(env, api), softtoken::kLibVersion);
    EXPECT_EQ(Java_keyrajni_KeyraAPI_GetDriverVersion(env, api), softtoken::kDriverVersion);

    Java_keyrajni_KeyraAPI_CreateContext(env, api, 0, 0);
    EXPECT_EQ(jni.Field(api, "bInit"), 1);
    EXPECT_NE(jni.Field(api, "hCtx"), 0);
    Java_keyrajni_KeyraAPI_OpenDevice(env, api, 0, 0);
    EXPECT_THAT(NewReports(api), IsEmpty());
    Java_keyrajni_KeyraAPI_OpenDevice(env, api, 0, 0);
    EXPECT_THAT(NewReports(api),
                ElementsAre(Report{keyra::codes::kErrDeviceAlreadyOpen, "OpenDevice(0x25)."}));

    Java_keyrajni_KeyraAPI_CloseDevice(env, api);
    Java_keyrajni_KeyraAPI_DeleteContext(env, api);
    EXPECT_THAT(NewReports(api), IsEmpty());
    EXPECT_EQ(jni.Field(api, "bInit"), 0);
    EXPECT_NE(jni.Field(api, "hCtx"), 0);
    Java_keyrajni_KeyraAPI_FreeLibrary(env, api);
    EXPECT_EQ(jni.Field(api, "hCtx"), 0);
    EXPECT_THAT(NewReports(api), IsEmpty());
}

// The host digest: no context, the key and text given (RFC 2202, HMAC-MD5 cases 2 and 6).
TEST_F(SoftTokenTest, FirstRunHostHmac) {
    struct Case {
        Bytes key;
        Bytes text;
        const char* mac;
    };
    const Case cases[] = {
        {Text("Jefe"), Text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {Bytes(80, static_cast<jbyte>(0xaa)),
         Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    jobject api = jni.NewApi(0, 0);
    for (const Case& c : cases) {
        jbyteArray digest = jni.NewByteArray("digest", Bytes(16));
        Java_keyrajni_KeyraAPI_MD5_1HMAC(env, api, jni.NewByteArray("text", c.text),
                                         static_cast<jint>(c.text.size()),
                                         jni.NewByteArray("key", c.key),
                                         static_cast<jint>(c.key.size()), nullptr, nullptr, digest);
        EXPECT_THAT(NewReports(api), IsEmpty());
        EXPECT_EQ(Hex(jni.Bytes(digest)), c.mac);
    }
}

// A new store: no PIN yet; the first ChangeCode sets it, keys go in after it, and a file is made
// and written.
TEST_F(SoftTokenTest, FirstRunSetsThePinKeysAndAFile) {
    jobject api = Opened();

    Verify(api, kPin);
    EXPECT_THAT(NewReports(api), ElementsAre(Report{keyra::codes::kErrPinNotSet, "Verify(0x42)."}));
    Java_keyrajni_KeyraAPI_ChangeCode(env, api, kUserCode, nullptr, 0,
                                      jni.NewByteArray("pin", kPin),
                                      static_cast<jint>(kPin.size()));
    EXPECT_THAT(NewReports(api), IsEmpty()) << "ChangeCode";
    Verify(api, Text("4321"));
    EXPECT_THAT(NewReports(api), ElementsAre(Report{keyra::codes::kErrWrongPin, "Verify(0x40)."}));
    Verify(api, kPin);
    EXPECT_THAT(NewReports(api), IsEmpty()) << "Verify";

    Java_keyrajni_KeyraAPI_SetProperty(env, api, kKeySlot0, nullptr,
                                       jni.NewByteArray("key0", kRfc2202Key1),
                                       static_cast<jint>(kRfc2202Key1.size()));
    Java_keyrajni_KeyraAPI_SetProperty(env, api, kKeySlot0 + 1, nullptr,
                                       jni.NewByteArray("key1", kRfc4231Key1),
                                       static_cast<jint>(kRfc4231Key1.size()));
    EXPECT_THAT(NewReports(api), IsEmpty()) << "SetProperty";
    ExpectKeyedDigests(api);

    jobject info = FileInfo(kFileID, kFileSize);
    jni.SetField(info, "chFileType", 1);
    jni.SetField(info, "chWriteAccess", 1);
    Java_keyrajni_KeyraAPI_CreateFile(env, api, 0, info);
    EXPECT_THAT(NewReports(api), IsEmpty()) << "CreateFile";
    EXPECT_EQ(jni.Field(info, "lID"), kFileID);
    Java_keyrajni_KeyraAPI_OpenFile(env, api, 0, kFileID, info);
    const Bytes contents = FileContents();
    jintArray done = jni.NewIntArray("done", {0});
    Java_keyrajni_KeyraAPI_Write(env, api, 0, 0, jni.NewByteArray("contents", contents),
                                 static_cast<jint>(contents.size()), done);
    EXPECT_THAT(NewReports(api), IsEmpty()) << "Write";
    EXPECT_THAT(jni.Ints(done), ElementsAre(kFileSize));
    ExpectFile(api);

    Close(api);
}

// Another process on the same store: the PIN, the keys and the file are there.
TEST_F(SoftTokenTest, SecondRunFindsWhatTheFirstLeft) {
    jobject api = Opened();
    ExpectFile(api);
    // The keys need the PIN verified in this context, and the PIN is the one the first run set.
    jbyteArray mac = jni.NewByteArray("mac", Bytes(16));
    Java_keyrajni_KeyraAPI_MD5HMAC(env, api, 0, 0, jni.NewByteArray("data", kHiThere),
                                   static_cast<jint>(kHiThere.size()), mac);
    EXPECT_THAT(NewReports(api),
                ElementsAre(Report{keyra::codes::kErrAccessDenied, "MD5HMAC(0x43)."}));
    Verify(api, kPin);
    EXPECT_THAT(NewReports(api), IsEmpty()) << "Verify";
    ExpectKeyedDigests(api);
    Close(api);
}

// The store the software token names for the next device opened, as keyrajni.SoftToken asks it
// (its library, KeyraSoftToken.dll beside the bridge, calls this export of KYRADL20.dll); empty
// when it names none.
std::wstring NamedStore() {
    // KeyraSoftToken.dll loads beside the bridge, bound to the software token the bridge loaded.
    EXPECT_NE(LoadLibraryW(L"KeyraSoftToken.dll"), nullptr) << "error " << GetLastError();
    using StorePath = int32_t (*)(char*, int32_t*);
    const FARPROC address =
        GetProcAddress(GetModuleHandleW(L"KYRADL20.dll"), "KeyraSoftTokenStorePath");
    if (address == nullptr) {
        ADD_FAILURE() << "KYRADL20.dll exports no KeyraSoftTokenStorePath";
        return L"?";
    }
    const auto named = reinterpret_cast<StorePath>(reinterpret_cast<void*>(address));
    int32_t size = 0;
    const int32_t sized = named(nullptr, &size);
    if (sized == keyra::codes::kErrNotFound) {
        return L"";
    }
    EXPECT_EQ(sized, keyra::codes::kErrBufferTooSmall);
    std::string path(static_cast<size_t>(size), '\0');
    EXPECT_EQ(named(&path[0], &size), keyra::codes::kOk);
    const int wide =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (wide <= 0) {
        ADD_FAILURE() << "KeyraSoftTokenStorePath named no UTF-8 path";
        return L"?";
    }
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &text[0], wide);
    text.pop_back();
    return text;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where the store goes, with KEYRA_SOFTTOKEN_STORE set and unset, in folders beside the one it
// names, and that a store file with two names is refused.
TEST_F(SoftTokenTest, LocationsOfTheStore) {
    wchar_t setting[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", setting, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    std::wstring base(setting, length);
    base = base.substr(0, base.find_last_of(L"\\/"));

    // A folder name in UTF-16 that no ANSI code page holds: the store's path reaches SQLite and the
    // file system whole, and the store opens again at the same place.
    const std::wstring unusual = base + L"\\Schl\u00fcssel \u0436\u4e2d\\softtoken.db";
    ASSERT_NE(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", unusual.c_str()), 0);
    for (int run = 0; run < 2; ++run) {
        jobject api = Opened();
        Java_keyrajni_KeyraAPI_CreateFile(env, api, 0, FileInfo(kFileID, 1));
        if (run == 0) {
            EXPECT_THAT(NewReports(api), IsEmpty());
        } else {
            EXPECT_THAT(NewReports(api),
                        ElementsAre(Report{keyra::codes::kErrAlreadyExists, "CreateFile(0x31)."}));
        }
        Close(api);
    }
    EXPECT_TRUE(IsFile(unusual));

    // A second name (a hard link) would give the store a second log: refused through either name
    // until it is gone.
    const std::wstring second = unusual + L".link";
    ASSERT_NE(CreateHardLinkW(second.c_str(), unusual.c_str(), nullptr), 0);
    for (const std::wstring& name : {unusual, second}) {
        ASSERT_NE(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", name.c_str()), 0);
        jobject api = jni.NewApi(0, 0);
        Java_keyrajni_KeyraAPI_CreateContext(env, api, 0, 0);
        Java_keyrajni_KeyraAPI_OpenDevice(env, api, 0, 0);
        Java_keyrajni_KeyraAPI_DeleteContext(env, api);
        EXPECT_THAT(NewReports(api),
                    ElementsAre(Report{keyra::codes::kErrStoreFailure, "OpenDevice(0x51)."}));
    }
    ASSERT_NE(DeleteFileW(second.c_str()), 0);
    ASSERT_NE(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", unusual.c_str()), 0);
    Close(Opened());
    // Each store the token opens here is the one it names to a program that asks where it is.
    EXPECT_EQ(NamedStore(), unusual);

    // Unset: %LOCALAPPDATA%\keyra\softtoken.db.
    const std::wstring local = base + L"\\local app data";
    ASSERT_NE(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", nullptr), 0);
    ASSERT_NE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()), 0);
    Close(Opened());
    EXPECT_TRUE(IsFile(local + L"\\keyra\\softtoken.db"));
    EXPECT_EQ(NamedStore(), local + L"\\keyra\\softtoken.db");

    // Neither: no store, and OpenDevice says so.
    ASSERT_NE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr), 0);
    EXPECT_EQ(NamedStore(), L"");
    jobject api = jni.NewApi(0, 0);
    Java_keyrajni_KeyraAPI_CreateContext(env, api, 0, 0);
    Java_keyrajni_KeyraAPI_OpenDevice(env, api, 0, 0);
    EXPECT_THAT(NewReports(api),
                ElementsAre(Report{keyra::codes::kErrStoreFailure, "OpenDevice(0x51)."}));
    Java_keyrajni_KeyraAPI_FreeLibrary(env, api);
    EXPECT_THAT(NewReports(api), IsEmpty());
}

}  // namespace
}  // namespace keyra_test
