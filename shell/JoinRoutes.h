#pragma once
// Joins each area's roads out to the roads into the area that has the screen
// (app/PXRoute.h). The shell is the one floor that sees both ends of every road;
// it calls this once at launch, after every area has served its own roads.

void joinRoutes();
