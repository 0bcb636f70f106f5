// The access information record that GetAccessInfo and SetAccessInfo exchange with the token
// library as a property value.
#ifndef KEYRA_SECURITY_ACCESS_INFO_H
#define KEYRA_SECURITY_ACCESS_INFO_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

namespace keyra {

// 16 bytes; the bridge never reads or writes the reserved ones, so they reach the token library as
// zero and whatever it leaves in them is ignored.
struct AccessInfoRecord {
    uint8_t chMaxPinRetries;
    uint8_t chCurPinCounter;
    uint8_t reserved2[2];
    uint8_t chCreateAccess;
    uint8_t chDeleteAccess;
    uint8_t reserved6[10];

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this); }
};

constexpr jint kAccessInfoRecordSize = 16;

static_assert(sizeof(AccessInfoRecord) == kAccessInfoRecordSize, "AccessInfoRecord is 16 bytes");
static_assert(offsetof(AccessInfoRecord, chMaxPinRetries) == 0, "chMaxPinRetries at 0");
static_assert(offsetof(AccessInfoRecord, chCurPinCounter) == 1, "chCurPinCounter at 1");
static_assert(offsetof(AccessInfoRecord, chCreateAccess) == 4, "chCreateAccess at 4");
static_assert(offsetof(AccessInfoRecord, chDeleteAccess) == 5, "chDeleteAccess at 5");

}  // namespace keyra

#endif  // KEYRA_SECURITY_ACCESS_INFO_H
