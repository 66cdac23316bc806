#pragma once
// The elves' screens others open (the user's elf, the elf's slogan), set as
// PXAppRoutes' makers. The shell calls it once at launch.

void registerElvesRoutes();
