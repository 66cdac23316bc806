// The room overlay's user card and anchor bar: who is in the room, and following,
// chatting with, mentioning, visiting and reporting them.
#include <iterator>

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "messaging/public/SimpleUserInfo.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/runloop/Bind.h"
#include "os/ui/NavigationController.h"
#include "models/PXAnchor.h"
#include "models/PXJSONModel.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "room/overlay/PXUserReveal.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

using namespace os::ui;

namespace {

// The position here is both the button order in the report sheet and the index reportChosenReason
// takes, and the text itself is sent as the report's content.
const char* const kCardReportReasons[] = {"色情相关", "垃圾广告", "违法信息", "其他"};

void cardsToast(const std::string& text) { UIViewControllerToast::showMessage(text); }

// Meant for replies that are not ok. A failed request gives its error's domain, or an empty string
// when it carries no error; a reply the server refused gives the server's own text.
std::string cardsFailureText(const api::Reply& r) {
  if (r.failed()) return r.error ? r.error->domain : std::string();
  return r.msg;
}

// 2 or 3: the other side has blacklisted the viewer.
bool blockedByOther(std::int64_t black) { return black == 2 || black == 3; }

}  // namespace

// Builds the bar on first call and returns the same one afterwards. Its callbacks hold the
// controller weakly, since the controller owns the bar and a strong capture would form a cycle.
// The uid is read at tap time, so a room model set later is still picked up.
std::shared_ptr<PXAnchorInfoView> PXLiveInteractionController::anchorInfoView() {
  if (!anchorInfoView_) {
    anchorInfoView_ = std::make_shared<PXAnchorInfoView>(makeRect(8, kAnchorBarY, 109, 36));
    std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
    anchorInfoView_->setUserRevealShouldShow(os::bindWeak(weak, [](PXLiveInteractionController& self) {
      if (self.liveRoomModel_ && self.liveRoomModel_->anchor)
        self.getUserRevealWithTid(self.liveRoomModel_->anchor->uid.str());
    }));
    anchorInfoView_->setFocusClick(os::bindWeak(weak, &PXLiveInteractionController::anchorFocusClick));
  }
  return anchorInfoView_;
}

// Not a plain getter: each call ends editing in the overlay once its view is loaded, even when the
// caller only wants the card's model. Code that needs the keyboard up must call this first and
// open the send bar afterwards. The card and its button actions are set up once and then reused
// for whichever user is shown.
std::shared_ptr<PXUserReveal> PXLiveInteractionController::userReveal() {
  if (isViewLoaded()) view()->endEditing(true);
  if (!userReveal_) {
    userReveal_ = PXUserReveal::userReveal();
    std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
    // Turns a member function without arguments into a control handler. It captures the controller
    // weakly because the controller owns the card, which owns the buttons.
    auto on = [weak](void (PXLiveInteractionController::*action)()) {
      return [weak, action](Control&, Event*) {
        if (auto self = weak.lock()) ((*self).*action)();
      };
    };
    userReveal_->focusButton->addAction_forControlEvents(on(&PXLiveInteractionController::addFocus),
                                                         ControlEventTouchUpInside);
    userReveal_->chatButton->addAction_forControlEvents(on(&PXLiveInteractionController::chat),
                                                        ControlEventTouchUpInside);
    userReveal_->atButton->addAction_forControlEvents(on(&PXLiveInteractionController::atSomebody),
                                                      ControlEventTouchUpInside);
    userReveal_->indexButton->addAction_forControlEvents(on(&PXLiveInteractionController::userIndex),
                                                         ControlEventTouchUpInside);
    userReveal_->reportButton->addAction_forControlEvents(on(&PXLiveInteractionController::report),
                                                          ControlEventTouchUpInside);
    userReveal_->managerButton->addAction_forControlEvents(on(&PXLiveInteractionController::managerButtonClick),
                                                           ControlEventTouchUpInside);
    userReveal_->closeButton->addAction_forControlEvents(
        [card = std::weak_ptr<PXUserReveal>(userReveal_)](Control&, Event*) {
          if (auto c = card.lock()) c->close();
        },
        ControlEventTouchUpInside);
    // These three values are taken when the card is first made. This method does not refresh them
    // on later calls, so a change of role, admin flag or room model does not reach an existing
    // card from here.
    userReveal_->setIsAnchor(isAnchor);
    userReveal_->setIsManager(liveRoomModel_ && liveRoomModel_->admin != 0);
    auto anchor = liveRoomModel_ ? liveRoomModel_->anchor : nullptr;
    userReveal_->setAnchorUid(anchor ? anchor->uid.str() : std::string());
  }
  return userReveal_;
}

