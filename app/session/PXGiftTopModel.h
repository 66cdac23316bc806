#pragma once
// Filled from server dictionaries by key (the key is the property name). Texts stay
// os::Value: whatever the server sends is kept as it came; numbers take the numeric
// reading of what arrives.

#include <cstdint>
#include <memory>

#include "framework/model/KRModel.h"

// One top gift giver.
class PXGiftTopModel : public KRModel {
  OS_CLASS(PXGiftTopModel, KRModel)
 public:
  os::Value head;
  std::int64_t level = 0;
  os::Value name;
  std::int64_t value = 0;  // amount given
};
