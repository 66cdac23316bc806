#pragma once
// Filled from server dictionaries by key (the key is the property name). Texts stay
// os::Value: whatever the server sends is kept as it came; numbers take the numeric
// reading of what arrives.

#include <cstdint>
#include <memory>

#include "framework/model/KRModel.h"

// A user's balances.
class PXUserAccount : public KRModel {
  OS_CLASS(PXUserAccount, KRModel)
 public:
  std::int64_t uid = 0;
  std::int64_t jewel = 0;  // diamonds
  std::int64_t score = 0;  // Kernix points
};
