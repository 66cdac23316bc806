#pragma once
// PXAdScrollModel — one banner: the room banner ("liveBanner" of the entry replies)
// and the banners of the feeds and the diamond page.

#include <cstdint>

#include "os/core/Object.h"

class PXAdScrollModel : public os::Object {
  OS_CLASS(PXAdScrollModel, os::Object)
 public:
  os::Value name;        // title of the web page opened from the banner
  os::Value photoUrl;    // picture shown by the banner
  os::Value sharePhoto;
  os::Value linkUrl;     // bannerType 1: the web address; 2: the user id whose home page opens
  os::Value startTime;
  os::Value endTime;
  std::int64_t bannerType = 0;  // 1 web page, 2 home page; anything else: a tap does nothing
  std::int64_t userType = 0;
  std::int64_t valid = 0;
  std::int64_t index = 0;
  std::int64_t id = 0;
  os::Value totalPhoto;
  os::Value totalUrl;
  os::Value versionCode;
  os::Value shareCode;   // not empty: the page may be shared with this invitation code
};
