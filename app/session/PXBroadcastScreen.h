#pragma once
// PXBroadcastScreen — the anchor's broadcasting screen as the rest of the app sees
// it. The application's state holds it while it exists (PXAppState::
// currentLiveController): a chat refuses a private live while one is open, the
// application's lifecycle ends its stream or lets a start waiting for a share go on,
// a launch that goes live at once presses its start button, and a sign-out stops
// what it publishes.

class PXBroadcastScreen {
 public:
  virtual ~PXBroadcastScreen() = default;
  // The application ends or runs short of memory: a live is ended.
  virtual void stopLiveStream() = 0;
  // The application is back in the foreground: a start waiting for a share goes on.
  virtual void shareBack() = 0;
  virtual void startLiveButtonClick() = 0;
  // Her live is over for this app (her own end, its room's end, a sign-out): the
  // camera, the microphone and the publish stop at once; the screen stays for what
  // shows the end.
  virtual void stopPush() = 0;
};
