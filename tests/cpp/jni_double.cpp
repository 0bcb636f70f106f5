// SPDX-License-Identifier: Apache-2.0
#include "tests/cpp/jni_double.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace keyra_test {

// The slot names, generated from the jni.h the bridge compiles against; each one is checked against
// the struct's own layout below, so a table read wrongly does not compile.
const char* const kJniSlotNames[] = {
#define KEYRA_JNI_SLOT(index, name) #name,
#include "jni_slots.inc"
#undef KEYRA_JNI_SLOT
};
const std::size_t kJniSlotCount = sizeof kJniSlotNames / sizeof kJniSlotNames[0];

namespace {

// Each line of the include expands to one increment, and the lambda runs at compile time because
// the count is needed as a template argument and in static_asserts.
constexpr std::size_t kSlots = [] {
    std::size_t count = 0;
#define KEYRA_JNI_SLOT(index, name) ++count;
#include "jni_slots.inc"
#undef KEYRA_JNI_SLOT
    return count;
}();

// A slot's index must equal its offset in pointers: slot 6 has to start at byte 24 with 4-byte
// pointers and at byte 48 with 8-byte ones. Otherwise a trap would report the wrong name.
#define KEYRA_JNI_SLOT(index, name)                                               \
    static_assert(offsetof(JNINativeInterface_, name) == (index) * sizeof(void*), \
                  "jni_slots.inc: " #name " is not slot " #index);
#include "jni_slots.inc"
#undef KEYRA_JNI_SLOT

using TrapFunction = void(JNICALL*)(JNIEnv*);
#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit JVM calls every slot with the standard calling convention, and the bridge calls them so
// only if jni.h's JNICALL says so: with any other JNICALL the double and the bridge would agree
// with each other and not with the JVM.
static_assert(std::is_same_v<TrapFunction, void(__stdcall*)(JNIEnv*)>,
              "JNICALL is not the standard calling convention");
#endif
static_assert(sizeof(TrapFunction) == sizeof(void*), "a slot holds one pointer");
static_assert(sizeof(JNINativeInterface_) == kSlots * sizeof(void*),
              "jni_slots.inc does not cover the whole function table");

[[noreturn]] void Unexpected(std::size_t slot) {
    std::fprintf(stderr, "JNI double: unexpected call of %s (slot %u)\n", kJniSlotNames[slot],
                 static_cast<unsigned>(slot));
    // Flushed by hand, since abort need not write out buffered output and the slot's name would be
    // lost.
    std::fflush(stderr);
    std::abort();
}

// One trap per slot: it never returns, so the arguments it was really called with do not matter.
template <std::size_t Slot>
void JNICALL Trap(JNIEnv*) {
    // The index is a template parameter because a trap gets no other hint of which slot it sits
    // in.
    Unexpected(Slot);
}

// Expands the index pack into one trap address per slot, so element n is Trap<n> and the array has
// the same layout as the function table.
template <std::size_t... Slot>
std::array<TrapFunction, sizeof...(Slot)> MakeTraps(std::index_sequence<Slot...>) {
    return {{&Trap<Slot>...}};
}

// Tells which members of an Entity carry meaning. Unscoped, so that it converts to the plain int
// in which the kind is stored and passed.
enum Kind { kClass, kObject, kString, kByteArray, kIntArray };

// The article is part of the text because Expect builds phrases from it, such as "a string where
// an object belongs".
const char* KindName(int kind) {
    switch (kind) {
        case kClass:
            return "a class";
        case kObject:
            return "an object";
        case kString:
            return "a string";
        case kByteArray:
            return "a byte array";
        case kIntArray:
            return "an int array";
        default:
            return "a reference";
    }
}

std::string ModeName(jint mode) {
    switch (mode) {
        case 0:
            return "0";
        case JNI_COMMIT:
            return "JNI_COMMIT";
        case JNI_ABORT:
            return "JNI_ABORT";
        default:
            return "mode " + std::to_string(mode);
    }
}

// Keeps log entries short: "java/lang/OutOfMemoryError" becomes "OutOfMemoryError", and a name
// without a slash is returned whole.
std::string ShortName(const std::string& class_name) {
    const std::size_t slash = class_name.rfind('/');
    return slash == std::string::npos ? class_name : class_name.substr(slash + 1);
}

}  // namespace

// A declared field or method. Its address is handed out as the jfieldID or jmethodID, so a Member
// must not move once its class is defined.
struct JniDouble::Member {
    std::string name;
    std::string signature;
};

// One record for everything a reference can point at. Only the group of members that fits the kind
// is filled; the rest stay empty.
struct JniDouble::Entity {
    int kind = kObject;
    // The name shown in log entries, and for arrays also the key by which FailElements picks its
    // target.
    std::string label;
    // Classes.
    std::string class_name;
    // Held by pointer, so that the IDs taken from these addresses do not depend on where the
    // vector keeps its elements.
    std::vector<std::unique_ptr<Member>> fields;
    std::vector<std::unique_ptr<Member>> methods;
    // Objects.
    Entity* cls = nullptr;
    // One entry per field of the class, created by NewObject. The 64-bit type holds int and byte
    // fields alike, and the slots narrow it when they read.
    std::vector<std::pair<std::string, int64_t>> values;
    std::vector<Report> reports;
    // When set, a call of a report method still records its report and then leaves an exception
    // pending.
    bool throwing = false;
    // Strings and arrays.
    std::string text;
    std::vector<jbyte> bytes;
    std::vector<jint> ints;

