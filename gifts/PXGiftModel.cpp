/*
 * Registers the fields of one gift on offer and returns its icon and name as plain strings.
 */
#include "gifts/public/PXGiftModel.h"

OS_REGISTER(PXGiftModel) {
  c.property("giftCode", &PXGiftModel::giftCode);
  c.property("giftIcon", &PXGiftModel::giftIcon, "NSString");
  c.property("giftName", &PXGiftModel::giftName, "NSString");
  c.property("isMore", &PXGiftModel::isMore);
  c.property("price", &PXGiftModel::price);
  c.property("exp", &PXGiftModel::exp);
  c.property("giftType", &PXGiftModel::giftType);
}

namespace {
// The type is tested before str() is read, so a missing or numeric value becomes an empty string.
std::string giftModelText(const os::Value& v) { return v.isString() ? v.str() : std::string(); }
}  // namespace

std::string PXGiftModel::giftIconText() const { return giftModelText(giftIcon); }
std::string PXGiftModel::giftNameText() const { return giftModelText(giftName); }
