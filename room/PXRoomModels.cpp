/*
 * Registers the listed room model members as named properties, giving a type name as well for the
 * strings and the anchor.
 */
#include "room/PXAnchor.h"
#include "room/PXLiveRoomModel.h"

OS_REGISTER(PXAnchor) {
  c.property("city", &PXAnchor::city, "NSString");
  c.property("name", &PXAnchor::name, "NSString");
  c.property("head", &PXAnchor::head, "NSString");
}

OS_REGISTER(PXLiveRoomModel) {
  c.property("type", &PXLiveRoomModel::type);
  c.property("liveId", &PXLiveRoomModel::liveId);
  c.property("anchor", &PXLiveRoomModel::anchor, "PXAnchor");
}
