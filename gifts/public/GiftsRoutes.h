#pragma once
// The gifts area's screens others open (the contribution ranking), set as
// PXAppRoutes' makers. The shell calls it once at launch.

void registerGiftsRoutes();
