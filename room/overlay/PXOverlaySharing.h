#pragma once
// PXOverlaySharing — sharing the room and the overlay's one-time tips: the share
// sheet with its header and texts (for the anchor of a room with a password, the
// password and a copy button), the share targets, the clear-screen tip shown once
// when the stream is up, and the share tip that may follow it.

#include <memory>

#include "os/core/Object.h"
#include "room/overlay/PXOverlayRoom.h"

class PXShareSheet;

class PXOverlaySharing final : public os::Object {
 public:
  explicit PXOverlaySharing(std::shared_ptr<PXOverlayRoom> room) : room_(std::move(room)) {}
  static std::shared_ptr<PXOverlaySharing> create(std::shared_ptr<PXOverlayRoom> room);

  // The screen is built: the tip flags, the share button's action.
  void setUpSharing();
  // The share button: refused while the anchor has blacklisted the viewer.
  void shareViewAppear();
  // The room's share sheet, made on first use with its header and texts.
  std::shared_ptr<PXShareSheet> shareSheet();
  void dismissSheet();
  void copyPassword();
  // The stream is up: a viewer who has not seen it gets the clear-screen tip.
  void showClearTip();
  // The clear-screen tip slides away (0.5 s); then the share tip may show.
  void clearTipAction();
  // A tap on the share tip removes it (and opens nothing).
  void shareTipAction();
  bool needClearTip = true;  // read from "SandBox_ClearTip" when the screen is built
  bool needShareTip = true;  // read from "SandBox_ShareTip" when the screen is built
  // The tips' views while they show.
  std::shared_ptr<os::ui::View> clearTipView() const { return clearTipView_; }
  std::shared_ptr<os::ui::View> shareTipView() const { return shareTipView_; }

 private:
  // The clear-screen tip slides away on a swipe to the right.
  void addClearTipSwipe();
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXShareSheet> shareSheet_;
  std::shared_ptr<os::ui::View> clearTipView_, shareTipView_;
};