    // Gives a pointer into the vector so that callers can write through it, or null for an unknown
    // name.
    int64_t* Value(const std::string& name) {
        for (auto& value : values) {
            if (value.first == name) {
                return &value.second;
            }
        }
        return nullptr;
    }
    // Meant for arrays: a kind other than a byte array is measured by its ints, which are empty
    // except in an int array.
    std::size_t Length() const { return kind == kByteArray ? bytes.size() : ints.size(); }
};

// Elements handed out: a copy of the array's contents, separate from the array itself.
struct JniDouble::Held {
    // Not owned; the entity belongs to the double. Obtain fills exactly one of the two buffers
    // below, and which one is set tells the element type.
    Entity* array;
    std::unique_ptr<jbyte[]> bytes;
    std::unique_ptr<jint[]> ints;

    // The address the caller was given. Even an empty array has a non-null one, since new of zero
    // elements still returns a pointer.
    const void* pointer() const {
        return bytes ? static_cast<const void*>(bytes.get()) : static_cast<const void*>(ints.get());
    }
    // Writes the whole buffer back. The lengths agree because an array entity keeps the size it
    // was created with.
    void CopyBack() const {
        if (bytes) {
            std::copy(bytes.get(), bytes.get() + array->bytes.size(), array->bytes.begin());
        } else {
            std::copy(ints.get(), ints.get() + array->ints.size(), array->ints.begin());
        }
    }
};

namespace {

// Turns an entity's or member's address into the opaque JNI type. The result is only ever compared
// as an address, never read as a T.
template <typename T>
T* Handle(const void* entity) {
    return reinterpret_cast<T*>(const_cast<void*>(entity));
}

}  // namespace

// The provided slots. Each names itself and its key arguments in the log, then checks what it was
// given; on a breach it reports a violation and answers as harmlessly as it can (0 or null).
struct JniDouble::Slots {
    static jclass JNICALL GetObjectClass(JNIEnv* env, jobject object) {
        JniDouble& jni = Of(env);
        // Logged before the check, so that a call with a bad reference still leaves its entry,
        // with "null" or "?" as the label.
        jni.Enter("GetObjectClass(" + jni.LabelOf(object) + ")");
        Entity* entity = jni.Expect("GetObjectClass", object, kObject);
        return entity != nullptr ? Handle<_jclass>(entity->cls) : nullptr;
    }

    static jfieldID JNICALL GetFieldID(JNIEnv* env, jclass cls, const char* name,
                                       const char* signature) {
        JniDouble& jni = Of(env);
        jni.Enter("GetFieldID(" + jni.LabelOf(cls) + ", " + name + ", " + signature + ")");
        Entity* entity = jni.Expect("GetFieldID", cls, kClass);
        if (entity == nullptr) {
            return nullptr;
        }
        // Forced failures go by name alone, so they apply to every class and to methods of the
        // same name as well.
        const bool failed = std::find(jni.failed_lookups_.begin(), jni.failed_lookups_.end(),
                                      name) != jni.failed_lookups_.end();
        if (!failed) {
            for (const auto& field : entity->fields) {
                // Both parts must match, as in a real VM: hCtx declared as "J" is not found when
                // asked for as "I".
                if (field->name == name && field->signature == signature) {
                    return Handle<_jfieldID>(field.get());
                }
            }
        }
        // A forced failure and a field that is really absent end here alike, with null and a
        // pending exception, so the caller cannot tell them apart.
        jni.pending_ = PendingException{"java/lang/NoSuchFieldError", name};
        return nullptr;
    }

