#include "room/public/RoomRoutes.h"

#include "app/PXAppRoutes.h"
#include "room/PXLiveEndController.h"

void registerRoomRoutes() {
  PXAppRoutes::screens().liveEnd = [](const std::shared_ptr<PXLiveRoomModel>& room, std::function<void()> close) {
    auto end = std::make_shared<PXLiveEndController>();
    end->setLiveRoomModel(room);
    end->setCloseCallback(std::move(close));
    return end;
  };
}
