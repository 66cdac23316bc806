#pragma once
// The notifications the elves post for the other areas.

struct PXElfNotifications {
  // The signed-in user adopted an elf (the me tab reads the user again).
  static constexpr const char* kAdopted = "successAdoptedElfNotification";
};
