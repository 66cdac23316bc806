// The room overlay's room messages: each line decoded on the room channel's queue,
// then what its type does to the room (the room's typed events to the pieces, on the
// main thread) and whether it joins the chat list; the live's end and the service's
// warning alert.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/session/PXUserInfoManager.h"
#include "app/text/PXTextViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/PXMessage.h"
#include "os/runloop/ThreadCheck.h"
#include "os/core/Json.h"
#include "os/core/Text.h"
#include "os/media/MediaPlayer.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayRoom.h"

using namespace os::ui;

namespace {

constexpr const char* kLinesSystemColor = "9DF1B1";
constexpr const char* kLinesGoldBodyColor = "#ffd500";
// What a line may hold when it reaches the room: a member's chat line or danmaku is
// at most 30 characters (the send bar's limit), a name is shown with at most 12
// characters; the server's own lines get more room.
constexpr std::int64_t kLinesMaxChatChars = 30;
constexpr std::int64_t kLinesMaxServerChars = 200;
constexpr std::int64_t kLinesMaxNameChars = 16;

void asSystemLine(PXLiveMessage& message) {
  message.name = std::string(PXLiveMessage::kSystemName);
  message.nameColor = PXAppUtils::colorWithHexString(kLinesSystemColor);
  message.bodyColor = message.nameColor;
}

std::int64_t liveEndCountOf(const os::Dictionary& d, const char* key) {
  os::Value v = d.get(key);
  return static_cast<std::int64_t>(v.numericValue().value_or(0));
}

// A text member cut to at most `maxChars`; one short enough keeps its text as it is
// (most lines: no new text made for them).
void cutText(os::Value& text, std::int64_t maxChars) {
  if (os::text::utf16Length(text.str()) <= static_cast<std::uint64_t>(maxChars)) return;
  text = PXCutTextToMaxCount(text.str(), maxChars);
}

// Cuts the texts of an arriving line before anything measures or draws them: a line
// of a hundred kilobytes would hold the main thread in text layout.
void cutLineTexts(PXLiveMessage& message) {
  if (message.name.isString()) cutText(message.name, kLinesMaxNameChars);
  if (!message.body.isString()) return;
  switch (message.type) {
    case 9:
    case 10:
    case 15:
    case 16:
      return;  // data for the room, not a text to show
    case 1:
    case 4:
      cutText(message.body, kLinesMaxChatChars);
      return;
    default:
      if (!message.html) cutText(message.body, kLinesMaxServerChars);
      return;
  }
}

// The line the chat list keeps: a copy of the arrived line (what mutableCopy carries).
// A line nothing else holds any more (no step kept it) becomes that copy itself, with
// the members the copy leaves out cleared: the same line, without a second one made
// and the first freed for every line of a burst.
std::shared_ptr<PXLiveMessage> listLineOf(std::shared_ptr<PXLiveMessage> message) {
  if (message.use_count() != 1) return message->mutableCopy();
  message->value = 0;
  message->isTop1 = message->isTop2 = message->isTop3 = false;
  message->conversationId = os::Value();
  return message;
}

}  // namespace

// ---------------------------------------------------------------- dispatch

void PXLiveInteractionController::assertOnRoomQueue() const {
  if (room_->roomQueue) os::assertOnQueue(*room_->roomQueue);
}

void PXLiveInteractionController::receivedLiveEnvelope(const RoomEnvelope& envelope) {
  assertOnRoomQueue();
  // The kind the messaging client's trust checks read is the kind the room acts on.
  if (envelope.kind < INT32_MIN || envelope.kind > INT32_MAX) return;
  auto message = envelope.members.empty() ? PXLiveMessage::fromJSON(os::Value(envelope.body))
                                          : PXLiveMessage::fromMembers(envelope.members);
  message->type = static_cast<std::int32_t>(envelope.kind);
  receivedLiveMessage(message);
}

