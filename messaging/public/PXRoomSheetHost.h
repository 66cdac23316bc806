#pragma once
// PXRoomSheetHost — the room, as the conversation sheet in its lower half and the
// chats opened there know it: the sheet's screens present over the room's screen
// (a picture full size, the picture picker), not over the half-screen sheet.

#include "os/ui/ViewController.h"

class PXRoomSheetHost {
 public:
  virtual ~PXRoomSheetHost() = default;
  // The room's screen, which presents over the whole room.
  virtual os::ui::ViewControllerRef roomScreen() = 0;
};