    static jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name,
                                         const char* signature) {
        JniDouble& jni = Of(env);
        jni.Enter("GetMethodID(" + jni.LabelOf(cls) + ", " + name + ", " + signature + ")");
        Entity* entity = jni.Expect("GetMethodID", cls, kClass);
        if (entity == nullptr) {
            return nullptr;
        }
        // The same list that GetFieldID consults, which is why FailLookup needs no word on whether
        // it means a field or a method.
        const bool failed = std::find(jni.failed_lookups_.begin(), jni.failed_lookups_.end(),
                                      name) != jni.failed_lookups_.end();
        if (!failed) {
            for (const auto& method : entity->methods) {
                if (method->name == name && method->signature == signature) {
                    return Handle<_jmethodID>(method.get());
                }
            }
        }
        jni.pending_ = PendingException{"java/lang/NoSuchMethodError", name};
        return nullptr;
    }

    // The object and the field a field access names, or null after a violation.
    static int64_t* FieldValue(JniDouble& jni, const char* slot, jobject object, jfieldID id,
                               const char* signature) {
        Entity* entity = jni.Expect(slot, object, kObject);
        if (entity == nullptr) {
            return nullptr;
        }
        // Searches only the object's own class, so an ID obtained from another class is a
        // violation even if that class has a field of the same name.
        const Member* field = jni.FindField(*entity->cls, id);
        if (field == nullptr) {
            jni.Violation(std::string(slot) + " with a field ID that is not one of " +
                          entity->cls->class_name + "'s");
            return nullptr;
        }
        // The accessor must fit the declared type. GetIntField on a field declared "B" is a
        // breach, where a real VM might quietly return wrong data.
        if (field->signature != signature) {
            jni.Violation(std::string(slot) + " of " + field->name + ", whose signature is " +
                          field->signature);
            return nullptr;
        }
        return entity->Value(field->name);
    }

    // Builds the start of a log entry, such as "GetIntField(api.hCtx", and leaves the closing to
    // the caller, because setters add a value first. It reports no violation: the entry has to be
    // logged before the checks run, so an unresolved field is shown as "?".
    static std::string FieldEntry(JniDouble& jni, const char* slot, jobject object, jfieldID id) {
        std::string entry = std::string(slot) + "(" + jni.LabelOf(object) + ".";
        const Entity* entity = jni.Find(object);
        const Member* field = entity != nullptr && entity->kind == kObject
                                  ? jni.FindField(*entity->cls, id)
                                  : nullptr;
        return entry + (field != nullptr ? field->name : std::string("?"));
    }

    static jint JNICALL GetIntField(JNIEnv* env, jobject object, jfieldID id) {
        JniDouble& jni = Of(env);
        jni.Enter(FieldEntry(jni, "GetIntField", object, id) + ")");
        int64_t* value = FieldValue(jni, "GetIntField", object, id, "I");
        // After a violation the pointer is null and 0 is returned, which matters only when the
        // handler lets the test go on.
        return value != nullptr ? static_cast<jint>(*value) : 0;
    }

    static void JNICALL SetIntField(JNIEnv* env, jobject object, jfieldID id, jint value) {
        JniDouble& jni = Of(env);
        jni.Enter(FieldEntry(jni, "SetIntField", object, id) + ", " + std::to_string(value) + ")");
        int64_t* field = FieldValue(jni, "SetIntField", object, id, "I");
        if (field != nullptr) {
            *field = value;
        }
    }

    static jbyte JNICALL GetByteField(JNIEnv* env, jobject object, jfieldID id) {
        JniDouble& jni = Of(env);
        jni.Enter(FieldEntry(jni, "GetByteField", object, id) + ")");
        int64_t* value = FieldValue(jni, "GetByteField", object, id, "B");
        return value != nullptr ? static_cast<jbyte>(*value) : jbyte{0};
    }

