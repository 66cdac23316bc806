#pragma once
// PXLiveModel — one entry of a live list (the feeds, the anchor's own lives, a user's
// home page). The list screens turn it into the arguments of a room entry. The JSON
// key "id" fills liveId.

#include <cstdint>

#include "os/core/Object.h"

class PXLiveModel : public os::Object {
  OS_CLASS(PXLiveModel, os::Object)
 public:
  os::Value cover;    // becomes the anchor's headHD when the entry is opened
  os::Value cover1;
  std::int64_t enterFee = 0;  // above 0: entered through the private path
  os::Value head;
  std::int64_t liveId = 0;    // JSON "id"
  os::Value name;
  std::int64_t pwd = 0;       // non-zero: the live asks for a password
  os::Value startTime;
  std::int64_t status = 0;    // non-zero while on; 0: ended, opens as a replay
  os::Value title;
  std::int64_t type = 0;      // 1 public, 2 private
  os::Value uid;
  std::int64_t watchCount = 0;
  os::Value num;
  std::int64_t level = 0;
  os::Value city;
  os::Value url;      // RTMP for a live, the recorded file for a replay
  os::Value httpUrl;  // HTTP-FLV address of a live
  double cellHeight = 0;

  // The address to play: httpUrl when present, else url. (A value stored under this
  // name is never what a reader gets.)
  os::Value StreamUrl() const { return httpUrl.isString() ? httpUrl : url; }
  void setStreamUrl(const os::Value&) {}
};
