#pragma once
// PXWatchScreen — the watching screen as the shell sees it: when the application ends
// or runs short of memory, the viewer leaves the room.

class PXWatchScreen {
 public:
  virtual ~PXWatchScreen() = default;
  virtual void leaveLiveRoom() = 0;
};
