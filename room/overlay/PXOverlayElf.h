#pragma once
// PXOverlayElf — the room's elf on the overlay: an elf figure that comes out to
// speak the waiting lines one by one (3.0 s apart) and goes back when they are
// spoken, its bubble, its card, the one-time guide, and the request for the room's
// elf. Nothing in the room puts an elf figure on screen yet; these hooks act once
// one is set.

#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"
#include "room/overlay/PXOverlayRoom.h"

class PXElfChatBubbleView;
class PXElfDelegate;
class PXElfInfoView;
class PXLiveElfGuideViewDelegate;
class PXLiveRoomElfView;

class PXOverlayElf final : public os::Object {
 public:
  static constexpr double kElfSpeechInterval = 3.0;

  explicit PXOverlayElf(std::shared_ptr<PXOverlayRoom> room) : room_(std::move(room)) {}

  // The room's elf: "live.petlive" loadLivePet for the live.
  void getElf();
  // What the elf figure reports (its delegate forwards here).
  void elfWillShow();
  void elfDidShow();
  void elfTap();
  void elfWillHide();
  void elfDidHide();
  // One line of the waiting ones (3.0 s apart); none left: the elf goes back.
  void elfSpeaking();
  void elfSpeakingWithTextStr(const std::string& text);
  void randomElfSpeaking();
  // Lines waiting to be spoken; adding through addElfText lets the elf show.
  std::vector<std::string>& elfTextArr() { return elfTextArr_; }
  void addElfText(const std::string& text);
  std::shared_ptr<PXElfInfoView> elfInfoView();
  // The elf guide went away: it is not shown again.
  void liveElfGuideViewDisapear();
  // The elf figure (setElf makes this piece the figure's delegate) and its bubble.
  std::shared_ptr<PXLiveRoomElfView> elf() const { return elf_; }
  void setElf(std::shared_ptr<PXLiveRoomElfView> figure);
  std::shared_ptr<PXElfChatBubbleView> elfBubble;
  // The delegates the elf figure and the elf guide call (forwarding here).
  std::shared_ptr<PXElfDelegate> elfDelegate();
  std::shared_ptr<PXLiveElfGuideViewDelegate> elfGuideDelegate();
  std::shared_ptr<os::Timer> elfLink() const { return elfLink_.lock(); }

 private:
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXLiveRoomElfView> elf_;
  std::shared_ptr<PXElfDelegate> elfDelegate_;
  std::shared_ptr<PXLiveElfGuideViewDelegate> elfGuideDelegate_;
  std::vector<std::string> elfTextArr_;
  std::shared_ptr<PXElfInfoView> elfInfoView_;
  std::weak_ptr<os::Timer> elfLink_;
};