    static void JNICALL SetByteField(JNIEnv* env, jobject object, jfieldID id, jbyte value) {
        JniDouble& jni = Of(env);
        // to_string takes the byte as an int, so 65 is logged as "65" and not as a letter.
        jni.Enter(FieldEntry(jni, "SetByteField", object, id) + ", " + std::to_string(value) + ")");
        int64_t* field = FieldValue(jni, "SetByteField", object, id, "B");
        if (field != nullptr) {
            *field = value;
        }
    }

    // The variadic CallVoidMethod of the C++ JNIEnv forwards to this slot, so this is where such
    // calls arrive. The receiver and method are resolved before Enter because the entry names
    // them.
    static void JNICALL CallVoidMethodV(JNIEnv* env, jobject object, jmethodID id, va_list args) {
        JniDouble& jni = Of(env);
        Entity* receiver = jni.Find(object);
        const Member* method = receiver != nullptr && receiver->kind == kObject
                                   ? jni.FindMethod(*receiver->cls, id)
                                   : nullptr;
        const std::string entry = "CallVoidMethodV(" + jni.LabelOf(object) + "." +
                                  (method != nullptr ? method->name : std::string("?"));
        // Without a known method the argument types are unknown, so the va_list must not be read.
        if (method == nullptr) {
            jni.Enter(entry + ")");
            // A bad receiver is reported by Expect itself. The method ID is blamed only when the
            // receiver is sound, which keeps it to one violation per call.
            if (jni.Expect("CallVoidMethodV", object, kObject) != nullptr) {
                jni.Violation("CallVoidMethodV with a method ID that is not one of " +
                              jni.LabelOf(object) + "'s");
            }
            return;
        }
        // Every method the double knows takes (int, String): read them as CallVoidMethod passed
        // them.
        const jint code = va_arg(args, jint);
        const jobject text = va_arg(args, jobject);
        const Entity* string = jni.Find(text);
        const std::string message =
            string != nullptr && string->kind == kString ? string->text : "<null>";
        jni.Enter(entry + ", " + std::to_string(code) + ", " + message + ")");
        // A null message is accepted and recorded as "<null>". A reference that is not a string is
        // a violation, and no report is stored for it.
        if (text != nullptr && jni.Expect("CallVoidMethodV", text, kString) == nullptr) {
            return;
        }
        // Recorded before the exception is raised, so a test can see the report even from a
        // receiver that throws.
        receiver->reports.push_back(Report{code, message});
        if (receiver->throwing) {
            jni.pending_ = PendingException{kKeyraException, message};
        }
    }

