#pragma once
// The broadcasting screens others open (the anchor's screen, a private live from a
// chat), set as PXAppRoutes' makers. The shell calls it once at launch.

void registerBroadcastRoutes();
