/*
 * Leads from a tapped live to its screen: the watch screen, the player or the end page, pushed
 * onto the stack of the screen the tap came from. An entry with a stream that is neither secret
 * nor of type 2 opens at once and is confirmed by "live.enterLeave" afterwards. The others ask
 * "live.payInfo" first, and a paid or locked room then goes through a sheet before
 * "live.enterLeave" opens it. The members hold the latest entry, while requests and alerts carry
 * their own Entry copy, so a late reply still acts for the live it was asked about.
 */
#include "room/public/PXLiveManager.h"

#include "app/PXAppRoutes.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/NavigationController.h"
#include "models/PXAdScrollModel.h"
#include "models/PXJSONModel.h"
#include "room/PXLiveAlertView.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "room/PXPlayerController.h"
#include "room/PXWatchController.h"
#include "app/net/Api.h"
#include "room/public/RoomRoutes.h"

OS_REGISTER(PXLiveManager) {}

using namespace os::ui;

namespace {

// Pushes the screen onto the entry's navigation stack, bottom bar hidden; nothing
// when the entry's screen has gone.
void pushFor(const PXLiveManager::Entry& entry, const ViewControllerRef& screen, bool animated) {
  auto from = entry.controller.lock();
  if (!from || !screen) return;
  // The entry may name a navigation controller itself, which is then the stack to use; asking it
  // for its own navigationController() would look one level too high.
  auto nav = std::dynamic_pointer_cast<NavigationController>(from);
  if (!nav) nav = from->navigationController();
  if (!nav) return;
  // Has to be set before the push, which is when the flag is read.
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController_animated(screen, animated);
}

// The room of a whole reply: the reply's fields, its banner, and the live id the
// entry asked for.
std::shared_ptr<PXLiveRoomModel> roomFromReply(const os::Dictionary& reply, std::int64_t lid) {
  auto model = PXJSONModel::modelWithJSON<PXLiveRoomModel>(reply);
  model->liveBanner = PXJSONModel::modelWithJSON<PXAdScrollModel>(reply.get("liveBanner"));
  // Set after the JSON is read, so the id the entry asked for wins over one in the reply.
  model->liveId = lid;
  return model;
}

void pushWatch(const PXLiveManager::Entry& entry, const std::shared_ptr<PXLiveRoomModel>& model) {
  auto watch = std::make_shared<PXWatchController>();
  watch->setLiveRoomModel(model);
  pushFor(entry, watch, true);
}

void pushPlayer(const PXLiveManager::Entry& entry, const std::shared_ptr<PXLiveRoomModel>& model) {
  auto player = std::make_shared<PXPlayerController>();
  // The room goes in before the push, because the player's setUI() takes the recording's address
  // from it.
  player->setLiveRoomModel(model);
  pushFor(entry, player, true);
}

}  // namespace

// Null while there is no user session, so callers have to check the result.
std::shared_ptr<PXLiveManager> PXLiveManager::instance() {
  OS_ASSERT_MAIN_THREAD();
  auto session = currentUserSession();
  return session ? session->liveMgr() : nullptr;
}

// Copies the members, because another entry may overwrite them before a reply arrives.
PXLiveManager::Entry PXLiveManager::newest() const { return Entry{lid, watchType, secret, currentViewController}; }

void PXLiveManager::enterLiveWithId_currentController_type_secret_stream_anchor(
    std::int64_t liveId, const ViewControllerRef& controller, std::int32_t type, bool isSecret,
    const std::string& stream, const std::shared_ptr<PXAnchor>& anchor) {
  OS_ASSERT_MAIN_THREAD();
  lid = liveId;
  currentViewController = controller;
  watchType = type;
  secret = isSecret;
  // On the "live.payInfo" way the stream and the anchor go unused: the room is built from the
  // reply.
  if (type == 2 || isSecret) payInfo(newest());
  else enterNormalLiveRoomWithURL_anchor(stream, anchor);
}

void PXLiveManager::enterLiveWithId_currentController_type(std::int64_t liveId, const ViewControllerRef& controller,
                                                           std::int32_t type) {
  OS_ASSERT_MAIN_THREAD();
  lid = liveId;
  currentViewController = controller;
  watchType = type;
  payInfo(newest());
}

