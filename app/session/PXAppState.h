#pragma once
// PXAppState — the application's run-time state that the areas share: the audit
// switch, the version check's beta flag, the push device token, a live a launch push
// asked to open, the current broadcasting, watching and phone-login screens, and the
// two navigation flags that tie the room, the chats and the broadcasting screen
// together. The application's delegate holds the one instance for the process (as
// a PXAppState::Holder); every area reads and sets it through PXAppState::shared().
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "app/session/PXBroadcastScreen.h"
#include "app/session/PXWatchScreen.h"
#include "os/ui/ViewController.h"

class PXAppState final {
 public:
  // What the application's delegate derives from to hold the state.
  class Holder {
   public:
    virtual ~Holder() = default;
    const std::shared_ptr<PXAppState> appState = std::make_shared<PXAppState>();
  };

  // The state the application's delegate holds; null before there is one (then an
  // area reads nothing and sets nothing).
  static std::shared_ptr<PXAppState> shared();

  // The audit switch: on from launch until "mobile.isIosAudit" answers; while it is
  // on, store-sensitive features are hidden.
  bool isiOSHide = false;
  // "isBeta" of the last version-check reply.
  bool isBeta = false;
  // The push device token as hex text (the sign-in requests carry it); "" when the
  // device was never registered.
  std::string deviceToken;
  // A live to open after a launch from a push of type 55; 0 when none.
  std::int64_t liveId = 0;

  // The broadcasting and the watching screen while one exists (each sets itself when
  // its view loads and clears itself when it goes).
  std::weak_ptr<PXBroadcastScreen> currentLiveController;
  std::weak_ptr<PXWatchScreen> currentWatchController;
  // The phone-login screen while it is presented modally.
  std::weak_ptr<os::ui::ViewController> modalLoginController;

  // The broadcasting screen was opened from a chat (a private-live invitation).
  bool isEnterLiveControllerFromChatController = false;
  // A chat or the conversation list was opened from inside a live room.
  bool isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;

  // A broadcasting or a watching screen exists.
  bool inLiveScreen() const { return !currentLiveController.expired() || !currentWatchController.expired(); }
};
