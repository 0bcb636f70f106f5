// The software token as KYRADL20.dll doing its real work, under wine, reached through JKyrAI20.dll
// as a 32-bit JVM reaches it: the program loads the bridge from the folder of the files a user
// ships (the build's lib folder, with our KYRADL20.dll beside it), finds the native methods by name
// and calls them with a small JNI environment of its own.
//
//   keyra_softtoken_test first | second | locations
//
// first and second run one after the other, as two processes, on the store that
// KEYRA_SOFTTOKEN_STORE names (emptied before the first): the first sets the PIN, installs two keys
// and writes a file; the second finds all of it as the first left it. locations checks where the
// store goes: a path with characters outside any ANSI code page, and %LOCALAPPDATA% by default,
// and that a store file with a second name (a hard link) is refused.
#include <jni.h>
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "keyrajni_KeyraAPI.h"
#include "softtoken/token_errors.h"

namespace {

int failures = 0;
int checks = 0;

void Check(bool ok, const std::string& what, int line) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAILED (line %d): %s\n", line, what.c_str());
    }
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

// --- A JNI environment with the objects, fields and arrays the bridge uses.

struct FieldSpec {
    const char* name;
    const char* signature;
};

struct ClassSpec {
    std::vector<FieldSpec> fields;
    bool reports;  // has Thrown1(int, String)
};

const ClassSpec kApiClass{{{"hCtx", "I"}, {"bInit", "I"}}, true};
const ClassSpec kFileInfoClass{{{"lID", "I"},
                                {"lFileSize", "I"},
                                {"chFileType", "B"},
                                {"chReadAccess", "B"},
                                {"chWriteAccess", "B"},
                                {"chCryptAccess", "B"},
                                {"chGrantedAccess", "B"}},
                               false};

struct Report {
    jint code;
    std::string message;
};

struct Object {
    explicit Object(const ClassSpec& shape) : cls(&shape) {}
    const ClassSpec* cls;
    std::map<std::string, jint> fields;
    std::vector<Report> reports;
};

// A Java array: bytes or ints. Its elements are handed out as a copy and copied back on release.
struct Array {
    std::vector<jbyte> bytes;
    std::vector<jint> ints;
    int pinned = 0;
};

struct Env {
    JNIEnv env;
    JNINativeInterface_ table;
    std::vector<std::string> strings;
    bool pending = false;
};

Env the_env;

Object* ObjectOf(jobject object) {
    return reinterpret_cast<Object*>(object);
}
Array* ArrayOf(jarray array) {
    return reinterpret_cast<Array*>(array);
}
const FieldSpec* FieldOf(jfieldID field) {
    return reinterpret_cast<const FieldSpec*>(field);
}

char kThrown1Tag;
char kErrorClassTag;

jclass JNICALL GetObjectClass(JNIEnv*, jobject object) {
    return reinterpret_cast<jclass>(const_cast<ClassSpec*>(ObjectOf(object)->cls));
}

jfieldID JNICALL GetFieldID(JNIEnv*, jclass cls, const char* name, const char* signature) {
    for (const FieldSpec& field : reinterpret_cast<const ClassSpec*>(cls)->fields) {
        if (std::strcmp(field.name, name) == 0 && std::strcmp(field.signature, signature) == 0) {
            return reinterpret_cast<jfieldID>(const_cast<FieldSpec*>(&field));
        }
    }
    the_env.pending = true;  // NoSuchFieldError
    return nullptr;
}

