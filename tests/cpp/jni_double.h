// SPDX-License-Identifier: Apache-2.0
// A JNI environment for the C++ tests: a function table in which every slot traps and names itself
// unless this double provides it, a small object model behind the references it hands out, a log
// of every call it receives, failures on request, and its own checks of JNI discipline.
//
// Provided slots: GetObjectClass, GetFieldID, GetIntField, SetIntField, GetByteField, SetByteField,
// GetMethodID, CallVoidMethodV (C++ CallVoidMethod goes through it), NewStringUTF, GetArrayLength,
// Get/ReleaseByteArrayElements, Get/ReleaseIntArrayElements, ExceptionCheck, FindClass, ThrowNew.
// Any other slot prints its name and aborts, so an unexpected JNI call fails loudly.
//
// The object model: classes with named fields (name and signature) and void methods taking
// (ILjava/lang/String;) such as Thrown1, which record each (code, message) they receive and can be
// told to throw; plain objects of such classes (the API object, information objects); byte and int
// arrays. Array elements are handed out as a separate copy that reaches the array only when it is
// released with mode 0 or JNI_COMMIT, so a missing release or a write without copy-back is visible.
//
// Discipline checked on every call, each breach reported as a violation naming the call: any call
// but a release or ExceptionCheck while an exception is pending; a null or unknown reference, field
// or method ID; a field read or written with the wrong type; releasing elements that were not
// obtained or were released already. Elements still held when a native method returns are listed by
// HeldElements().
//
// Portable standard C++: the Windows builds run the same tests under wine, where every slot is
// JNICALL (__stdcall on 32-bit Windows).
#ifndef KEYRA_TESTS_CPP_JNI_DOUBLE_H
#define KEYRA_TESTS_CPP_JNI_DOUBLE_H

#include <jni.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keyra_test {

// The names of the function table's slots, in table order (reserved0..3 first).
extern const char* const kJniSlotNames[];
extern const std::size_t kJniSlotCount;

// A field of a class: its name and JNI signature ("I" and "B" can be read and written).
struct FieldSpec {
    std::string name;
    std::string signature;
};

// A report received by a (ILjava/lang/String;)V method such as Thrown1.
struct Report {
    jint code;
    std::string message;
    bool operator==(const Report& other) const {
        return code == other.code && message == other.message;
    }
};

// The exception the double holds as pending: its class name and message.
struct PendingException {
    std::string class_name;
    std::string message;
};

class JniDouble {
  public:
    // The class name of the API object, its signature of Thrown1, and the thrown exception's class.
    static constexpr const char* kApiClass = "keyrajni/KeyraAPI";
    static constexpr const char* kThrown1Signature = "(ILjava/lang/String;)V";
    static constexpr const char* kKeyraException = "keyrajni/KeyraException";

    JniDouble();
    ~JniDouble();
    JniDouble(const JniDouble&) = delete;
    JniDouble& operator=(const JniDouble&) = delete;

    JNIEnv* env() { return &env_; }

    // The object model. Labels name objects and arrays in the log; a class is labelled by the last
    // part of its name ("KeyraAPI").
    jclass DefineClass(const std::string& name, const std::vector<FieldSpec>& fields,
                       const std::vector<std::string>& report_methods = {});
    jobject NewObject(jclass cls, const std::string& label);
    // An object of keyrajni/KeyraAPI (fields hCtx and bInit, method Thrown1) with the given fields.
    jobject NewApi(jint hCtx, jint bInit, const std::string& label = "api");
    jbyteArray NewByteArray(const std::string& label, const std::vector<jbyte>& bytes);
    jintArray NewIntArray(const std::string& label, const std::vector<jint>& ints);

    // Test-side access to fields and arrays; not logged and not checked for pending exceptions.
    int64_t Field(jobject object, const std::string& name) const;
    void SetField(jobject object, const std::string& name, int64_t value);
    std::vector<jbyte> Bytes(jbyteArray array) const;
    std::vector<jint> Ints(jintArray array) const;

    // The reports an object's report methods received, oldest first.
    const std::vector<Report>& Reports(jobject object) const;
    // When set, each report also leaves a keyrajni/KeyraException pending, as a throwing Thrown1.
    void SetThrowing(jobject object, bool throwing);

    // Failures on request.
    // GetFieldID or GetMethodID of this member name returns null, NoSuchFieldError or
    // NoSuchMethodError pending.
    void FailLookup(const std::string& member);
    // Element requests for the array of this label return null, with an OutOfMemoryError pending
    // when with_exception is set.
    void FailElements(const std::string& label, bool with_exception);
    // NewStringUTF returns null with an OutOfMemoryError pending.
    void FailNewString();
    // FindClass returns null with a NoClassDefFoundError pending.
    void FailFindClass();

    // The pending exception, as the VM would hold it.
    const std::optional<PendingException>& Pending() const { return pending_; }
    void Raise(const std::string& class_name, const std::string& message);
    void ClearPending() { pending_.reset(); }

    // Every call received, oldest first: the slot's name and its key arguments, as in
    // "GetFieldID(KeyraAPI, bInit, I)" or "ReleaseByteArrayElements(data, 0)".
    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Adds an entry of the test's own (a token library call, say) to the log.
    void Note(const std::string& entry) { log_.push_back(entry); }
    // Runs before each call is logged, so that a test can interleave entries of its own.
    void BeforeEachCall(std::function<void()> hook) { before_each_call_ = std::move(hook); }

    // Labels of the arrays whose elements are held (obtained and not released), one per request.
    std::vector<std::string> HeldElements() const;

    // Every breach of discipline seen, oldest first. Each is also handed to the handler, which by
    // default prints it and aborts.
    const std::vector<std::string>& Violations() const { return violations_; }
    void OnViolation(std::function<void(const std::string&)> handler) {
        on_violation_ = std::move(handler);
    }

  private:
    struct Entity;
    struct Member;
    struct Held;
    struct Slots;
    friend struct Slots;

    static JniDouble& Of(JNIEnv* env);

    // Each provided slot begins here: runs the hook, logs the entry, and checks that no exception
    // is pending unless the slot is one JNI permits then.
    void Enter(const std::string& entry, bool allowed_while_pending = false);
    void Violation(const std::string& what);

    Entity* Add(std::unique_ptr<Entity> entity);
    Entity* Find(const void* reference) const;
    Entity* Expect(const char* slot, const void* reference, int kind) const;
    const Member* FindField(const Entity& cls, const void* id) const;
    const Member* FindMethod(const Entity& cls, const void* id) const;
    Entity& ClassNamed(const std::string& name);
    std::string LabelOf(const void* reference) const;

    JNINativeInterface_ table_;
    JNIEnv env_;

    std::vector<std::unique_ptr<Entity>> entities_;
    std::vector<std::unique_ptr<Held>> held_;
    std::vector<std::string> log_;
    std::vector<std::string> violations_;
    std::optional<PendingException> pending_;
    std::vector<std::string> failed_lookups_;
    std::vector<std::pair<std::string, bool>> failed_elements_;
    bool fail_new_string_ = false;
    bool fail_find_class_ = false;
    std::function<void()> before_each_call_;
    std::function<void(const std::string&)> on_violation_;
};

}  // namespace keyra_test

#endif  // KEYRA_TESTS_CPP_JNI_DOUBLE_H