    static jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf) {
        JniDouble& jni = Of(env);
        jni.Enter(std::string("NewStringUTF(") + (utf != nullptr ? utf : "<null>") + ")");
        if (utf == nullptr) {
            jni.Violation("NewStringUTF of a null pointer");
            return nullptr;
        }
        // Tested after Enter, so the failed attempt and its text remain in the log.
        if (jni.fail_new_string_) {
            jni.pending_ = PendingException{"java/lang/OutOfMemoryError", "NewStringUTF"};
            return nullptr;
        }
        auto string = std::make_unique<Entity>();
        string->kind = kString;
        // Quoted to set a string apart from an object with the same label; the plain text is kept
        // separately for messages.
        string->label = std::string("\"") + utf + "\"";
        string->text = utf;
        return Handle<_jstring>(jni.Add(std::move(string)));
    }

    static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
        JniDouble& jni = Of(env);
        jni.Enter("GetArrayLength(" + jni.LabelOf(array) + ")");
        const Entity* entity = jni.Find(array);
        // Both array kinds are allowed here, but Expect takes only one. It is therefore called
        // just to report a reference already known to be wrong.
        if (entity == nullptr || (entity->kind != kByteArray && entity->kind != kIntArray)) {
            jni.Expect("GetArrayLength", array, kByteArray);
            return 0;
        }
        return static_cast<jsize>(entity->Length());
    }

    // Shared by both element getters. Each call makes a fresh copy and registers it in held_, so
    // getting the same array twice needs two releases.
    static Held* Obtain(JniDouble& jni, const char* slot, jarray array, jboolean* is_copy,
                        int kind) {
        jni.Enter(std::string(slot) + "(" + jni.LabelOf(array) +
                  (is_copy != nullptr ? ", isCopy" : "") + ")");
        Entity* entity = jni.Expect(slot, array, kind);
        if (entity == nullptr) {
            return nullptr;
        }
        // An armed failure returns null, with or without an OutOfMemoryError. The second form
        // tests callers that look only at the exception and not at the pointer.
        for (const auto& failure : jni.failed_elements_) {
            if (failure.first == entity->label) {
                if (failure.second) {
                    jni.pending_ = PendingException{"java/lang/OutOfMemoryError", slot};
                }
                return nullptr;
            }
        }
        // Truthful, as the elements are separate from the array: writes reach it only through a
        // release that copies back.
        if (is_copy != nullptr) {
            *is_copy = JNI_TRUE;
        }
        auto held = std::make_unique<Held>();
        held->array = entity;
        if (kind == kByteArray) {
            held->bytes.reset(new jbyte[entity->bytes.size()]);
            std::copy(entity->bytes.begin(), entity->bytes.end(), held->bytes.get());
        } else {
            held->ints.reset(new jint[entity->ints.size()]);
            std::copy(entity->ints.begin(), entity->ints.end(), held->ints.get());
        }
        jni.held_.push_back(std::move(held));
        // The pointer survives growth of held_, because the list owns each Held through a pointer
        // of its own.
        return jni.held_.back().get();
    }

    // Undoes one Obtain. For an array {1, 2} whose elements were changed to {1, 9}, mode 0 and
    // JNI_COMMIT leave {1, 9} in the array, while JNI_ABORT leaves {1, 2}.
    static void Release(JniDouble& jni, const char* slot, jarray array, const void* elements,
                        jint mode, int kind) {
        const std::string entry =
            std::string(slot) + "(" + jni.LabelOf(array) + ", " + ModeName(mode) + ")";
        // JNI allows releases while an exception is pending, and cleanup after a failed call
        // depends on it.
        jni.Enter(entry, true);
        Entity* entity = jni.Expect(slot, array, kind);
        if (entity == nullptr) {
            return;
        }
        // Array and address must both match, so releasing one array's elements through another is
        // caught.
        auto held = std::find_if(jni.held_.begin(), jni.held_.end(), [&](const auto& h) {
            return h->array == entity && h->pointer() == elements;
        });
        if (held == jni.held_.end()) {
            jni.Violation(entry + " of elements that were not obtained or were released already");
            return;
        }
        if (mode == 0 || mode == JNI_COMMIT) {
            (*held)->CopyBack();
        } else if (mode != JNI_ABORT) {
            jni.Violation(entry + " with an unknown mode");
            return;
        }
        // JNI_COMMIT keeps the buffer, so a final release is still owed. The other two modes free
        // it here, and the caller's pointer is dead from then on.
        if (mode != JNI_COMMIT) {
            jni.held_.erase(held);
        }
    }

    static jbyte* JNICALL GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* is_copy) {
        Held* held = Obtain(Of(env), "GetByteArrayElements", array, is_copy, kByteArray);
        // Must be the same address that Held::pointer gives, since Release finds the entry by it.
        return held != nullptr ? held->bytes.get() : nullptr;
    }

    static void JNICALL ReleaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements,
                                                 jint mode) {
        Release(Of(env), "ReleaseByteArrayElements", array, elements, mode, kByteArray);
    }

    static jint* JNICALL GetIntArrayElements(JNIEnv* env, jintArray array, jboolean* is_copy) {
        Held* held = Obtain(Of(env), "GetIntArrayElements", array, is_copy, kIntArray);
        return held != nullptr ? held->ints.get() : nullptr;
    }

    static void JNICALL ReleaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                                jint mode) {
        Release(Of(env), "ReleaseIntArrayElements", array, elements, mode, kIntArray);
    }

    static jboolean JNICALL ExceptionCheck(JNIEnv* env) {
        JniDouble& jni = Of(env);
        // Allowed while an exception is pending, since finding that out is its purpose.
        jni.Enter("ExceptionCheck()", true);
        return jni.pending_ ? JNI_TRUE : JNI_FALSE;
    }

    static jclass JNICALL FindClass(JNIEnv* env, const char* name) {
        JniDouble& jni = Of(env);
        jni.Enter(std::string("FindClass(") + name + ")");
        if (jni.fail_find_class_) {
            jni.pending_ = PendingException{"java/lang/NoClassDefFoundError", name};
            return nullptr;
        }
        // An unknown name gets a new, empty class, so a lookup fails only after FailFindClass.
        return Handle<_jclass>(&jni.ClassNamed(name));
    }

    static jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message) {
        JniDouble& jni = Of(env);
        jni.Enter("ThrowNew(" + jni.LabelOf(cls) + ", " +
                  (message != nullptr ? message : "<null>") + ")");
        Entity* entity = jni.Expect("ThrowNew", cls, kClass);
        if (entity == nullptr) {
            return -1;
        }
        // A null message is logged as "<null>" but stored as an empty text.
        jni.pending_ = PendingException{entity->class_name, message != nullptr ? message : ""};
        return 0;
    }
};