void PXLiveInteractionController::receivedLiveMessage(const std::shared_ptr<PXLiveMessage>& message) {
  assertOnRoomQueue();
  if (!message) return;
  cutLineTexts(*message);
  // The only work done on the room queue besides a gift event's parsing.
  message->nameColor = PXAppUtils::fetchColorForLevel(message->level);

  // Each type's own step runs on the main thread; captureless, so a line is handed
  // over as data.
  using Self = PXLiveInteractionController;
  PXRoomLine::Step own = nullptr;
  bool buffered = false;
  switch (message->type) {
    case 1:
      own = [](Self&, PXRoomLine& l) { l.message->bodyColor = os::gfx::Color::white(); };
      buffered = true;
      break;
    case 2:
    case 3:
      buffered = true;
      break;
    case 4:
      own = [](Self& self, PXRoomLine& l) { self.room_->danmakuArrived.send(l.message); };
      buffered = true;
      break;
    case 5:
      own = [](Self&, PXRoomLine& l) { asSystemLine(*l.message); };
      buffered = true;
      break;
    case 6:
      own = [](Self& self, PXRoomLine& l) { self.room_->entryArrived.send(*l.message); };
      break;
    case 7:
    case 8:
      own = [](Self& self, PXRoomLine& l) { self.room_->watcherCountChanged.send(l.message->roomNum); };
      break;
    case 9:
      own = [](Self& self, PXRoomLine& l) { self.liveEndStep(*l.message); };
      break;
    case 10:
      // A gift event is parsed on the room queue and handed to the main thread there.
      gifts_->receivedGiftMessage(message);
      return;
    case 11:
      own = [](Self& self, PXRoomLine& l) { self.room_->likeArrived.send(*l.message); };
      buffered = !message->bodyText().empty();
      break;
    case 12:
      own = [](Self&, PXRoomLine& l) { l.message->bodyColor = PXAppUtils::colorWithHexString(kLinesGoldBodyColor); };
      buffered = true;
      break;
    case 14:
      own = [](Self&, PXRoomLine& l) { UIViewControllerToast::showMessage(l.message->bodyText()); };
      break;
    case 31:
    case 32:
    case 33:
    case 34:
      own = [](Self& self, PXRoomLine& l) { self.room_->moderationArrived.send(*l.message); };
      buffered = true;
      break;
    case 15:
      own = [](Self& self, PXRoomLine& l) { self.room_->pocketAnnounced.send(l.message); };
      buffered = true;
      break;
    case 16:
      own = [](Self& self, PXRoomLine& l) { self.room_->pocketEmptied.send(l.message); };
      break;
    default:
      // 13, 17 to 30, below 1, above 34: not used by the room.
      return;
  }
  deliverLiveMessage(message, own, buffered);
}

void PXLiveInteractionController::deliverLiveMessage(const std::shared_ptr<PXLiveMessage>& message,
                                                     PXRoomLine::Step ownStep, bool buffered) {
  // The own step, then the buffering, on the main thread behind the lines before it
  // (a burst goes over in one task). The copy is taken after the step, so it carries
  // what the step wrote.
  room_->toMain->post(PXRoomLine{weakSelf<PXLiveInteractionController>(), message, &runLineOnMain, ownStep, buffered});
}

void PXLiveInteractionController::runLineOnMain(PXLiveInteractionController& self, PXRoomLine& line) {
  if (line.own) line.own(self, line);
  if (line.buffered) self.room_->lineArrived.send(listLineOf(std::move(line.message)));
}

// ---------------------------------------------------------------- own steps

void PXLiveInteractionController::liveEndStep(PXLiveMessage& message) {
  auto room = liveRoomModel();
  if (!room || message.roomId != room->liveId) return;
  // An end already on its way to the main thread when the room closed (the anchor's
  // own stop, a leave) finds the room's end page shown or the room gone.
  if (room_->closed) return;
  closeLiveRoomOperation();
  if (auto player = playerController()) player->shutdown();
  if (liveEndBlock_) liveEndBlock_();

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
    if (self->isAnchor()) {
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

  cards_->dismissCard();
  gifts_->dismissSheet();
  if (view()) view()->endEditing(true);
}

void PXLiveInteractionController::receivedWarningMessage(const std::shared_ptr<PXMessage>& message) {
  std::string text = message && message->body.isString() ? message->body.str() : std::string();
  auto alert = std::make_shared<AlertView>(kWarningTitle, text, std::weak_ptr<AlertViewDelegate>(), "确定",
                                           std::vector<std::string>{});
  alert->show();
}
