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

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_TOKEN_ERRORS_H
