#pragma once
// The messaging screens others open (a private chat, a room's conversation list),
// set as PXAppRoutes' makers. The shell calls it once at launch.

void registerMessagingRoutes();
