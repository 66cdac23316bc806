#pragma once
// PXWatchScreen — the watching screen as the rest of the app sees it. The
// application's state holds it while it exists (PXAppState::currentWatchController):
// a chat refuses a private live while one is open, and when the application ends or
// runs short of memory the viewer leaves the room.

class PXWatchScreen {
 public:
  virtual ~PXWatchScreen() = default;
  virtual void leaveLiveRoom() = 0;
};
