#pragma once
// PXLiveInfoModel — what the anchor's broadcast screen knows of its live: filled
// from the replies of "live.pushAddress" and "live.startStop" (each key that names a
// field overwrites it; "lid" fills liveId), from the start press and from the
// private-live settings. One per broadcast screen.

#include <cstdint>
#include <string>

#include "os/core/Object.h"

class PXLiveInfoModel : public os::Object {
  OS_CLASS(PXLiveInfoModel, os::Object)
 public:
  os::Value uid;                // text
  std::int64_t cid = 0;
  std::int32_t type = 0;        // 1 start, 2 stop
  os::Value url;                // the publish address
  os::Value streamName;
  std::int64_t liveId = 0;      // JSON "lid"
  os::Value title;
  os::Value pwd;                // the private live's password (may be empty)
  std::int64_t fee = 0;         // the private live's entry fee in diamonds
  std::int64_t isPush = 1;
  std::int64_t total = 0;       // the anchor's Kernix figure
  std::int64_t ngb = 0;         // 1: look the publish address up through HTTP-DNS
  os::Value conversationId;
  os::Value likeZipUrl;

  // Fills the fields whose keys the reply holds.
  void fillFrom(const os::Value& reply);
  // Texts as the requests and the room model take them ("" when none).
  std::string pwdText() const { return pwd.plainText(); }
  std::string urlText() const { return url.plainText(); }
  std::string titleText() const { return title.plainText(); }
  // A password or a fee makes the live private.
  bool isSecret() const { return !pwdText().empty() || fee > 0; }
};
