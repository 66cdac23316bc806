#pragma once
// PXLiveRoomModel — a live room.

#include <cstdint>
#include <memory>

#include "framework/model/KRModel.h"
#include "room/PXAnchor.h"

class PXLiveRoomModel : public KRModel {
  OS_CLASS(PXLiveRoomModel, KRModel)
 public:
  std::int32_t type = 0;    // 2 a private live; anything else public
  std::int64_t liveId = 0;
  std::shared_ptr<PXAnchor> anchor;
};
