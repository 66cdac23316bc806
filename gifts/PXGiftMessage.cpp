/*
 * Turns the body of a gift event into a message object that the gift views read. The factory
 * parses the JSON, then sets the sender's picture and level from its arguments and fills in a
 * missing unit. Text fields are kept as loose values, so readers go through text() to get a
 * string. A message can be copied field by field, and certain quantities have a background of
 * their own.
 */
#include "gifts/public/PXGiftMessage.h"

#include "os/core/Json.h"
#include "models/PXJSONModel.h"

// A new field needs a line here and another in mutableCopy(); left out there, copies would carry
// its default.
OS_REGISTER(PXGiftMessage) {
  c.property("fromUid", &PXGiftMessage::fromUid, "NSString");
  c.property("fromHead", &PXGiftMessage::fromHead, "NSString");
  c.property("fromName", &PXGiftMessage::fromName, "NSString");
  c.property("toUid", &PXGiftMessage::toUid, "NSString");
  c.property("toName", &PXGiftMessage::toName, "NSString");
  c.property("level", &PXGiftMessage::level);
  c.property("name", &PXGiftMessage::name, "NSString");
  c.property("icon", &PXGiftMessage::icon, "NSString");
  c.property("iconUrl", &PXGiftMessage::iconUrl, "NSString");
  c.property("price", &PXGiftMessage::price);
  c.property("total", &PXGiftMessage::total);
  c.property("giftStartNum", &PXGiftMessage::giftStartNum);
  c.property("giftNum", &PXGiftMessage::giftNum);
  c.property("giftCode", &PXGiftMessage::giftCode);
  c.property("unit", &PXGiftMessage::unit, "NSString");
  c.property("giftType", &PXGiftMessage::giftType);
  c.property("bgColorStr", &PXGiftMessage::bgColorStr, "NSString");
  c.property("gifUrl", &PXGiftMessage::gifUrl, "NSString");
  c.property("gifTime", &PXGiftMessage::gifTime);
  c.property("png1Url", &PXGiftMessage::png1Url, "NSString");
  c.property("png2Url", &PXGiftMessage::png2Url, "NSString");
}

std::shared_ptr<PXGiftMessage> PXGiftMessage::giftMessageWithBody_head_level(const std::string& body,
                                                                             const os::Value& head,
                                                                             std::int64_t level) {
  auto parsed = os::json::parse(body);
  // A body that does not parse to a dictionary, a list for example, yields null, so callers have
  // to check the result.
  if (!parsed.value.isDictionary()) return nullptr;
  auto event = PXJSONModel::modelWithJSON<PXGiftMessage>(parsed.value);
  // The arguments win over fromHead and level in the body, and a head that is not text clears the
  // field.
  event->fromHead = head.isString() ? head : os::Value();
  event->level = level;
  if (!event->unit.isString()) event->unit = os::Value(kDefaultUnit);
  return event;
}

std::shared_ptr<PXGiftMessage> PXGiftMessage::mutableCopy() const {
  // Every field is a value (texts are immutable values), so a member-wise copy shares
  // nothing that can change.
  auto copy = std::make_shared<PXGiftMessage>();
  copy->fromUid = fromUid;
  copy->fromHead = fromHead;
  copy->fromName = fromName;
  copy->toUid = toUid;
  copy->toName = toName;
  copy->level = level;
  copy->name = name;
  copy->icon = icon;
  copy->iconUrl = iconUrl;
  copy->price = price;
  copy->total = total;
  copy->giftStartNum = giftStartNum;
  copy->giftNum = giftNum;
  copy->giftCode = giftCode;
  copy->unit = unit;
  copy->giftType = giftType;
  copy->bgColorStr = bgColorStr;
  copy->gifUrl = gifUrl;
  copy->gifTime = gifTime;
  copy->png1Url = png1Url;
  copy->png2Url = png2Url;
  return copy;
}

// Only the exact quantities match: 99 gives a name, 100 gives none. The names keep to the letters,
// digits and underscores that PXGiftAnimate accepts for a background.
std::optional<std::string> PXGiftMessage::backgroundForQuantity(std::int64_t count) {
  switch (count) {
    case 99: return std::string("bg_sms_gift_99");
    case 520: return std::string("bg_sms_gift_520");
    case 1314: return std::string("bg_sms_gift_1314");
    default: return std::nullopt;
  }
}
