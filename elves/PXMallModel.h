#pragma once
// PXMallModel — the answer of a daily-allowance check or of a purchase, for one item.

#include <cstdint>
#include <memory>
#include <string>

#include "elves/PXElfReading.h"

class PXMallModel {
 public:
  std::int64_t buyNum = 0;
  std::int64_t canBuyNum = 0;
  std::string name;
  std::string ico;
  // The shop item the record was asked for (an allowance belongs to one item).
  std::int64_t propId = 0;

  static std::shared_ptr<PXMallModel> modelWithValue(const os::Value& value) {
    if (!value.isDictionary()) return nullptr;
    os::Dictionary d = value.dict();
    auto m = std::make_shared<PXMallModel>();
    m->buyNum = elfread::integer(d, "buyNum");
    m->canBuyNum = elfread::integer(d, "canBuyNum");
    m->name = elfread::text(d, "name");
    m->ico = elfread::text(d, "ico");
    return m;
  }
};