// Reads the live id and the controller from the members, so they must be set before a direct call.
// The screen opens with a room made of local values, and the reply completes that same room.
void PXLiveManager::enterNormalLiveRoomWithURL_anchor(const std::string& stream,
                                                      const std::shared_ptr<PXAnchor>& anchor) {
  OS_ASSERT_MAIN_THREAD();
  const Entry entry = newest();
  PXAppUtils::showhHinderHUD();
  auto watch = std::make_shared<PXWatchController>();
  auto model = std::make_shared<PXLiveRoomModel>();
  model->anchor = anchor;
  model->url = stream;
  model->liveId = entry.lid;
  // The room's type is not the entry's watchType: here 2 means private, there 2 leads to the
  // player.
  model->type = entry.secret ? 2 : 1;
  watch->setLiveRoomModel(model);
  pushFor(entry, watch, true);
  PXAppUtils::hideHUD();

  std::int64_t liveId = entry.lid;
  api::post("live.enterLeave", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"type", 1}, {"lid", liveId}},
            std::weak_ptr<PXWatchController>(watch),
            [liveId](const std::shared_ptr<PXWatchController>& screen, const api::Reply& r) {
              if (r.failed()) return PXAppUtils::showMessageOnWindow(r.failureText());
              if (!r.state || !r.dict.get("anchor").isDictionary()) return;  // the screen keeps playing
              auto room = screen->liveRoomModel;
              if (!room) return;
              // Keys the reply holds replace the local values; the rest stay.
              PXJSONModel::fill(*room, r.dict);
              // The fill may have replaced the id with one from the reply, so the entry's id is
              // put back.
              room->liveId = liveId;
              room->liveBanner = PXJSONModel::modelWithJSON<PXAdScrollModel>(r.dict.get("liveBanner"));
              if (room->status) screen->enterLiveRoom();
              else screen->liveEnd();
            });
}

// Picks the next step from the reply, and the order of the checks matters. With watchType 1,
// status 0 gives the end page even for a paid room; a running room with cost 5 gives the sheet; a
// running free room without a password goes straight to the watch screen.
void PXLiveManager::payInfo(const Entry& entry) {
  PXAppUtils::showhHinderHUD();
  api::post("live.payInfo", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"lid", entry.lid}},
            weakSelf<PXLiveManager>(), [entry](const std::shared_ptr<PXLiveManager>& self, const api::Reply& r) {
              PXAppUtils::hideHUD();
              if (r.failed()) return PXAppUtils::showMessageOnWindow(r.failureText());
              if (!r.state) return PXAppUtils::showMessageOnWindow(r.msg);
              auto model = roomFromReply(r.dict, entry.lid);
              // Type 2 is let through with status 0, since a recording can be played after its
              // live is over.
              if (!model->status && entry.watchType != 2) return self->endPage(entry, model);
              // The "type" sent here is a fixed 1 and does not follow the entry's watchType.
              os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"type", 1}, {"lid", entry.lid}};
              if (model->hasPwd || model->cost > 0) return self->showSheet(entry, model, params);
              if (entry.watchType != 1) return pushPlayer(entry, model);
              // A running public live: the reply is the room; no "live.enterLeave".
              pushWatch(entry, model);
            });
}

void PXLiveManager::showSheet(const Entry& entry, const std::shared_ptr<PXLiveRoomModel>& model,
                              const os::Dictionary& params) {
  auto sheet = std::make_shared<PXLiveAlertView>();
  sheet->setLiveRoomModel(model);
  std::weak_ptr<PXLiveManager> weak = weakSelf<PXLiveManager>();
  // The weak reference keeps an open sheet from holding the manager; once the manager has gone,
  // the tap does nothing.
  sheet->enterLiveEvent = [weak, entry, model, params](PXLiveAlertView& view) {
    auto self = weak.lock();
    if (!self) return;
    // Works on a copy for each tap, so a password from an earlier try is not carried along.
    os::Dictionary p = params.copy();
    // Both keys can be sent together: a locked room with cost 10 sends "pay" and "pwd", a free
    // locked one just "pwd".
    if (model->cost > 0) p.set("pay", "pay");
    if (model->hasPwd) p.set("pwd", view.passwordField()->text());
    self->enterRoom(entry, p);
  };
  sheet->focusAchorEvent = [](PXLiveAlertView& view) {
    auto user = PXUserInfoManager::instance();
    auto room = view.liveRoomModel;
    std::weak_ptr<PXLiveAlertView> weakView = view.weakSelf<PXLiveAlertView>();
    api::post("mobile.relationsHandle",
              os::Dictionary{{"type", 1},
                             {"uid", PXUserInfoManager::currentUid()},
                             {"tid", room && room->anchor ? room->anchor->uid.str() : std::string()},
                             {"loginKey", user ? user->loginKey : std::string()}},
              weakView, [](const std::shared_ptr<PXLiveAlertView>& sheet, const api::Reply& r) {
                if (r.failed()) return PXAppUtils::showMessageOnWindow(r.failureText());
                if (!r.state) return PXAppUtils::showMessageOnWindow(r.msg);
                // The flag changes after the server has agreed, and before the model is set again,
                // so the redraw sees it.
                if (sheet->liveRoomModel && sheet->liveRoomModel->anchor) sheet->liveRoomModel->anchor->focus = true;
                sheet->setLiveRoomModel(sheet->liveRoomModel);  // hides the follow button
              });
  };
  sheet_ = sheet;
  sheet->show();
}

