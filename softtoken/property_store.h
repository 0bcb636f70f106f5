// The token's stored properties: those kept as given, rather than computed or held by another part
// of the token. In memory, in the Device.
#ifndef KEYRA_SOFTTOKEN_PROPERTY_STORE_H
#define KEYRA_SOFTTOKEN_PROPERTY_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace softtoken {

// The token's label: 32 bytes, zero on a fresh token.
constexpr size_t kLabelSize = 32;

class PropertyStore {
  public:
    const uint8_t* Label() const { return label_; }
    void SetLabel(const uint8_t* label) { std::memcpy(label_, label, kLabelSize); }

  private:
    uint8_t label_[kLabelSize] = {};
};

}  // namespace softtoken

#endif  // KEYRA_SOFTTOKEN_PROPERTY_STORE_H