jint JNICALL GetIntField(JNIEnv*, jobject object, jfieldID field) {
    return ObjectOf(object)->fields[FieldOf(field)->name];
}
void JNICALL SetIntField(JNIEnv*, jobject object, jfieldID field, jint value) {
    ObjectOf(object)->fields[FieldOf(field)->name] = value;
}
jbyte JNICALL GetByteField(JNIEnv*, jobject object, jfieldID field) {
    return static_cast<jbyte>(ObjectOf(object)->fields[FieldOf(field)->name]);
}
void JNICALL SetByteField(JNIEnv*, jobject object, jfieldID field, jbyte value) {
    ObjectOf(object)->fields[FieldOf(field)->name] = value;
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass cls, const char* name, const char* signature) {
    if (reinterpret_cast<const ClassSpec*>(cls)->reports && std::strcmp(name, "Thrown1") == 0 &&
        std::strcmp(signature, "(ILjava/lang/String;)V") == 0) {
        return reinterpret_cast<jmethodID>(&kThrown1Tag);
    }
    the_env.pending = true;  // NoSuchMethodError
    return nullptr;
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
    the_env.strings.emplace_back(text);
    return reinterpret_cast<jstring>(static_cast<intptr_t>(the_env.strings.size()));
}

void JNICALL CallVoidMethodV(JNIEnv*, jobject object, jmethodID method, va_list args) {
    if (method != reinterpret_cast<jmethodID>(&kThrown1Tag)) {
        return;
    }
    const jint code = va_arg(args, jint);
    const auto text = static_cast<size_t>(reinterpret_cast<intptr_t>(va_arg(args, jstring)));
    ObjectOf(object)->reports.push_back({code, the_env.strings.at(text - 1)});
}

jboolean JNICALL ExceptionCheck(JNIEnv*) {
    return the_env.pending ? JNI_TRUE : JNI_FALSE;
}

jclass JNICALL FindClass(JNIEnv*, const char*) {
    return reinterpret_cast<jclass>(&kErrorClassTag);
}

jint JNICALL ThrowNew(JNIEnv*, jclass, const char*) {
    the_env.pending = true;
    return 0;
}

jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
    const Array* a = ArrayOf(array);
    return static_cast<jsize>(a->bytes.size() + a->ints.size());
}

jbyte* JNICALL GetByteArrayElements(JNIEnv*, jbyteArray array, jboolean* isCopy) {
    Array* a = ArrayOf(array);
    auto* copy = static_cast<jbyte*>(std::malloc(a->bytes.size() + 1));
    std::memcpy(copy, a->bytes.data(), a->bytes.size());
    ++a->pinned;
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    return copy;
}

void JNICALL ReleaseByteArrayElements(JNIEnv*, jbyteArray array, jbyte* elements, jint mode) {
    Array* a = ArrayOf(array);
    if (mode != JNI_ABORT) {
        std::memcpy(a->bytes.data(), elements, a->bytes.size());
    }
    if (mode != JNI_COMMIT) {
        std::free(elements);
        --a->pinned;
    }
}

jint* JNICALL GetIntArrayElements(JNIEnv*, jintArray array, jboolean* isCopy) {
    Array* a = ArrayOf(array);
    auto* copy = static_cast<jint*>(std::malloc((a->ints.size() + 1) * sizeof(jint)));
    std::memcpy(copy, a->ints.data(), a->ints.size() * sizeof(jint));
    ++a->pinned;
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    return copy;
}

void JNICALL ReleaseIntArrayElements(JNIEnv*, jintArray array, jint* elements, jint mode) {
    Array* a = ArrayOf(array);
    if (mode != JNI_ABORT) {
        std::memcpy(a->ints.data(), elements, a->ints.size() * sizeof(jint));
    }
    if (mode != JNI_COMMIT) {
        std::free(elements);
        --a->pinned;
    }
}

void MakeEnv() {
    JNINativeInterface_& t = the_env.table;
    t = JNINativeInterface_{};
    t.GetObjectClass = GetObjectClass;
    t.GetFieldID = GetFieldID;
    t.GetIntField = GetIntField;
    t.SetIntField = SetIntField;
    t.GetByteField = GetByteField;
    t.SetByteField = SetByteField;
    t.GetMethodID = GetMethodID;
    t.NewStringUTF = NewStringUTF;
    t.CallVoidMethodV = CallVoidMethodV;
    t.ExceptionCheck = ExceptionCheck;
    t.FindClass = FindClass;
    t.ThrowNew = ThrowNew;
    t.GetArrayLength = GetArrayLength;
    t.GetByteArrayElements = GetByteArrayElements;
    t.ReleaseByteArrayElements = ReleaseByteArrayElements;
    t.GetIntArrayElements = GetIntArrayElements;
    t.ReleaseIntArrayElements = ReleaseIntArrayElements;
    the_env.env.functions = &the_env.table;
}