void PXLiveManager::enterLiveRoom(const os::Dictionary& params) { enterRoom(newest(), params); }

// Sends the final "live.enterLeave" and either opens the room or explains the refusal with an
// alert that alertView_clickedButtonAtIndex answers.
void PXLiveManager::enterRoom(const Entry& entry, const os::Dictionary& params) {
  OS_ASSERT_MAIN_THREAD();
  PXAppUtils::showhHinderHUD();
  api::post("live.enterLeave", params, weakSelf<PXLiveManager>(),
            [entry](const std::shared_ptr<PXLiveManager>& self, const api::Reply& r) {
              PXAppUtils::hideHUD();
              if (r.failed()) return PXAppUtils::showMessageOnWindow(r.failureText());
              if (r.state) {
                if (!r.dict.get("anchor").isDictionary()) return;
                auto model = roomFromReply(r.dict, entry.lid);
                // Comes before the status check, so a recording of a finished live still opens and
                // the end page is left to type 1.
                if (entry.watchType != 1) return pushPlayer(entry, model);
                if (!model->status) return self->endPage(entry, model);
                return pushWatch(entry, model);
              }
              std::shared_ptr<AlertView> alert;
              if (r.result.toInt() == kResultNoBalance) {
                alert = std::make_shared<AlertView>("余额不足", "亲，你的钻石不足，无法赠送，现在去充值？",
                                                    std::static_pointer_cast<AlertViewDelegate>(self), "取消",
                                                    std::vector<std::string>{"充值"});
                // The tag tells the shared click handler which alert was answered: 1 for the
                // balance, 0 for the password.
                alert->setTag(1);
              } else if (r.dict.get("isPwd").toBool()) {
                return;
              } else {
                alert = std::make_shared<AlertView>("提示", "密码错误", std::static_pointer_cast<AlertViewDelegate>(self),
                                                    "取消", std::vector<std::string>{"重新输入"});
                alert->setTag(0);
              }
              // The click handler receives just the alert and an index, so the refused entry has
              // to be stored before the alert shows.
              self->alertEntry_ = entry;
              alert->show();
            });
}

void PXLiveManager::enterEndLiveController(const std::shared_ptr<PXLiveRoomModel>& model) { endPage(newest(), model); }

void PXLiveManager::endPage(const Entry& entry, const std::shared_ptr<PXLiveRoomModel>& model) {
  OS_ASSERT_MAIN_THREAD();
  auto end = std::make_shared<PXLiveEndController>();
  end->setLiveRoomModel(model);
  pushFor(entry, end, true);
}

// Index 1 is the action button, top up or retype; the cancel button ends here.
void PXLiveManager::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  if (index != 1) return;
  if (alert.tag() == 0) {
    // A fresh "live.payInfo" (and a fresh sheet) for the entry the password was
    // refused for.
    lid = alertEntry_.lid;
    currentViewController = alertEntry_.controller;
    watchType = alertEntry_.watchType;
    // Takes the stored entry itself; the members were set back to it so that newest() names the
    // same live.
    payInfo(alertEntry_);
  } else if (alert.tag() == 1) {
    // The diamond purchase screen belongs to the me area: opened through its road.
    pushFor(alertEntry_, room::routes::myJewel(), true);
  }
}
