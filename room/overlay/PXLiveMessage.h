#pragma once
// PXLiveMessage — one room message: the body of a realtime envelope of type 30 on a
// room conversation, a row of the room's chat list, an entry line, a danmaku, and a
// watcher of the watcher strip. Filled from JSON and written back by property name
// (PXJSONModel); the colours, the rich text and the sizes are not part of a message.
//
// The rich text is rebuilt on every read of `attributedString()`. A body is read as
// HTML only for a line of the system account ("10000") that is not a member's chat
// line (type 1, the one type a member may write), so no member can put markup into
// the room.
//
// The room channel hands the room a room envelope's members; `fromJSON` makes the
// message, `toJSON` the members the room sends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Json.h"
#include "os/core/Object.h"
#include "os/gfx/AttributedString.h"
#include "os/gfx/Color.h"
#include "os/gfx/Geometry.h"

class PXLiveMessage : public os::Object {
  OS_CLASS(PXLiveMessage, os::Object)
 public:
  static constexpr const char* kSystemUid = "10000";
  static constexpr const char* kSystemName = "系统通知";

  std::int64_t msgId = 0;
  std::int64_t roomId = 0;   // the live id of the room the message belongs to
  std::int64_t roomNum = 0;  // the room's watcher count (types 6, 7, 8)
  os::Value uid;             // sender; for types 31-34 the user the notice is about
  os::Value name;
  os::Value head;
  std::int64_t level = 0;
  std::int64_t value = 0;    // watcher strip: contribution rank 1, 2 or 3
  std::int64_t admin = 0;
  os::Value body;            // payload for types 9, 10, 15 and 16
  std::int32_t type = 0;
  os::Value time;            // "yyyy-MM-dd HH:mm:ss"
  bool html = false;         // the body is an HTML document (system lines only)
  bool isTop1 = false;
  bool isTop2 = false;
  bool isTop3 = false;
  os::Value conversationId;
  os::Value url;             // picture drawn after the body (a gift line's icon)
  os::gfx::Color nameColor = defaultNameColor();
  os::gfx::Color bodyColor = os::gfx::Color::white();

  PXLiveMessage() = default;

  static os::gfx::Color defaultNameColor();

  // From the body object of a room envelope (unknown keys ignored).
  static std::shared_ptr<PXLiveMessage> fromJSON(const os::Value& object);
  // The same from the body's members read flat (os::json::readFlat): a line read off
  // the wire, whose body object was never made.
  static std::shared_ptr<PXLiveMessage> fromMembers(const std::vector<os::json::Member>& members);
  os::Dictionary toJSON() const;
  // Copies name and body, the ids, sender fields, type, time, html and both colours;
  // value, the top marks and conversationId are not copied.
  std::shared_ptr<PXLiveMessage> mutableCopy() const;

  // Helpers over the text fields ("" when absent).
  std::string uidText() const;
  std::string nameText() const;
  std::string bodyText() const;
  bool isSystemLine() const { return uidText() == kSystemUid; }
  // The body is read as HTML (see the header comment).
  bool showsHTML() const { return html && isSystemLine() && type != 1; }

  // The line as shown (rebuilt on every read; empty name and body become "").
  os::gfx::AttributedString attributedString();
  // Bounding size of the rich text laid out 0.8 screen widths wide.
  os::Size size();
  // Row height in the chat list: 74 for a red-pocket row, otherwise size + 4.
  double cellHeight();
};

// Cuts `text` to at most `units` UTF-16 units without splitting a character: when the
// cut would fall inside a surrogate pair it backs off before it.
std::string PXCutToUtf16Units(const std::string& text, std::size_t units);
