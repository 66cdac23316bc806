#pragma once
// PXGiftMessage — one gift event of a live room: who sent the anchor which gift, how
// many, the anchor's new Kernix total, and what decides how it is shown (banner
// background, GIF, car pictures, stage time). The server announces every gift to the
// room as a room message of type 10 whose body is this object as JSON; the chat line,
// the two banner tracks and the expensive-gift stages all read the same event.
//
// Built on the room's message queue, then handed to the main thread; a queued event
// belongs to the main thread from then on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"

class PXGiftMessage : public os::Object {
  OS_CLASS(PXGiftMessage, os::Object)
 public:
  // Presentation kinds (giftType) that have a place of their own.
  static constexpr std::int32_t kTypeBanner = 1;
  static constexpr std::int32_t kTypeGif = 2;
  static constexpr std::int32_t kTypeCar = 3;
  static constexpr std::int32_t kTypeSportsCar = -2;
  static constexpr const char* kDefaultUnit = "个";
  static constexpr const char* kDefaultBackground = "bg_sms_gift";

  os::Value fromUid;
  os::Value fromHead;
  os::Value fromName;
  os::Value toUid;
  os::Value toName;
  std::int64_t level = 0;
  os::Value name;
  os::Value icon;
  os::Value iconUrl;
  std::int64_t price = 0;
  std::int64_t total = 0;
  std::int64_t giftStartNum = 0;
  std::int32_t giftNum = 0;
  std::int64_t giftCode = 0;
  os::Value unit;
  std::int32_t giftType = 0;
  os::Value bgColorStr;
  os::Value gifUrl;
  double gifTime = 0;  // milliseconds
  os::Value png1Url;
  os::Value png2Url;

  // The event of a type-10 room message: the body text parsed as a JSON object and
  // filled by key; the sender's avatar and level always come from the room message
  // (an absent head clears fromHead); a missing unit becomes "个". Nothing when the
  // body is not a JSON object.
  static std::shared_ptr<PXGiftMessage> giftMessageWithBody_head_level(const std::string& body, const os::Value& head,
                                                                       std::int64_t level);

  // A new event holding all fields of this one; nothing is shared with it.
  std::shared_ptr<PXGiftMessage> mutableCopy() const;

  // Text fields read plainly ("" when absent).
  static std::string text(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

  // The banner background a quantity gets (99, 520 and 1314); nothing for other counts.
  static std::optional<std::string> backgroundForQuantity(std::int64_t count);
};
