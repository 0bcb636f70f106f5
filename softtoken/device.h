// The emulated device's contents, shared by every context of the process.
#ifndef KEYRA_SOFTTOKEN_DEVICE_H
#define KEYRA_SOFTTOKEN_DEVICE_H

#include "softtoken/filesystem.h"

namespace softtoken {

// The token's stored codes, their counters, access information and keys.
struct SecurityStore {};

// The token's numbered properties.
struct PropertyStore {};

struct Device {
    FileSystem fs;
    SecurityStore security;
    PropertyStore properties;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_DEVICE_H
