#pragma once
// PXOverlayEntries — who comes into the room and the danmaku over it: the entry line
// above the chat list (one entry per pump tick), the big entry animation of
// high-level viewers (one at a time, the others waiting), and the three danmaku
// lanes (a danmaku waits for a free lane). A long press on a lane or the entry line
// mentions its sender; a tap on the entry line opens the sender's card.

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "os/core/Object.h"
#include "os/ui/GestureRecognizer.h"
#include "room/overlay/PXOverlayRoom.h"

class PXDanmakuAnimate;
class PXDanmakuAnimateDelegate;
class PXEnterAnimate;
class PXEnterMessageLabel;
class PXOverlayMessageList;

class PXOverlayEntries final : public os::Object {
 public:
  // At most this many big entry animations wait while one plays (each takes 4.05 s).
  // An entry shows once: in the big animation when it plays or waits for it, else in
  // the entry line (entries below level 30, and those beyond the waiting ones).
  static constexpr std::size_t kMaxWaitingEntryAnimations = 10;

  // The entry views sit above `list`'s chat list.
  PXOverlayEntries(std::shared_ptr<PXOverlayRoom> room, std::shared_ptr<PXOverlayMessageList> list)
      : room_(std::move(room)), list_(std::move(list)) {}
  static std::shared_ptr<PXOverlayEntries> create(std::shared_ptr<PXOverlayRoom> room,
                                                  std::shared_ptr<PXOverlayMessageList> list);

  // The screen is built: the line views, the entry line's taps, the long press on the lanes.
  void placeViews();
  // Makes the entry line, the big entry animation, the three danmaku lanes and their
  // delegate once, and places them (the entry views above the chat list in mainView,
  // the lanes beyond the right edge of richView). Each later call changes nothing.
  void setUpLineViews();
  // A room entry (type 6): the count, then the big animation for high levels or else the
  // entry line.
  void entryStep(PXLiveMessage& message);
  // The stream is up: the viewer's own entry (type 7 when the service has announced it
  // for this room), in the big animation or the entry line as any entry.
  void addOwnEntry();
  // Starts the big entry animation, or keeps the entry waiting while one plays; false
  // when it will not play (no message, or too many waiting).
  bool enterAnimate(const PXLiveMessageRef& message);
  // A danmaku takes a free lane or waits; a lane that has landed takes the oldest waiting.
  void danmakuStep(const PXLiveMessageRef& message);
  void danmakuAnimateCompleted(PXDanmakuAnimate& lane);
  // A long press on the danmaku lanes mentions the sender.
  void labelLongClicked(os::ui::GestureRecognizer& recognizer);

  std::shared_ptr<PXEnterMessageLabel> enterLabel;
  std::shared_ptr<PXEnterAnimate> enterAnimate() const { return enterAnimate_; }
  std::shared_ptr<PXDanmakuAnimate> danmakuAnimate01, danmakuAnimate02, danmakuAnimate03;
  // Entry lines waiting for the pump (taken from the front one per tick; a burst can
  // run to thousands), danmaku waiting for a free lane, big entry animations waiting.
  std::deque<PXLiveMessageRef> enterMessageArray;
  std::vector<PXLiveMessageRef> danmakuMessageArray, enterAnimateArray;
  std::shared_ptr<os::ui::LongPressGestureRecognizer> mentionRecognizer;

 private:
  // One pump tick: the next waiting entry to the entry line.
  void showNextEntry();
  void mentionSender(const PXLiveMessageRef& line);
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXOverlayMessageList> list_;
  std::shared_ptr<PXEnterAnimate> enterAnimate_;
  std::shared_ptr<PXDanmakuAnimateDelegate> danmakuDelegate_;
};
