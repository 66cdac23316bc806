#pragma once
// The me area's screens others open (the me tab, the diamond purchase, the income,
// the level page, the invitation rewards, feedback), set as PXAppRoutes' makers.
// The shell calls it once at launch.

void registerMeRoutes();
