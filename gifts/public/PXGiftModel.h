#pragma once
// PXGiftModel — one entry of the gift catalogue ("gifts" of "gift.giftList"), filled
// by property name. The sheet lays its tiles out in the reply's order.

#include <cstdint>
#include <string>

#include "framework/model/KRModel.h"

class PXGiftModel : public KRModel {
  OS_CLASS(PXGiftModel, KRModel)
 public:
  std::int64_t giftCode = 0;  // sent as "giftCode" with "gift.sendGift"
  os::Value giftIcon;         // picture address
  os::Value giftName;         // shown only for the red-pocket entry
  bool isMore = false;        // can be sent in combos and quantities
  std::int64_t price = 0;     // diamonds; below 1 shows as "免费"
  std::int64_t exp = 0;       // experience points shown on the tile
  std::int64_t giftType = 0;  // kRedPocketType marks the red-pocket entry

  static constexpr std::int64_t kRedPocketType = 4;
  bool isRedPocket() const { return giftType == kRedPocketType; }

  // Text fields as text ("" when absent or not text).
  std::string giftIconText() const;
  std::string giftNameText() const;
};