// Asks for the user's details and opens the card only when the reply is ok; otherwise a toast is
// the sole result. Without a room model the request still goes out, with an empty anchorId and a
// liveId of 0.
void PXLiveInteractionController::getUserRevealWithTid(const std::string& tid) {
  auto anchor = liveRoomModel_ ? liveRoomModel_->anchor : nullptr;
  os::Dictionary params{{"type", 3},
                        {"uid", PXUserInfoManager::currentUid()},
                        {"tid", tid},
                        {"anchorId", anchor ? anchor->uid.str() : std::string()},
                        {"liveId", liveRoomModel_ ? liveRoomModel_->liveId : 0}};
  api::post("user.infoFree", params, weakSelf<PXLiveInteractionController>(),
            [](const std::shared_ptr<PXLiveInteractionController>& self, const api::Reply& r) {
              if (!r.ok()) return cardsToast(cardsFailureText(r));
              auto card = self->userReveal();
              card->setUserRevealModel(PXJSONModel::modelWithJSON<PXUserRevealModel>(r.dict));
              card->show();
            });
}

// As the callers here use it, type 1 follows and type 2 unfollows. The block runs only after an ok
// reply, so callers change their local state there and a failed request leaves it as it was.
void PXLiveInteractionController::addFocusRequestWithUid_type_block(const std::string& uid, std::int32_t type,
                                                                    std::function<void()> block) {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"type", type},
                        {"uid", PXUserInfoManager::currentUid()},
                        {"tid", uid},
                        {"loginKey", user ? user->loginKey : std::string()}};
  auto anchor = liveRoomModel_ ? liveRoomModel_->anchor : nullptr;
  // The live's id goes along only when the target is this room's anchor. A non-null anchor implies
  // a room model, so liveRoomModel_ needs no check of its own.
  if (anchor && uid == anchor->uid.str()) params.set("lid", liveRoomModel_->liveId);
  api::post("mobile.relationsHandle", params, weakSelf<PXLiveInteractionController>(),
            [block](const std::shared_ptr<PXLiveInteractionController>&, const api::Reply& r) {
              if (!r.ok()) return cardsToast(cardsFailureText(r));
              if (block) block();
            });
}

// Prefers the anchor object the bar already shows and falls back to the room model's. The flag is
// written into that shared object, which is then handed back to the bar so that it takes up the
// new state; the audience row is placed again last.
void PXLiveInteractionController::anchorFollowChanged(bool followed) {
  auto bar = anchorInfoView();
  auto anchor = bar->anchorInfo();
  if (!anchor && liveRoomModel_) anchor = liveRoomModel_->anchor;
  if (!anchor) return;
  anchor->focus = followed;
  bar->setAnchorInfo(anchor);
  resetWatcherViewOrigin();
}

void PXLiveInteractionController::anchorFocusClick() {
  if (!liveRoomModel_ || !liveRoomModel_->anchor) return;
  // Values 2 and 3 stop here without a request. A value of 1 passes, as does 0.
  if (blockedByOther(liveRoomModel_->black)) return cardsToast("您已被对方拉黑，无法关注");
  addFocusRequestWithUid_type_block(liveRoomModel_->anchor->uid.str(), 1,
                                    os::bindWeak(this, [](PXLiveInteractionController& self) {
                                      self.anchorFollowChanged(true);
                                    }));
}

// Toggles the relation with the user on the card. The model is captured by the reply handler, so
// the values changed there belong to the user the request was about.
void PXLiveInteractionController::addFocus() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  if (!model || !model->user) return;
  if (blockedByOther(model->relationBlack)) return cardsToast("您已被对方拉黑，无法关注");
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  addFocusRequestWithUid_type_block(std::to_string(model->user->uid), model->relation ? 2 : 1, [weak, model] {
    auto self = weak.lock();
    if (!self) return;
    // Must be read before relationBlack is cleared below. For example, relation 0 with
    // relationBlack 1 sends type 1; on success the toast appears, relation becomes true and
    // relationBlack 0.
    if (model->relationBlack == 1) cardsToast("解除拉黑关系成功");
    model->relation = !model->relation;
    model->relationBlack = 0;
    self->userReveal()->setUserRevealModel(model);
    auto anchor = self->anchorInfoView()->anchorInfo();
    if (anchor) {
      try {
        // The anchor's uid is text while the card's is a number. stoll throws on an empty or
        // non-numeric uid, which then counts as no match and leaves the anchor bar alone.
        if (std::stoll(anchor->uid.str()) == model->user->uid) self->anchorFollowChanged(model->relation);
      } catch (...) {
      }
    }
  });
}

