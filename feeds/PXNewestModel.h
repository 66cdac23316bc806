#pragma once
// PXNewestModel — one live of the newest feed. JSON "id" fills liveId.

#include <cstdint>
#include <memory>

#include "os/core/Object.h"
#include "os/core/Value.h"

class PXNewestModel : public os::Object {
  OS_CLASS(PXNewestModel, os::Object)
 public:
  static std::shared_ptr<PXNewestModel> fromDictionary(const os::Value& entry);

  std::int64_t liveId = 0;
  os::Value uid, name, head, headHD;
  std::int64_t level = 0;
  os::Value city, title, cover;
  std::int64_t watchCount = 0;
  os::Value url;
};