// --- Values the tests pass.

using Bytes = std::vector<jbyte>;

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

struct ByteArray {
    explicit ByteArray(Bytes bytes) { array.bytes = std::move(bytes); }
    explicit ByteArray(size_t size) { array.bytes.assign(size, 0); }
    jbyteArray get() { return reinterpret_cast<jbyteArray>(&array); }
    jint size() const { return static_cast<jint>(array.bytes.size()); }
    const Bytes& bytes() const { return array.bytes; }
    Array array;
};

struct IntArray {
    explicit IntArray(size_t size) { array.ints.assign(size, 0); }
    jintArray get() { return reinterpret_cast<jintArray>(&array); }
    jint operator[](size_t i) const { return array.ints.at(i); }
    Array array;
};

// A FileInfo object.
struct FileInfo {
    FileInfo() : object(kFileInfoClass) {}
    jobject get() { return reinterpret_cast<jobject>(&object); }
    jint& operator[](const char* field) { return object.fields[field]; }
    Object object;
};

// The RFC 2202 and RFC 4231 keys and texts.
const Bytes kHiThere = Text("Hi There");
const Bytes kRfc2202Key1(16, 0x0b);
const Bytes kRfc4231Key1(20, 0x0b);
const char* kRfc2202Mac1 = "9294727a3638bb1c13f48ef8158bfc9d";
const char* kRfc4231Mac1 = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";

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

std::string Hex(const Bytes& bytes) {
    std::string hex;
    char digits[3];
    for (jbyte byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<uint8_t>(byte));
        hex += digits;
    }
    return hex;
}

// --- The bridge's native methods, found by name.

