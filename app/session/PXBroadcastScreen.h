#pragma once
// PXBroadcastScreen — the anchor's broadcasting screen as the rest of the app sees
// it. The application's state holds it while it exists (PXAppState::
// currentLiveController): a chat refuses a private live while one is open, the
// application's lifecycle ends its stream or lets a start waiting for a share go on,
// and a launch that goes live at once presses its start button.

class PXBroadcastScreen {
 public:
  virtual ~PXBroadcastScreen() = default;
  // The application ends or runs short of memory: a live is ended.
  virtual void stopLiveStream() = 0;
  // The application is back in the foreground: a start waiting for a share goes on.
  virtual void shareBack() = 0;
  virtual void startLiveButtonClick() = 0;
};
