// The room overlay's room messages: what each type does to the room, which lines
// join the chat list, the entry animation's and the danmaku lanes' feeding, and the
// service's warning alert.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/session/PXUserInfoManager.h"
#include "app/text/PXTextViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "gifts/public/PXGiftSheetView.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/PXMessage.h"
#include "os/runloop/ThreadCheck.h"
#include "room/overlay/PXUserReveal.h"
#include "os/core/Json.h"
#include "os/media/MediaPlayer.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAdminAnimate.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXEnterAnimate.h"
#include "room/overlay/PXEnterMessageLabel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXLiveMessage.h"

using namespace os::ui;

namespace {

constexpr const char* kLinesSystemColor = "9DF1B1";
constexpr const char* kLinesEntryBodyColor = "#CED1D4";
constexpr const char* kLinesGoldBodyColor = "#ffd500";
constexpr int kLinesLikeHearts = 4;
// What a line may hold when it reaches the room: a member's chat line or danmaku is
// at most 30 characters (the send bar's limit), a name is shown with at most 12
// characters; the server's own lines get more room.
constexpr std::int64_t kLinesMaxChatChars = 30;
constexpr std::int64_t kLinesMaxServerChars = 200;
constexpr std::int64_t kLinesMaxNameChars = 16;
constexpr double kLinesLikeHeartDelay = 0.3;


bool aboutSignedInUser(const PXLiveMessage& message) {
  std::string own = PXUserInfoManager::currentUid();
  return !own.empty() && message.uidText() == own;
}

void asSystemLine(PXLiveMessage& message) {
  message.name = std::string(PXLiveMessage::kSystemName);
  message.nameColor = PXAppUtils::colorWithHexString(kLinesSystemColor);
  message.bodyColor = message.nameColor;
}

std::int64_t liveEndCountOf(const os::Dictionary& d, const char* key) {
  os::Value v = d.get(key);
  return static_cast<std::int64_t>(v.numericValue().value_or(0));
}

// Cuts the texts of an arriving line before anything measures or draws them: a line
// of a hundred kilobytes would hold the main thread in text layout.
void cutLineTexts(PXLiveMessage& message) {
  if (message.name.isString()) message.name = PXCutTextToMaxCount(message.name.str(), kLinesMaxNameChars);
  if (!message.body.isString()) return;
  switch (message.type) {
    case 9:
    case 10:
    case 15:
    case 16:
      return;  // data for the room, not a text to show
    case 1:
    case 4:
      message.body = PXCutTextToMaxCount(message.body.str(), kLinesMaxChatChars);
      return;
    default:
      if (!message.html) message.body = PXCutTextToMaxCount(message.body.str(), kLinesMaxServerChars);
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------- dispatch

void PXLiveInteractionController::assertOnRoomQueue() const {
  if (roomQueue_) os::assertOnQueue(*roomQueue_);
}

void PXLiveInteractionController::receivedLiveEnvelope(const RoomEnvelope& envelope) {
  assertOnRoomQueue();
  // The kind the messaging client's trust checks read is the kind the room acts on.
  if (envelope.kind < INT32_MIN || envelope.kind > INT32_MAX) return;
  auto message = PXLiveMessage::fromJSON(os::Value(envelope.body));
  message->type = static_cast<std::int32_t>(envelope.kind);
  receivedLiveMessage(message);
}

void PXLiveInteractionController::receivedLiveMessage(const std::shared_ptr<PXLiveMessage>& message) {
  assertOnRoomQueue();
  if (!message) return;
  cutLineTexts(*message);
  // The only work done on the room queue besides a gift event's parsing.
  message->nameColor = PXAppUtils::fetchColorForLevel(message->level);

  using Step = std::function<void(PXLiveInteractionController&, PXLiveMessage&)>;
  Step own;
  bool buffered = false;
  switch (message->type) {
    case 1:
      own = [](PXLiveInteractionController&, PXLiveMessage& m) { m.bodyColor = os::gfx::Color::white(); };
      buffered = true;
      break;
    case 2:
    case 3:
      buffered = true;
      break;
    case 4:
      own = [message](PXLiveInteractionController& self, PXLiveMessage&) { self.danmakuStep(message); };
      buffered = true;
      break;
    case 5:
      own = [](PXLiveInteractionController&, PXLiveMessage& m) { asSystemLine(m); };
      buffered = true;
      break;
    case 6:
      own = [](PXLiveInteractionController& self, PXLiveMessage& m) { self.entryStep(m); };
      break;
    case 7:
    case 8:
      own = [](PXLiveInteractionController& self, PXLiveMessage& m) { self.updateWatcherCount(m.roomNum); };
      break;
    case 9:
      own = [](PXLiveInteractionController& self, PXLiveMessage& m) { self.liveEndStep(m); };
      break;
    case 10:
      // A gift event is parsed on the room queue and handed to the main thread there.
      receivedGiftMessage(message);
      return;
    case 11:
      own = [](PXLiveInteractionController& self, PXLiveMessage& m) { self.likeStep(m); };
      buffered = !message->bodyText().empty();
      break;
    case 12:
      own = [](PXLiveInteractionController&, PXLiveMessage& m) {
        m.bodyColor = PXAppUtils::colorWithHexString(kLinesGoldBodyColor);
      };
      buffered = true;
      break;
    case 14:
      own = [](PXLiveInteractionController&, PXLiveMessage& m) { UIViewControllerToast::showMessage(m.bodyText()); };
      break;
    case 31:
    case 32:
    case 33:
    case 34:
      own = [](PXLiveInteractionController& self, PXLiveMessage& m) { self.moderationStepForMessage(m); };
      buffered = true;
      break;
    case 15:
      own = [message](PXLiveInteractionController& self, PXLiveMessage&) { self.redPocketAnnounced(message); };
      buffered = true;
      break;
    case 16:
      own = [message](PXLiveInteractionController& self, PXLiveMessage&) { self.redPocketEmptied(message); };
      break;
    default:
      // 13, 17 to 30, below 1, above 34: not used by the room.
      return;
  }
  deliverLiveMessage(message, std::move(own), buffered);
}

void PXLiveInteractionController::deliverLiveMessage(
    const std::shared_ptr<PXLiveMessage>& message,
    std::function<void(PXLiveInteractionController&, PXLiveMessage&)> ownStep, bool buffered) {
  // One hand-over to the main thread per line: the own step, then the buffering. The
  // copy is taken after the step, so it carries what the step wrote.
  os::RunLoop::main().post([weak = weakSelf<PXLiveInteractionController>(), message, ownStep = std::move(ownStep),
                            buffered] {
    auto self = weak.lock();
    if (!self) return;
    if (ownStep) ownStep(*self, *message);
    if (buffered) self->bufferLine(message->mutableCopy());
  });
}

void PXLiveInteractionController::bufferLine(LiveMessageRef line) {
  OS_ASSERT_MAIN_THREAD();
  bufferMessageArray.push_back(std::move(line));
  while (bufferMessageArray.size() > kMaxWaitingLines) bufferMessageArray.pop_front();
}

// ---------------------------------------------------------------- own steps

void PXLiveInteractionController::entryStep(PXLiveMessage& message) {
  if (aboutSignedInUser(message) && message.conversationId.isString() && !message.conversationId.str().empty()) {
    // The service has announced the user's own entry: the room makes that line itself.
    if (auto xmpp = PXXMPPManager::instance()) xmpp->enterAnimateRoomIDArr().add(message.conversationId);
    return;
  }
  message.bodyColor = PXAppUtils::colorWithHexString(kLinesEntryBodyColor);
  updateWatcherCount(message.roomNum);
  auto shared = message.self<PXLiveMessage>();
  if (PXAppUtils::genreOfLevel(message.level) > 2) enterAnimate(shared);
  enterMessageArray.push_back(shared);
}

void PXLiveInteractionController::liveEndStep(PXLiveMessage& message) {
  auto room = liveRoomModel();
  if (!room || message.roomId != room->liveId) return;
  // An end already on its way to the main thread when the room closed (the anchor's
  // own stop, a leave) finds the room's end page shown or the room gone.
  if (closed_) return;
  closeLiveRoomOperation();
  if (auto player = playerController()) player->shutdown();

  auto parsed = os::json::parse(message.bodyText());
  os::Dictionary counts = parsed.ok() && parsed.value.isDictionary() ? parsed.value.dict() : os::Dictionary();
  room->num = liveEndCountOf(counts, "watchCount");
  room->income = liveEndCountOf(counts, "income");
  room->timeLong = liveEndCountOf(counts, "timeLong");

  auto end = std::make_shared<PXLiveEndController>();
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  end->setCloseCallback([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto host = self->currentController();
    if (!host) return;
    if (self->isAnchor) {
      std::string text = self->liveRoomModel() && self->liveRoomModel()->msg.isString()
                             ? self->liveRoomModel()->msg.str()
                             : std::string();
      auto tell = [text] {
        if (text.empty()) return;
        auto alert = std::make_shared<AlertView>("", text, std::weak_ptr<AlertViewDelegate>(), "确定",
                                                 std::vector<std::string>{});
        alert->show();
      };
      // A private live started from a chat was pushed on the chat's stack: leaving
      // goes back to the screen under it (dismissing would do nothing there).
      auto nav = host->navigationController();
      if (nav && !host->presentingViewController() && !nav->presentingViewController()) {
        const auto& stack = nav->viewControllers();
        auto at = std::find(stack.begin(), stack.end(), host);
        if (at != stack.end() && at != stack.begin()) {
          nav->popToViewController_animated(*(at - 1), true);
          tell();
          return;
        }
      }
      host->dismissViewControllerAnimated_completion(true, tell);
    } else if (auto nav = host->navigationController()) {
      nav->popToRootViewControllerAnimated(false);
    }
  });
  end->setLiveRoomModel(room);
  if (auto host = currentController())
    if (auto nav = host->navigationController()) nav->pushViewController_animated(end, false);

  if (userReveal_) userReveal_->dismiss();
  if (giftSheetView_) giftSheetView_->sheetDismiss();
  if (view()) view()->endEditing(true);
}

void PXLiveInteractionController::likeStep(PXLiveMessage& message) {
  message.bodyColor = PXAppUtils::colorWithHexString(kLinesGoldBodyColor);
  if (aboutSignedInUser(message)) return;
  for (int i = 0; i < kLinesLikeHearts; ++i)
    os::RunLoop::main().after(kLinesLikeHeartDelay, os::bindWeak(this, &PXLiveInteractionController::flyZanPicture));
}

void PXLiveInteractionController::danmakuStep(const std::shared_ptr<PXLiveMessage>& message) {
  setUpLineViews();
  for (const auto& lane : {danmakuAnimate01, danmakuAnimate02, danmakuAnimate03}) {
    if (lane && !lane->isAnimating()) {
      lane->setLiveMessage(message);
      return;
    }
  }
  danmakuMessageArray.push_back(message);
}

void PXLiveInteractionController::danmakuAnimateCompleted(PXDanmakuAnimate& lane) {
  if (danmakuMessageArray.empty()) return;
  auto next = danmakuMessageArray.front();
  danmakuMessageArray.erase(danmakuMessageArray.begin());
  lane.setLiveMessage(next);
}

void PXLiveInteractionController::enterAnimate(const std::shared_ptr<PXLiveMessage>& message) {
  if (!message) return;
  setUpLineViews();
  if (!enterAnimate_->animating) {
    enterAnimate_->setLiveMessage(message);
    return;
  }
  if (enterAnimateArray.size() < kMaxWaitingEntryAnimations) enterAnimateArray.push_back(message);
}

void PXLiveInteractionController::receivedWarningMessage(const std::shared_ptr<PXMessage>& message) {
  std::string text = message && message->body.isString() ? message->body.str() : std::string();
  auto alert = std::make_shared<AlertView>(kWarningTitle, text, std::weak_ptr<AlertViewDelegate>(), "确定",
                                           std::vector<std::string>{});
  alert->show();
}

// ---------------------------------------------------------------- the line views

namespace {

class LanesDelegate : public PXDanmakuAnimateDelegate {
 public:
  explicit LanesDelegate(std::weak_ptr<PXLiveInteractionController> overlay) : overlay_(std::move(overlay)) {}
  void danmakuAnimateCompleted(PXDanmakuAnimate& lane) override {
    if (auto o = overlay_.lock()) o->danmakuAnimateCompleted(lane);
  }

 private:
  std::weak_ptr<PXLiveInteractionController> overlay_;
};

}  // namespace

void PXLiveInteractionController::setUpLineViews() {
  if (enterAnimate_) return;
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  View* entryHost = mainView ? mainView.get() : view().get();
  View* laneHost = richView ? richView.get() : view().get();
  double listX = messageView ? messageView->x() : 16;
  double listY = messageView ? messageView->y() : (entryHost ? entryHost->height() - 140 : 0);

  enterLabel = std::make_shared<PXEnterMessageLabel>(makeRect(listX, listY - 21 - 8, PXEnterMessageLabel::kWidth, 21));
  enterLabel->setFont(Font::systemFont(17));
  enterAnimate_ = std::make_shared<PXEnterAnimate>(makeRect(0, 0, 0, 0));
  enterAnimate_->setX(-enterAnimate_->width());
  enterAnimate_->setY(listY - enterAnimate_->height() - 8);
  // A waiting entry plays when the one before has been shown.
  enterAnimate_->setEnterAnimateFinished([weak](PXEnterAnimate& view) {
    auto self = weak.lock();
    if (!self || self->enterAnimateArray.empty()) return;
    auto next = self->enterAnimateArray.front();
    self->enterAnimateArray.erase(self->enterAnimateArray.begin());
    view.setLiveMessage(next);
  });
  if (entryHost) {
    entryHost->addSubview(enterLabel);
    entryHost->addSubview(enterAnimate_);
  }

  danmakuDelegate_ = std::make_shared<LanesDelegate>(weak);
  double W = laneHost ? laneHost->width() : Screen::main().bounds().size.width;
  double y = 144;
  for (auto* lane : {&danmakuAnimate01, &danmakuAnimate02, &danmakuAnimate03}) {
    *lane = std::make_shared<PXDanmakuAnimate>(makeRect(W + 10, y, 120, 36));
    (*lane)->setDelegate(danmakuDelegate_);
    if (laneHost) laneHost->addSubview(*lane);
    y += 36 + 10;
  }
}

std::shared_ptr<PXAdminAnimate> PXLiveInteractionController::adminAnimate() {
  if (!adminAnimate_) adminAnimate_ = std::make_shared<PXAdminAnimate>();
  return adminAnimate_;
}
