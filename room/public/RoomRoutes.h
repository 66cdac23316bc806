#pragma once
// The room's screens others open (the live-end page), set as PXAppRoutes' makers.
// The shell calls it once at launch.

void registerRoomRoutes();
