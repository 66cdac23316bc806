#pragma once
// The home feeds' screens others open (the home tab, the user search), set as
// PXAppRoutes' makers. The shell calls it once at launch.

void registerFeedsRoutes();