// The order matters: the traps cover the whole table first, and reserved0 and the provided slots
// then overwrite theirs. Copying the traps later would wipe both out.
JniDouble::JniDouble() : table_(), env_() {
    const auto traps = MakeTraps(std::make_index_sequence<kSlots>());
    static_assert(sizeof traps == sizeof table_, "one trap per slot");
    // Copied as bytes because the table's members have many different function types, while the
    // traps share one.
    std::memcpy(&table_, traps.data(), sizeof table_);
    // The reserved slot carries the double's address, which is the only way a slot function can
    // get from its JNIEnv back to the double.
    table_.reserved0 = this;

    table_.GetObjectClass = &Slots::GetObjectClass;
    table_.GetFieldID = &Slots::GetFieldID;
    table_.GetIntField = &Slots::GetIntField;
    table_.SetIntField = &Slots::SetIntField;
    table_.GetByteField = &Slots::GetByteField;
    table_.SetByteField = &Slots::SetByteField;
    table_.GetMethodID = &Slots::GetMethodID;
    table_.CallVoidMethodV = &Slots::CallVoidMethodV;
    table_.NewStringUTF = &Slots::NewStringUTF;
    table_.GetArrayLength = &Slots::GetArrayLength;
    table_.GetByteArrayElements = &Slots::GetByteArrayElements;
    table_.ReleaseByteArrayElements = &Slots::ReleaseByteArrayElements;
    table_.GetIntArrayElements = &Slots::GetIntArrayElements;
    table_.ReleaseIntArrayElements = &Slots::ReleaseIntArrayElements;
    table_.ExceptionCheck = &Slots::ExceptionCheck;
    table_.FindClass = &Slots::FindClass;
    table_.ThrowNew = &Slots::ThrowNew;

    // The environment points into this very object, so a double that was copied or moved would
    // leave it pointing at the old table.
    env_.functions = &table_;
    // With this default nothing after a violation runs. The null and 0 answers in the slots take
    // effect only under a handler that returns.
    on_violation_ = [](const std::string& what) {
        std::fprintf(stderr, "JNI double: %s\n", what.c_str());
        std::fflush(stderr);
        std::abort();
    };
}

// Defined here because the owning pointers can delete Entity, Member and Held only where those
// types are complete.
JniDouble::~JniDouble() = default;

JniDouble& JniDouble::Of(JNIEnv* env) {
    return *static_cast<JniDouble*>(env->functions->reserved0);
}

// Every provided slot passes through here before it acts. The pending check comes after the log
// entry, so the offending call is the last one in the log.
void JniDouble::Enter(const std::string& entry, bool allowed_while_pending) {
    // Runs before the entry is added, so the hook sees the state as the code under test left it
    // just before the call.
    if (before_each_call_) {
        before_each_call_();
    }
    log_.push_back(entry);
    if (pending_ && !allowed_while_pending) {
        Violation(entry + " called while " + pending_->class_name + " is pending");
    }
}

void JniDouble::Violation(const std::string& what) {
    // Stored before the handler runs, so the record is complete even if the handler leaves by an
    // exception.
    violations_.push_back(what);
    on_violation_(what);
}

// Takes ownership for the rest of the double's life. Entities are not removed, so handles do not
// dangle and addresses are not reused.
JniDouble::Entity* JniDouble::Add(std::unique_ptr<Entity> entity) {
    entities_.push_back(std::move(entity));
    return entities_.back().get();
}

