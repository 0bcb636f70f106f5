// The emulated device's contents, shared by every context of the process.
#ifndef KEYRA_SOFTTOKEN_DEVICE_H
#define KEYRA_SOFTTOKEN_DEVICE_H

#include "softtoken/filesystem.h"
#include "softtoken/property_store.h"
#include "softtoken/security_store.h"

namespace softtoken {

struct Device {
    FileSystem fs;
    SecurityStore security;
    PropertyStore properties;
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_DEVICE_H