template <typename Function>
Function Find(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        std::printf("FAILED: no export %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}
#define NATIVE(name) \
    Find<decltype(&Java_keyrajni_KeyraAPI_##name)>(module, "Java_keyrajni_KeyraAPI_" #name)

struct Bridge {
    explicit Bridge(HMODULE module)
        : CreateContext(NATIVE(CreateContext)),
          OpenDevice(NATIVE(OpenDevice)),
          CloseDevice(NATIVE(CloseDevice)),
          DeleteContext(NATIVE(DeleteContext)),
          FreeLibrary(NATIVE(FreeLibrary)),
          CreateFile(NATIVE(CreateFile)),
          OpenFile(NATIVE(OpenFile)),
          CloseFile(NATIVE(CloseFile)),
          Read(NATIVE(Read)),
          Write(NATIVE(Write)),
          Verify(NATIVE(Verify)),
          ChangeCode(NATIVE(ChangeCode)),
          SetProperty(NATIVE(SetProperty)),
          HashToken(NATIVE(HashToken)),
          MD5HMAC(NATIVE(MD5HMAC)),
          MD5_HMAC(NATIVE(MD5_1HMAC)) {}

    decltype(&Java_keyrajni_KeyraAPI_CreateContext) CreateContext;
    decltype(&Java_keyrajni_KeyraAPI_OpenDevice) OpenDevice;
    decltype(&Java_keyrajni_KeyraAPI_CloseDevice) CloseDevice;
    decltype(&Java_keyrajni_KeyraAPI_DeleteContext) DeleteContext;
    decltype(&Java_keyrajni_KeyraAPI_FreeLibrary) FreeLibrary;
    decltype(&Java_keyrajni_KeyraAPI_CreateFile) CreateFile;
    decltype(&Java_keyrajni_KeyraAPI_OpenFile) OpenFile;
    decltype(&Java_keyrajni_KeyraAPI_CloseFile) CloseFile;
    decltype(&Java_keyrajni_KeyraAPI_Read) Read;
    decltype(&Java_keyrajni_KeyraAPI_Write) Write;
    decltype(&Java_keyrajni_KeyraAPI_Verify) Verify;
    decltype(&Java_keyrajni_KeyraAPI_ChangeCode) ChangeCode;
    decltype(&Java_keyrajni_KeyraAPI_SetProperty) SetProperty;
    decltype(&Java_keyrajni_KeyraAPI_HashToken) HashToken;
    decltype(&Java_keyrajni_KeyraAPI_MD5HMAC) MD5HMAC;
    decltype(&Java_keyrajni_KeyraAPI_MD5_1HMAC) MD5_HMAC;
};

// One KeyraAPI object and the checks after each call.
struct Api {
    Api() : object(kApiClass) {}
    JNIEnv* env() { return &the_env.env; }
    jobject self() { return reinterpret_cast<jobject>(&object); }

    // The call before returned without a report and left nothing pending.
    void Ok(const char* what, int line) {
        std::string reports;
        for (const Report& report : object.reports) {
            reports += " " + report.message;
        }
        Check(object.reports.empty() && !the_env.pending, std::string(what) + " reported" + reports,
              line);
        object.reports.clear();
    }
    // The call before reported `code` once, as `message`.
    void Reported(jint code, const char* message, int line) {
        Check(object.reports.size() == 1 && object.reports[0].code == code &&
                  object.reports[0].message == message,
              std::string("expected the report ") + message, line);
        object.reports.clear();
    }

    Object object;
};

// Opens the device in a new context of `api`.
void Open(const Bridge& bridge, Api& api) {
    bridge.CreateContext(api.env(), api.self(), 0, 0);
    api.Ok("CreateContext", __LINE__);
    bridge.OpenDevice(api.env(), api.self(), 0, 0);
    api.Ok("OpenDevice", __LINE__);
}

void Close(const Bridge& bridge, Api& api) {
    bridge.CloseDevice(api.env(), api.self());
    api.Ok("CloseDevice", __LINE__);
    bridge.DeleteContext(api.env(), api.self());
    api.Ok("DeleteContext", __LINE__);
}

void VerifyPin(const Bridge& bridge, Api& api, const Bytes& pin) {
    ByteArray code(pin);
    bridge.Verify(api.env(), api.self(), kUserCode, code.get(), code.size());
}

// The keyed digests over the keys installed by the first run: HMAC-MD5 in slot 0 (RFC 2202, case
// 1) and HMAC-SHA-256 in slot 1 (RFC 4231, case 1).
void CheckKeyedDigests(const Bridge& bridge, Api& api) {
    ByteArray data(kHiThere);
    ByteArray mac(16);
    bridge.MD5HMAC(api.env(), api.self(), 0, 0, data.get(), data.size(), mac.get());
    api.Ok("MD5HMAC", __LINE__);
    CHECK(Hex(mac.bytes()) == kRfc2202Mac1);

    ByteArray out(40);
    IntArray done(1);
    bridge.HashToken(api.env(), api.self(), 3, 1, data.get(), data.size(), out.get(), out.size(),
                     done.get());
    api.Ok("HashToken", __LINE__);
    CHECK(done[0] == 32);
    CHECK(Hex(Bytes(out.bytes().begin(), out.bytes().begin() + 32)) == kRfc4231Mac1);
    CHECK(Bytes(out.bytes().begin() + 32, out.bytes().end()) == Bytes(8, 0));
}

void CheckFile(const Bridge& bridge, Api& api) {
    FileInfo info;
    bridge.OpenFile(api.env(), api.self(), 0, kFileID, info.get());
    api.Ok("OpenFile", __LINE__);
    CHECK(info["lID"] == kFileID && info["lFileSize"] == kFileSize && info["chFileType"] == 1 &&
          info["chWriteAccess"] == 1);
    ByteArray data(static_cast<size_t>(kFileSize));
    IntArray done(1);
    bridge.Read(api.env(), api.self(), 0, 0, data.get(), kFileSize, done.get());
    api.Ok("Read", __LINE__);
    CHECK(done[0] == kFileSize);
    CHECK(data.bytes() == FileContents());
    bridge.CloseFile(api.env(), api.self());
    api.Ok("CloseFile", __LINE__);
}

// The host digest: no context, the key and text given (RFC 2202, HMAC-MD5 cases 2 and 6).
void TestHostHmac(const Bridge& bridge, Api& api) {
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
    for (const Case& c : cases) {
        ByteArray key(c.key);
        ByteArray text(c.text);
        ByteArray digest(16);
        bridge.MD5_HMAC(api.env(), api.self(), text.get(), text.size(), key.get(), key.size(),
                        nullptr, nullptr, digest.get());
        api.Ok("MD5_HMAC", __LINE__);
        CHECK(Hex(digest.bytes()) == c.mac);
    }
}

// A new store: no PIN yet; the first ChangeCode sets it, keys go in after it, and a file is made
// and written.
void RunFirst(const Bridge& bridge) {
    Api api;
    TestHostHmac(bridge, api);
    Open(bridge, api);

    VerifyPin(bridge, api, kPin);
    api.Reported(softtoken::kErrPinNotSet, "Verify(0x42).", __LINE__);
    ByteArray pin(kPin);
    bridge.ChangeCode(api.env(), api.self(), kUserCode, nullptr, 0, pin.get(), pin.size());
    api.Ok("ChangeCode", __LINE__);
    VerifyPin(bridge, api, Text("4321"));
    api.Reported(softtoken::kErrWrongPin, "Verify(0x40).", __LINE__);
    VerifyPin(bridge, api, kPin);
    api.Ok("Verify", __LINE__);

    ByteArray key0(kRfc2202Key1);
    bridge.SetProperty(api.env(), api.self(), kKeySlot0, nullptr, key0.get(), key0.size());
    api.Ok("SetProperty", __LINE__);
    ByteArray key1(kRfc4231Key1);
    bridge.SetProperty(api.env(), api.self(), kKeySlot0 + 1, nullptr, key1.get(), key1.size());
    api.Ok("SetProperty", __LINE__);
    CheckKeyedDigests(bridge, api);

    FileInfo info;
    info["lID"] = kFileID;
    info["lFileSize"] = kFileSize;
    info["chFileType"] = 1;
    info["chWriteAccess"] = 1;
    bridge.CreateFile(api.env(), api.self(), 0, info.get());
    api.Ok("CreateFile", __LINE__);
    CHECK(info["lID"] == kFileID);
    bridge.OpenFile(api.env(), api.self(), 0, kFileID, info.get());
    api.Ok("OpenFile", __LINE__);
    ByteArray contents(FileContents());
    IntArray done(1);
    bridge.Write(api.env(), api.self(), 0, 0, contents.get(), contents.size(), done.get());
    api.Ok("Write", __LINE__);
    CHECK(done[0] == kFileSize);
    CheckFile(bridge, api);

    Close(bridge, api);
    bridge.FreeLibrary(api.env(), api.self());
    api.Ok("FreeLibrary", __LINE__);
}

// Another process on the same store: the PIN, the keys and the file are there.
void RunSecond(const Bridge& bridge) {
    Api api;
    Open(bridge, api);
    CheckFile(bridge, api);
    // The keys need the PIN verified in this context, and the PIN is the one the first run set.
    ByteArray data(kHiThere);
    ByteArray mac(16);
    bridge.MD5HMAC(api.env(), api.self(), 0, 0, data.get(), data.size(), mac.get());
    api.Reported(softtoken::kErrAccessDenied, "MD5HMAC(0x43).", __LINE__);
    VerifyPin(bridge, api, kPin);
    api.Ok("Verify", __LINE__);
    CheckKeyedDigests(bridge, api);
    Close(bridge, api);
    bridge.FreeLibrary(api.env(), api.self());
    api.Ok("FreeLibrary", __LINE__);
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where the store goes, with KEYRA_SOFTTOKEN_STORE set and unset, in folders beside the one it
// names, and that a store file with two names is refused.
void RunLocations(const Bridge& bridge) {
    wchar_t setting[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", setting, MAX_PATH);
    CHECK(length > 0 && length < MAX_PATH);
    std::wstring base(setting, length);
    base = base.substr(0, base.find_last_of(L"\\/"));

    // A folder name in UTF-16 that no ANSI code page holds: the store's path reaches SQLite and the
    // file system whole, and the store opens again at the same place.
    const std::wstring unusual = base + L"\\Schl\u00fcssel \u0436\u4e2d\\softtoken.db";
    CHECK(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", unusual.c_str()) != 0);
    for (int run = 0; run < 2; ++run) {
        Api api;
        Open(bridge, api);
        FileInfo info;
        info["lID"] = kFileID;
        info["lFileSize"] = 1;
        bridge.CreateFile(api.env(), api.self(), 0, info.get());
        if (run == 0) {
            api.Ok("CreateFile", __LINE__);
        } else {
            api.Reported(softtoken::kErrAlreadyExists, "CreateFile(0x31).", __LINE__);
        }
        Close(bridge, api);
    }
    CHECK(IsFile(unusual));

    // A second name (a hard link) would give the store a second log: refused through either name
    // until it is gone.
    const std::wstring second = unusual + L".link";
    CHECK(CreateHardLinkW(second.c_str(), unusual.c_str(), nullptr) != 0);
    for (const std::wstring& name : {unusual, second}) {
        CHECK(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", name.c_str()) != 0);
        Api api;
        bridge.CreateContext(api.env(), api.self(), 0, 0);
        api.Ok("CreateContext", __LINE__);
        bridge.OpenDevice(api.env(), api.self(), 0, 0);
        api.Reported(softtoken::kErrStoreFailure, "OpenDevice(0x51).", __LINE__);
        bridge.DeleteContext(api.env(), api.self());
        api.Ok("DeleteContext", __LINE__);
    }
    CHECK(DeleteFileW(second.c_str()) != 0);
    CHECK(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", unusual.c_str()) != 0);
    {
        Api api;
        Open(bridge, api);
        Close(bridge, api);
    }

    // Unset: %LOCALAPPDATA%\keyra\softtoken.db.
    const std::wstring local = base + L"\\local app data";
    CHECK(SetEnvironmentVariableW(L"KEYRA_SOFTTOKEN_STORE", nullptr) != 0);
    CHECK(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()) != 0);
    {
        Api api;
        Open(bridge, api);
        Close(bridge, api);
    }
    CHECK(IsFile(local + L"\\keyra\\softtoken.db"));

    // Neither: no store, and OpenDevice says so.
    CHECK(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr) != 0);
    Api api;
    bridge.CreateContext(api.env(), api.self(), 0, 0);
    api.Ok("CreateContext", __LINE__);
    bridge.OpenDevice(api.env(), api.self(), 0, 0);
    api.Reported(softtoken::kErrStoreFailure, "OpenDevice(0x51).", __LINE__);
    bridge.FreeLibrary(api.env(), api.self());
    api.Ok("FreeLibrary", __LINE__);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "first" && mode != "second" && mode != "locations") {
        std::printf("usage: keyra_softtoken_test first | second | locations\n");
        return 2;
    }
    // JKyrAI20.dll from the current folder, its KYRADL20.dll from the same folder.
    wchar_t path[MAX_PATH];
    const DWORD length = GetFullPathNameW(L"JKyrAI20.dll", MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        std::printf("FAILED: no full path for JKyrAI20.dll\n");
        return 1;
    }
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::printf("FAILED: LoadLibraryEx(JKyrAI20.dll): error %lu\n", GetLastError());
        return 1;
    }
    HMODULE token = GetModuleHandleW(L"KYRADL20.dll");
    CHECK(token != nullptr && GetProcAddress(token, "RecorderReset") == nullptr);

    MakeEnv();
    const Bridge bridge(module);
    if (mode == "first") {
        RunFirst(bridge);
    } else if (mode == "second") {
        RunSecond(bridge);
    } else {
        RunLocations(bridge);
    }
    CHECK(FreeLibrary(module) != 0);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
