#pragma once
// PXLiveModel — one entry of a live list (the hot, follow and newest feeds). The JSON
// key "id" fills liveId; the list screens turn an entry into the arguments of a room
// entry.

#include <cstdint>
#include <memory>

#include "os/core/Object.h"
#include "os/core/Value.h"

class PXLiveModel : public os::Object {
  OS_CLASS(PXLiveModel, os::Object)
 public:
  static std::shared_ptr<PXLiveModel> fromDictionary(const os::Value& entry);

  os::Value cover;
  os::Value cover1;
  std::int64_t enterFee = 0;  // above 0: the live asks for a fee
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
  std::int64_t level = 0;
  os::Value city;
  os::Value url;      // RTMP for a live, the recorded file for a replay
  os::Value httpUrl;  // HTTP-FLV address of a live

  // The address to play: httpUrl when present, else url.
  os::Value StreamUrl() const { return httpUrl.isString() && !httpUrl.str().empty() ? httpUrl : url; }
  // The title is present and not "".
  bool hasTitle() const { return title.isString() && !title.str().empty(); }
};
