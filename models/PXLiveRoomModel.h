#pragma once
// PXLiveRoomModel — the state of one room as the entry commands return it. Every
// screen of the room (watching screen, replay player, password and fee sheet, room
// overlay, live-end page) holds one; the watching screen and its overlay hold the
// very same object, so a later fill by the entry reply is seen by both.

#include <cstdint>
#include <memory>

#include "os/core/Object.h"
#include "models/PXAdScrollModel.h"
#include "models/PXAnchor.h"

class PXLiveRoomModel : public os::Object {
  OS_CLASS(PXLiveRoomModel, os::Object)
 public:
  std::shared_ptr<PXAnchor> anchor;
  os::Value title;
  std::int64_t liveId = 0;  // the entry always overwrites it with the id it asked for
  std::int64_t income = 0;  // the anchor's Kernix income in this live
  std::int64_t num = 0;     // viewers; set at the end of a live
  bool status = false;      // true while the live is on
  os::Value streamName;
  os::Value url;            // a live stream address or a recorded file
  std::int32_t type = 0;    // 1 public; 2 private (password or entry fee)
  std::int64_t cost = 0;    // entry fee in diamonds; above 0 the entry is paid
  bool hasPwd = false;
  os::Value pwd;
  std::int64_t timeLong = 0;  // seconds the live lasted; set when it ends
  std::int64_t admin = 0;     // 1 while the signed-in user administers this room
  std::shared_ptr<PXAdScrollModel> liveBanner;
  os::Value likeZipUrl;
  // The room's elf as received (an object): the elves area reads it
  // (PXMyElfInfoModel::modelWithValue); the room's models do not build on that area.
  os::Value elfInfoModel;
  os::Value conversationId;
  // Blacklist relation between the anchor and the signed-in user: 2 and 3 mean the
  // anchor has blacklisted the user, and the room refuses chat, sharing and gifts.
  std::int64_t black = 0;
  bool forbid = false;        // the signed-in user is silenced in this room
  os::Value watchers;         // list exactly as received
  os::Value msg;

  static constexpr const char* kBlockedText = "您已被对方拉黑，无法发言、分享或送礼";
  // The anchor has blacklisted the signed-in user.
  bool isBlockedByAnchor() const { return black == 2 || black == 3; }
};