// Makes the callback handed to the home page and the chat, so that following done on those screens
// shows in the anchor bar too. Changes for other uids are ignored.
std::function<void(bool, const std::string&)> PXLiveInteractionController::anchorFollowWatcher() {
  return os::bindWeak(
      this, [](const std::shared_ptr<PXLiveInteractionController>& self, bool followed, const std::string& uid) {
        auto anchor = self->anchorInfoView()->anchorInfo();
        if (anchor && anchor->uid.str() == uid) self->anchorFollowChanged(followed);
      });
}

// The page goes onto the hosting screen's navigation stack. The card is dismissed before the host
// is looked up, so it closes even when there is nothing to push onto.
void PXLiveInteractionController::userIndex() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  if (!model || !model->user) return;
  auto home = room::routes::otherHomePageInRoom(std::to_string(model->user->uid), anchorFollowWatcher());
  card->dismiss();
  auto host = currentController();
  if (host && home && host->navigationController()) host->navigationController()->pushViewController_animated(home, true);
}

void PXLiveInteractionController::report() {
  auto sheet = std::make_shared<ActionSheet>("请选择举报类型", moderationSheetDelegate(), "取消", "",
                                             std::vector<std::string>(std::begin(kCardReportReasons),
                                                                      std::end(kCardReportReasons)));
  // Marks this sheet as the report sheet for the delegate it is given.
  sheet->setTag(kReportSheetTag);
  sheet->showInView(view());
}

void PXLiveInteractionController::reportChosenReason(long index) {
  // With four reasons, 0 to 3 pass; -1 or 4 returns before anything is sent or shown.
  if (index < 0 || index >= static_cast<long>(std::size(kCardReportReasons))) return;
  // The reported user is the one on the card when the reason is picked, not when the sheet opened.
  // With no user there, tid is sent empty.
  auto model = userReveal()->userRevealModel();
  // The thanks appear before the request goes out, and its outcome is not reported to the viewer.
  cardsToast("感谢你的举报，我们会尽快跟进处理");
  api::post("report.add", os::Dictionary{{"type", 1},
                                         {"uid", PXUserInfoManager::currentUid()},
                                         {"tid", model && model->user ? std::to_string(model->user->uid) : std::string()},
                                         {"content", kCardReportReasons[index]}});
}

// Opens a private chat inside the room. The card's user is copied field by field into the type the
// chat screen takes, with the numeric uid turned into text.
void PXLiveInteractionController::chat() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  if (!model || !model->user) return;
  if (blockedByOther(model->relationBlack)) return cardsToast("您已被对方拉黑，无法私信");
  auto& u = *model->user;
  auto partner = std::make_shared<SimpleUserInfo>();
  partner->uid = std::to_string(u.uid);
  partner->head = u.head;
  partner->name = u.name;
  partner->headHD = u.headHD;
  partner->level = u.level;
  partner->gender = u.gender;
  auto watcher = anchorFollowWatcher();
  // The chat reports following as an integer, so nonzero is mapped to true for the shared watcher.
  auto chatScreen = messaging::routes::chat(
      partner, [watcher](std::int64_t followed, const std::string& uid) { watcher(followed != 0, uid); },
      weakSelf<PXLiveInteractionController>());
  // Checked before the dismissal, so the card stays open when no chat screen is made.
  if (!chatScreen) return;
  card->dismiss();
  // The chat runs in the lower half of the room, above the conversation list.
  auto sheet = messageNavController();
  if (!sheet) return;
  if (converView) converView->setHidden(false);
  sheet->view()->setHidden(false);
  // On a screen 800 high the sheet starts at 400. The chat is then pushed without animation.
  sheet->view()->setY(os::ui::Screen::main().bounds().height() / 2);
  sheet->pushViewController_animated(chatScreen, false);
}

// Fetching the card ends editing, so it has to come before the send bar opens; the other way round
// the field would lose the keyboard and the mention would be dropped. A missing or non-string name
// leaves just "@".
void PXLiveInteractionController::atSomebody() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  std::string name = model && model->user && model->user->name.isString() ? model->user->name.str() : std::string();
  card->dismiss();
  mentionInSendBar("@" + name);
}

// The text replaces whatever the field held and is not appended to it.
void PXLiveInteractionController::mentionInSendBar(const std::string& text) {
  sendMessageBarAppear();
  // Refused (silenced, blocked): the field never got the keyboard.
  auto bar = sendMessageBar();
  if (bar->textField->isFirstResponder()) bar->textField->setText(text);
}
