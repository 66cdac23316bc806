#pragma once
// The accounts area's screens others open (home pages, follow lists, the profile
// editor, the blacklist, the password change, the login screens), set as
// PXAppRoutes' makers. The shell calls it once at launch; a test of another area
// calls it when a road it drives opens one of them.

void registerAccountsRoutes();
