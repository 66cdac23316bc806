// The overlay's entries and danmaku: the entry line, the big entry animation and
// the danmaku lanes, fed by the room's lines and the pump.

#include "room/overlay/PXOverlayEntries.h"

#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/gfx/Font.h"
#include "os/runloop/Bind.h"
#include "os/ui/TableView.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXEnterAnimate.h"
#include "room/overlay/PXEnterMessageLabel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayMessageList.h"

using namespace os::ui;

namespace {

constexpr const char* kEntryBodyColor = "#CED1D4";

// With nobody signed in the own uid is empty and no message matches, so a line that has no uid is
// not taken for the user's own.
bool aboutSignedInUser(const PXLiveMessage& message) {
  std::string own = PXUserInfoManager::currentUid();
  return !own.empty() && message.uidText() == own;
}

class LanesDelegate : public PXDanmakuAnimateDelegate {
 public:
  explicit LanesDelegate(std::weak_ptr<PXOverlayEntries> entries) : entries_(std::move(entries)) {}
  void danmakuAnimateCompleted(PXDanmakuAnimate& lane) override {
    if (auto e = entries_.lock()) e->danmakuAnimateCompleted(lane);
  }

 private:
  std::weak_ptr<PXOverlayEntries> entries_;
};

}  // namespace

// The subscriptions are made here and not in the constructor, so a piece built directly would
// receive no entries, danmaku or pump ticks.
std::shared_ptr<PXOverlayEntries> PXOverlayEntries::create(std::shared_ptr<PXOverlayRoom> room,
                                                           std::shared_ptr<PXOverlayMessageList> list) {
  auto entries = std::make_shared<PXOverlayEntries>(room, std::move(list));
  auto* e = entries.get();
  listen(room->entryArrived, e, &PXOverlayEntries::entryStep);
  listen(room->danmakuArrived, e, &PXOverlayEntries::danmakuStep);
  listen(room->pumpTicked, e, &PXOverlayEntries::showNextEntry);
  return entries;
}

// Call this once, after richView exists: each call adds another long-press recognizer to it. The
// line views come first because enterLabel is used below without a check.
void PXOverlayEntries::placeViews() {
  setUpLineViews();
  auto weak = weakSelf<PXOverlayEntries>();
  enterLabel->setClickBlock(os::bindWeak(weak, [](PXOverlayEntries& self, const PXLiveMessageRef& line) {
    if (line) self.room_->userTapped.send(line->uidText());
  }));
  enterLabel->setClickLongBlock(os::bindWeak(weak, &PXOverlayEntries::mentionSender));
  mentionRecognizer = std::make_shared<LongPressGestureRecognizer>();
  mentionRecognizer->addAction(os::bindWeak(weak, &PXOverlayEntries::labelLongClicked));
  room_->richView->addGestureRecognizer(mentionRecognizer);
}

void PXOverlayEntries::setUpLineViews() {
  // enterAnimate_ marks the whole set as built. The check lets entries and danmaku that arrive
  // before placeViews build the views themselves.
  if (enterAnimate_) return;
  std::weak_ptr<PXOverlayEntries> weak = weakSelf<PXOverlayEntries>();
  View* entryHost = room_->mainView ? room_->mainView.get() : room_->root.get();
  View* laneHost = room_->richView ? room_->richView.get() : room_->root.get();
  // Without a chat list the entry views take a default place, 16 from the left and 140 above the
  // bottom of their host. In a host 667 high listY is 527, and the entry line's top is 527 - 21 -
  // 8 = 498.
  auto messageView = list_ ? list_->messageView : nullptr;
  double listX = messageView ? messageView->x() : 16;
  double listY = messageView ? messageView->y() : (entryHost ? entryHost->height() - 140 : 0);

  enterLabel = std::make_shared<PXEnterMessageLabel>(makeRect(listX, listY - 21 - 8, PXEnterMessageLabel::kWidth, 21));
  enterLabel->setFont(Font::systemFont(17));
  enterAnimate_ = std::make_shared<PXEnterAnimate>(makeRect(0, 0, 0, 0));
  // The animation view starts just outside the left edge, moved by its own width.
  enterAnimate_->setX(-enterAnimate_->width());
  enterAnimate_->setY(listY - enterAnimate_->height() - 8);
  // A waiting entry plays when the one before has been shown.
  enterAnimate_->setEnterAnimateFinished([weak](PXEnterAnimate& view) {
    auto self = weak.lock();
    if (!self || self->enterAnimateArray.empty()) return;
    auto next = self->enterAnimateArray.front();
    // The entry leaves the queue before it is played, so a finish reported during setLiveMessage
    // can't play it twice.
    self->enterAnimateArray.erase(self->enterAnimateArray.begin());
    view.setLiveMessage(next);
  });
  if (entryHost) {
    entryHost->addSubview(enterLabel);
    entryHost->addSubview(enterAnimate_);
  }

  danmakuDelegate_ = std::make_shared<LanesDelegate>(weak);
  // The lanes wait 10 points past the right edge, one below the other, with tops at 144, 190 and
  // 236.
  double W = laneHost ? laneHost->width() : Screen::main().bounds().size.width;
  double y = 144;
  for (auto* lane : {&danmakuAnimate01, &danmakuAnimate02, &danmakuAnimate03}) {
    *lane = std::make_shared<PXDanmakuAnimate>(makeRect(W + 10, y, 120, 36));
    (*lane)->setDelegate(danmakuDelegate_);
    if (laneHost) laneHost->addSubview(*lane);
    y += 36 + 10;
  }
}

