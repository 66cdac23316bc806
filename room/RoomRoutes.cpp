/*
 * Connects the live-room and live-end routes to the code that serves them, so a caller needs only
 * the route and not the room's own classes.
 */
#include "room/public/RoomRoutes.h"

#include "app/PXAppRoutes.h"
#include "room/PXLiveEndController.h"
#include "room/public/PXLiveManager.h"

void registerRoomRoutes() {
  PXAppRoutes::liveRoom.serve([](const PXLiveEntry& entry) {
    auto manager = PXLiveManager::instance();
    if (!manager) return;
    // Only a listed entry passes its secret, stream and anchor on; otherwise the manager gets just
    // the ID, controller and type.
    if (entry.listed)
      manager->enterLiveWithId_currentController_type_secret_stream_anchor(entry.liveId, entry.from, entry.type,
                                                                          entry.secret, entry.stream, entry.anchor);
    else
      manager->enterLiveWithId_currentController_type(entry.liveId, entry.from, entry.type);
  });
  room::routes::liveEnd.serve([](const std::shared_ptr<PXLiveRoomModel>& room, std::function<void()> close) {
    auto end = std::make_shared<PXLiveEndController>();
    end->setLiveRoomModel(room);
    end->setCloseCallback(std::move(close));
    return end;
  });
}
