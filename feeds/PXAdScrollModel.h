#pragma once
// PXAdScrollModel — one banner of the hot feed's carousel.

#include <cstdint>
#include <memory>

#include "os/core/Object.h"
#include "os/core/Value.h"

class PXAdScrollModel : public os::Object {
  OS_CLASS(PXAdScrollModel, os::Object)
 public:
  static std::shared_ptr<PXAdScrollModel> fromDictionary(const os::Value& entry);

  os::Value name;      // title of the web page opened from the banner
  os::Value photoUrl;  // picture shown by the banner
  os::Value linkUrl;   // bannerType 1: the web address; 2: the user id whose home page opens
  std::int64_t bannerType = 0;  // 1 web page, 2 home page; anything else: a tap does nothing
  os::Value shareCode;  // not empty: the page may be shared with this invitation code
};