void PXOverlayEntries::entryStep(PXLiveMessage& message) {
  // The signed-in user's own announcement makes no line and sends no watcher count. Its
  // conversation id is recorded for addOwnEntry, which uses it to choose the line's type. An
  // announcement without a usable id goes on like any other entry.
  if (aboutSignedInUser(message) && message.conversationId.isString() && !message.conversationId.str().empty()) {
    // The service has announced the user's own entry: the room makes that line itself.
    if (auto xmpp = PXXMPPManager::instance()) xmpp->enterAnimateRoomIDArr().add(message.conversationId);
    return;
  }
  message.bodyColor = PXAppUtils::colorWithHexString(kEntryBodyColor);
  // The count goes out before the way of showing is chosen, so it is current even while the entry
  // itself still waits.
  room_->watcherCountChanged.send(message.roomNum);
  // The queues outlive this call, so they need shared ownership of the message. The message must
  // therefore already be owned by a shared pointer.
  auto shared = message.self<PXLiveMessage>();
  // One entry shows once: the big animation carries the line of a high-level entry.
  if (PXAppUtils::genreOfLevel(message.level) > 2 && enterAnimate(shared)) return;
  enterMessageArray.push_back(shared);
}

// Builds the user's own line from the session instead of from a message. Without user info the
// level is 0 and the name is an empty value, so the entry goes to the entry line.
void PXOverlayEntries::addOwnEntry() {
  auto user = PXUserInfoManager::instance();
  auto line = std::make_shared<PXLiveMessage>();
  line->level = user && user->userInfo ? user->userInfo->level : 0;
  line->uid = PXUserInfoManager::currentUid();
  line->name = user && user->userInfo ? user->userInfo->name : os::Value();
  line->body = "来了";
  line->bodyColor = PXAppUtils::colorWithHexString(kEntryBodyColor);
  // The line starts as type 6 and becomes 7 when entryStep has recorded this room's conversation
  // id. Only type 6 may play the big animation, so an announced user goes to the entry line
  // whatever the level.
  line->type = 6;
  if (room_->imConversation)
    if (auto xmpp = PXXMPPManager::instance())
      for (const auto& id : xmpp->enterAnimateRoomIDArr())
        if (id.isString() && id.str() == room_->imConversation->conversationId()) line->type = 7;
  // A first entry of a high-level viewer plays the big entry animation at once, and
  // that animation is its line.
  if (line->type == 6 && PXAppUtils::genreOfLevel(line->level) > 2 && enterAnimate(line)) return;
  enterMessageArray.push_back(line);
}

void PXOverlayEntries::showNextEntry() {
  if (enterMessageArray.empty()) return;
  PXLiveMessageRef entry = enterMessageArray.front();
  // The entry is removed whether or not the label exists yet; one taken before the label is built
  // is not shown later.
  enterMessageArray.pop_front();
  if (enterLabel) enterLabel->setEnterMessage(entry);
}

// The result tells the caller who shows the entry: true means the animation has it, false means it
// belongs in the entry line. With one playing and 10 waiting, a twelfth entry gets false.
bool PXOverlayEntries::enterAnimate(const PXLiveMessageRef& message) {
  if (!message) return false;
  setUpLineViews();
  if (!enterAnimate_->animating) {
    enterAnimate_->setLiveMessage(message);
    return true;
  }
  if (enterAnimateArray.size() >= kMaxWaitingEntryAnimations) return false;
  enterAnimateArray.push_back(message);
  return true;
}

void PXOverlayEntries::danmakuStep(const PXLiveMessageRef& message) {
  setUpLineViews();
  // The lanes are tried from the top down. When all three are moving, the danmaku joins the
  // waiting list, which has no upper limit here.
  for (const auto& lane : {danmakuAnimate01, danmakuAnimate02, danmakuAnimate03}) {
    if (lane && !lane->isAnimating()) {
      lane->setLiveMessage(message);
      return;
    }
  }
  danmakuMessageArray.push_back(message);
}

// The lane that has just finished is used again for the oldest waiting danmaku. With nothing
// waiting it stays idle until danmakuStep picks it.
void PXOverlayEntries::danmakuAnimateCompleted(PXDanmakuAnimate& lane) {
  if (danmakuMessageArray.empty()) return;
  auto next = danmakuMessageArray.front();
  danmakuMessageArray.erase(danmakuMessageArray.begin());
  lane.setLiveMessage(next);
}

void PXOverlayEntries::labelLongClicked(GestureRecognizer& recognizer) {
  // A long press reports several states. Acting only on Began gives one mention for each press.
  if (recognizer.state() != GestureState::Began || !room_->richView) return;
  os::Point p = recognizer.locationInView(room_->richView.get());
  // Where each lane is on screen at this instant, in lane order.
  for (const auto& lane : {danmakuAnimate01, danmakuAnimate02, danmakuAnimate03}) {
    if (!lane) continue;
    // While a lane moves, its own frame does not tell where it is drawn. The presentation state
    // does, and that is what the finger is aimed at.
    auto shown = lane->layer().presentationState();
    double w = shown.bounds.size.width, h = shown.bounds.size.height;
    // A layer's position is that of its anchor point, so the origin is found by going back by the
    // anchor's share of the size. With position x 200, anchor 0.5 and width 120, the left edge is
    // 200 - 60 = 140.
    os::Rect frame = makeRect(shown.position.x - shown.anchorPoint.x * w, shown.position.y - shown.anchorPoint.y * h, w, h);
    if (frame.contains(p)) {
      // The first lane under the finger ends the search, even when it carries no message to
      // mention.
      if (lane->liveMessage()) mentionSender(lane->liveMessage());
      return;
    }
  }
}

void PXOverlayEntries::mentionSender(const PXLiveMessageRef& line) {
  if (!line) return;
  // The trailing space separates the name from what the user types next.
  room_->mentionRequested.send("@" + line->nameText() + " ");
}
