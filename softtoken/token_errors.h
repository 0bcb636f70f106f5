// The software token's result codes. 0 is success; every other value is an error that the bridge
// reports unchanged. The values start at 0x20 so that none of them can be mistaken for the bridge's
// own codes (4 and 17).
#ifndef KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
#define KEYRA_SOFTTOKEN_TOKEN_ERRORS_H

#include <cstdint>

namespace softtoken {

constexpr int32_t kOk = 0;

// The entry is not implemented by this token.
constexpr int32_t kErrNotSupported = 0x20;
// The context handle is zero, was never issued, or its context has been deleted.
constexpr int32_t kErrInvalidHandle = 0x21;
// An argument is out of range, or a required pointer is null.
constexpr int32_t kErrInvalidParameter = 0x22;
// The device named does not exist.
constexpr int32_t kErrNoDevice = 0x23;
// The entry needs the device open in this context, and it is not.
constexpr int32_t kErrDeviceNotOpen = 0x24;
// The device is already open in this context.
constexpr int32_t kErrDeviceAlreadyOpen = 0x25;
// The token ran out of memory.
constexpr int32_t kErrOutOfMemory = 0x26;
// No further context can be created.
constexpr int32_t kErrTooManyContexts = 0x27;
// An unexpected internal failure.
constexpr int32_t kErrInternal = 0x2F;

// The codes of access control, cryptography and properties.
// The code presented does not match the stored one; one retry has been used.
constexpr int32_t kErrWrongPin = 0x40;
// No retry is left: the code can be neither verified nor changed.
constexpr int32_t kErrPinBlocked = 0x41;
// The token has no code yet: it must first be set with TokenChangeCode.
constexpr int32_t kErrPinNotSet = 0x42;
// The entry needs the code verified in this context, or the property may not be read or written.
constexpr int32_t kErrAccessDenied = 0x43;
// No stored code with that reference.
constexpr int32_t kErrUnknownCodeRef = 0x44;
// No property with that selector.
constexpr int32_t kErrUnknownSelector = 0x45;
// The property can be read but not written.
constexpr int32_t kErrReadOnly = 0x46;
// No key slot with that number, or the slot holds no key.
constexpr int32_t kErrUnknownKey = 0x47;
// No algorithm with that number.
constexpr int32_t kErrUnknownAlgorithm = 0x48;
// The output has less room than the result needs.
constexpr int32_t kErrOutputTooSmall = 0x49;

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
