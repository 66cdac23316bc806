#pragma once
// Filled from server dictionaries by key (the key is the property name). Texts stay
// os::Value: whatever the server sends is kept as it came; numbers take the numeric
// reading of what arrives.

#include <cstdint>
#include <memory>

#include "framework/model/KRModel.h"

// A user's counters.
class PXUserValue : public KRModel {
  OS_CLASS(PXUserValue, KRModel)
 public:
  std::int64_t uid = 0;
  std::int64_t liveNum = 0;
  std::int64_t fansNum = 0;
  std::int64_t followNum = 0;
  std::int64_t friendNum = 0;
  std::int64_t scoreReceive = 0;
  std::int64_t jewelSend = 0;
};