// Compares addresses and never dereferences the reference, so even a garbage pointer can be looked
// up; it simply yields null.
JniDouble::Entity* JniDouble::Find(const void* reference) const {
    for (const auto& entity : entities_) {
        if (entity.get() == reference) {
            return entity.get();
        }
    }
    return nullptr;
}

// Returns the entity only if it exists and has the wanted kind. Otherwise it reports one
// violation, worded for the first problem found, and returns null, so callers must test the
// result.
JniDouble::Entity* JniDouble::Expect(const char* slot, const void* reference, int kind) const {
    Entity* entity = Find(reference);
    std::string problem;
    if (reference == nullptr) {
        problem = "a null reference";
    } else if (entity == nullptr) {
        problem = "a reference the VM never handed out";
    } else if (entity->kind != kind) {
        problem = std::string(KindName(entity->kind)) + " where " + KindName(kind) + " belongs";
    } else {
        return entity;
    }
    // The cast lets const readers such as Field and Bytes report misuse as well.
    const_cast<JniDouble*>(this)->Violation(std::string(slot) + " with " + problem);
    return nullptr;
}

// The ID is compared as an address among this class's members, so a stale or foreign ID is not
// read.
const JniDouble::Member* JniDouble::FindField(const Entity& cls, const void* id) const {
    for (const auto& field : cls.fields) {
        if (field.get() == id) {
            return field.get();
        }
    }
    return nullptr;
}

const JniDouble::Member* JniDouble::FindMethod(const Entity& cls, const void* id) const {
    for (const auto& method : cls.methods) {
        if (method.get() == id) {
            return method.get();
        }
    }
    return nullptr;
}

// Returns the class already defined under this name, so that repeated lookups give the same
// handle, and defines one without fields if there is none.
JniDouble::Entity& JniDouble::ClassNamed(const std::string& name) {
    for (const auto& entity : entities_) {
        if (entity->kind == kClass && entity->class_name == name) {
            return *entity;
        }
    }
    return *Find(DefineClass(name, {}));
}

// Never complains about a bad reference, because entries are built before the checks: null gives
// "null" and an unknown address "?".
std::string JniDouble::LabelOf(const void* reference) const {
    if (reference == nullptr) {
        return "null";
    }
    const Entity* entity = Find(reference);
    return entity != nullptr ? entity->label : "?";
}

// Adds a class even if the name is taken. ClassNamed would then find the first such class and
// NewApi the last.
jclass JniDouble::DefineClass(const std::string& name, const std::vector<FieldSpec>& fields,
                              const std::vector<std::string>& report_methods) {
    auto cls = std::make_unique<Entity>();
    cls->kind = kClass;
    cls->class_name = name;
    cls->label = ShortName(name);
    for (const FieldSpec& field : fields) {
        cls->fields.push_back(std::make_unique<Member>(Member{field.name, field.signature}));
    }
    for (const std::string& method : report_methods) {
        // All methods get the one signature, on which CallVoidMethodV relies when it reads an int
        // and a string from its arguments.
        cls->methods.push_back(std::make_unique<Member>(Member{method, kThrown1Signature}));
    }
    return Handle<_jclass>(Add(std::move(cls)));
}

jobject JniDouble::NewObject(jclass cls, const std::string& label) {
    Entity* class_entity = Expect("NewObject", cls, kClass);
    if (class_entity == nullptr) {
        return nullptr;
    }
    auto object = std::make_unique<Entity>();
    object->kind = kObject;
    object->label = label;
    object->cls = class_entity;
    for (const auto& field : class_entity->fields) {
        // Fields start at zero, as in Java. Every declared field gets its entry here, so
        // FieldValue finds a value for each field it has resolved.
        object->values.emplace_back(field->name, 0);
    }
    return Handle<_jobject>(Add(std::move(object)));
}

jobject JniDouble::NewApi(jint hCtx, jint bInit, const std::string& label) {
    jclass cls = nullptr;
    // A class the test has already defined under this name is reused, so several API objects share
    // one class and its IDs. It must have both fields, or the SetField calls below are violations.
    for (const auto& entity : entities_) {
        if (entity->kind == kClass && entity->class_name == kApiClass) {
            cls = Handle<_jclass>(entity.get());
        }
    }
    if (cls == nullptr) {
        cls = DefineClass(kApiClass, {{"hCtx", "I"}, {"bInit", "I"}}, {"Thrown1"});
    }
    jobject api = NewObject(cls, label);
    SetField(api, "hCtx", hCtx);
    SetField(api, "bInit", bInit);
    return api;
}

// The array keeps its own copy of the bytes, so later changes to the caller's vector do not reach
// it.
jbyteArray JniDouble::NewByteArray(const std::string& label, const std::vector<jbyte>& bytes) {
    auto array = std::make_unique<Entity>();
    array->kind = kByteArray;
    array->label = label;
    array->bytes = bytes;
    return Handle<_jbyteArray>(Add(std::move(array)));
}

jintArray JniDouble::NewIntArray(const std::string& label, const std::vector<jint>& ints) {
    auto array = std::make_unique<Entity>();
    array->kind = kIntArray;
    array->label = label;
    array->ints = ints;
    return Handle<_jintArray>(Add(std::move(array)));
}

// For the tests' own checks: it bypasses Enter, so it leaves no log entry and works while an
// exception is pending.
int64_t JniDouble::Field(jobject object, const std::string& name) const {
    Entity* entity = Expect("Field", object, kObject);
    const int64_t* value = entity != nullptr ? entity->Value(name) : nullptr;
    if (value == nullptr) {
        const_cast<JniDouble*>(this)->Violation("the test reads a field " + name +
                                                " that the object does not have");
        return 0;
    }
    return *value;
}

// The value is stored without narrowing. GetIntField cuts it down on reading, so 4294967297 would
// be read as 1.
void JniDouble::SetField(jobject object, const std::string& name, int64_t value) {
    Entity* entity = Expect("SetField", object, kObject);
    int64_t* field = entity != nullptr ? entity->Value(name) : nullptr;
    if (field == nullptr) {
        Violation("the test writes a field " + name + " that the object does not have");
        return;
    }
    *field = value;
}

// Shows the array itself and not the elements handed out, so changes not yet released or committed
// are absent.
std::vector<jbyte> JniDouble::Bytes(jbyteArray array) const {
    const Entity* entity = Expect("Bytes", array, kByteArray);
    return entity != nullptr ? entity->bytes : std::vector<jbyte>();
}

std::vector<jint> JniDouble::Ints(jintArray array) const {
    const Entity* entity = Expect("Ints", array, kIntArray);
    return entity != nullptr ? entity->ints : std::vector<jint>();
}

const std::vector<Report>& JniDouble::Reports(jobject object) const {
    // Static, so that the returned reference stays valid after a violation too.
    static const std::vector<Report> kNone;
    const Entity* entity = Expect("Reports", object, kObject);
    return entity != nullptr ? entity->reports : kNone;
}

void JniDouble::SetThrowing(jobject object, bool throwing) {
    Entity* entity = Expect("SetThrowing", object, kObject);
    if (entity != nullptr) {
        entity->throwing = throwing;
    }
}

// Adds to the names that fail; earlier ones stay in force for the life of the double.
void JniDouble::FailLookup(const std::string& member) {
    failed_lookups_.push_back(member);
}

// Goes by label, so arrays sharing one fail together. If a label is armed twice, the first entry
// decides about the exception.
void JniDouble::FailElements(const std::string& label, bool with_exception) {
    failed_elements_.emplace_back(label, with_exception);
}

void JniDouble::FailNewString() {
    // Stays set, so every later NewStringUTF with a non-null text fails.
    fail_new_string_ = true;
}

void JniDouble::FailFindClass() {
    fail_find_class_ = true;
}

// Places the exception directly, without a logged call, and replaces any that is already pending.
void JniDouble::Raise(const std::string& class_name, const std::string& message) {
    pending_ = PendingException{class_name, message};
}

// One label per outstanding copy, in the order obtained, with repeats for an array obtained twice.
// An empty result means that everything was released.
std::vector<std::string> JniDouble::HeldElements() const {
    std::vector<std::string> labels;
    for (const auto& held : held_) {
        labels.push_back(held->array->label);
    }
    return labels;
}

}  // namespace keyra_test
