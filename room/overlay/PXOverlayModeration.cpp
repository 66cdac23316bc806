// The room overlay's moderation: the manage menus of the user card, the commands to
// appoint, remove and silence, and what the room's announcements of them change.
#include <iterator>

#include "app/net/Api.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "room/overlay/PXAdminAnimate.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAdminListViewController.h"
#include "os/ui/NavigationController.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayModeration.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXUserReveal.h"

using namespace os::ui;

namespace {

// The action sheets hold their delegate weakly; the overlay keeps this one and it
// forwards to the overlay, so a sheet outliving the overlay does nothing.
class ModerationSheetDelegate : public os::Object, public ActionSheetDelegate {
 public:
  // The overlay owns this delegate through `sheetDelegate_`, so a strong pointer back would form a
  // cycle and neither object would ever be freed.
  explicit ModerationSheetDelegate(std::weak_ptr<PXOverlayModeration> piece) : piece_(std::move(piece)) {}
  void actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) override {
    // Locking holds the overlay alive for the whole call, even if its last other owner lets go
    // while the click is handled.
    if (auto o = piece_.lock()) o->actionSheet_clickedButtonAtIndex(sheet, index);
  }

 private:
  std::weak_ptr<PXOverlayModeration> piece_;
};

constexpr const char* kSystemUid = "10000";
constexpr const char* kSystemName = "系统通知";
constexpr const char* kNoticeColor = "9DF1B1";

}  // namespace

// The wiring happens here, once a shared pointer owns the piece, so that the hooks can refer to it
// weakly. The piece owns the cards and the cards own these hooks; a strong capture would keep both
// alive for good.
std::shared_ptr<PXOverlayModeration> PXOverlayModeration::create(std::shared_ptr<PXOverlayRoom> room,
                                                                 std::shared_ptr<PXOverlayCards> cards) {
  // Both pointers are copied, not moved, because the lines below still use `room` and `cards`.
  auto moderation = std::make_shared<PXOverlayModeration>(room, cards);
  auto* m = moderation.get();
  cards->setManageAction(os::bindWeak(m, &PXOverlayModeration::managerButtonClick));
  cards->setReportAction(os::bindWeak(m, &PXOverlayModeration::report));
  listen(room->moderationArrived, m, &PXOverlayModeration::moderationStepForMessage);
  return moderation;
}

void PXOverlayModeration::report() {
  // The buttons take their order from `kUserReportReasons`, and `reportChosenReason` uses the
  // clicked index to read the same table, so an entry's place is its meaning.
  auto sheet = std::make_shared<ActionSheet>("请选择举报类型", moderationSheetDelegate(), "取消", "",
                                             std::vector<std::string>(std::begin(kUserReportReasons),
                                                                      std::end(kUserReportReasons)));
  sheet->setTag(kReportSheetTag);
  sheet->showInView(room_->root);
}

void PXOverlayModeration::reportChosenReason(long index) {
  // The index comes from a button and goes straight into an array read below, so both ends are
  // checked: with five reasons, 0 to 4 pass and 5 or -1 is dropped.
  if (index < 0 || index >= static_cast<long>(std::size(kUserReportReasons))) return;
  auto model = cards_->userReveal()->userRevealModel();
  UIViewControllerToast::showMessage("感谢你的举报，我们会尽快跟进处理");
  api::post("report.add", os::Dictionary{{"type", 1},
                                         {"uid", PXUserInfoManager::currentUid()},
                                         {"tid", model && model->user ? std::to_string(model->user->uid) : std::string()},
                                         {"content", kUserReportReasons[index]}});
}

// Made on first use and then shared by every sheet; the tag tells the sheets apart. Since the
// sheets hold their delegate weakly, this member is what keeps it alive while a sheet is up.
std::shared_ptr<ActionSheetDelegate> PXOverlayModeration::moderationSheetDelegate() {
  if (!sheetDelegate_) sheetDelegate_ = std::make_shared<ModerationSheetDelegate>(weakSelf<PXOverlayModeration>());
  return sheetDelegate_;
}

// The order of the items is a contract with `actionSheet_clickedButtonAtIndex`, which knows them
// by index alone: silencing is 2 in the anchor's menu but 0 in the administrator's. A new item has
// to be added in both places. Without a card model, both states read as false and the menu offers
// to appoint and to silence.
void PXOverlayModeration::managerButtonClick() {
  auto model = cards_->userReveal()->userRevealModel();
  bool admin = model && model->relationAdmin;
  bool forbid = model && model->forbid;
  std::string silenceTitle = forbid ? "取消禁言" : "禁言";
  std::vector<std::string> items;
  long tag;
  if (room_->isAnchor) {
    items = {admin ? "撤销管理员" : "设为管理员", "管理员列表", silenceTitle, "举报"};
    tag = kAnchorMenuTag;
  } else {
    items = {silenceTitle, "举报"};
    tag = kManagerMenuTag;
  }
  auto sheet = std::make_shared<ActionSheet>("", moderationSheetDelegate(), "返回", "", items);
  sheet->setTag(tag);
  sheet->showInView(room_->root);
}

void PXOverlayModeration::actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) {
  long tag = sheet.tag();
  // The cancel button is counted after the items: the administrator's menu has two items (0 and
  // 1), so cancel is 2; the anchor's has four, so it is 4.
  long cancel = tag == kManagerMenuTag ? 2 : 4;
  // Cancelling returns before the dismissal, so the user card stays open.
  if (index == cancel) return;
  cards_->userReveal()->dismiss();
  // The model is read after the card is dismissed, here and again in the commands below, so
  // dismissing the card must leave its model in place.
  auto model = cards_->userReveal()->userRevealModel();
  bool forbid = model && model->forbid;
  switch (tag) {
    case kReportSheetTag:
      reportChosenReason(index);
      break;
    case kAnchorMenuTag:
      if (index == 0) add_removeAdmin();
      else if (index == 1) adminList();
      else if (index == 2) forbid ? cancelSilent() : silent();
      else if (index == 3) report();
      break;
    case kManagerMenuTag:
      if (index == 0) forbid ? cancelSilent() : silent();
      else if (index == 1) report();
      break;
    default:
      break;
  }
}

// Works on whichever user the card holds and sends nothing when there is none. Nothing in the room
// changes here, even on success: `moderationStepForMessage` does that when the announcement
// arrives.
void PXOverlayModeration::adminOperate(int type) {
  auto model = cards_->userReveal()->userRevealModel();
  if (!model || !model->user) return;
  auto room = room_->model;
  api::post("admin.operate",
            os::Dictionary{{"type", type},
                           {"tid", std::to_string(model->user->uid)},
                           {"uid", PXUserInfoManager::currentUid()},
                           {"lid", room ? room->liveId : 0}},
            weakSelf<PXOverlayModeration>(),
            [](const std::shared_ptr<PXOverlayModeration>&, const api::Reply& r) {
              // The room's announcement (types 31-34) changes the room; the reply only
              // tells the user how it went.
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              // A failed request and a refused one are told apart: the first shows the request's
              // own failure text, the second the server's message.
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              UIViewControllerToast::showMessage(r.result.isString() ? r.result.str() : r.result.description());
            });
}

// Acts as a toggle on the card's state: 2 removes a present administrator, 1 appoints anyone else.
// A missing model also gives 1, but `adminOperate` then returns before sending.
void PXOverlayModeration::add_removeAdmin() {
  auto model = cards_->userReveal()->userRevealModel();
  adminOperate(model && model->relationAdmin ? 2 : 1);
}

void PXOverlayModeration::silent() { adminOperate(3); }

void PXOverlayModeration::cancelSilent() { adminOperate(4); }

void PXOverlayModeration::adminList() {
  cards_->userReveal()->dismiss();
  auto host = room_->currentController();
  // Without a host controller or a navigation stack there is nowhere to push, and the tap only
  // closes the card.
  if (host && host->navigationController())
    host->navigationController()->pushViewController_animated(std::make_shared<PXAdminListViewController>(), true);
}

// Edits the message in place, so the line shown later carries the changed name, colours and text.
// State of the viewer changes only when the message is about the viewer.
void PXOverlayModeration::moderationStepForMessage(PXLiveMessage& message) {
  std::string me = PXUserInfoManager::currentUid();
  // Must be worked out before the cases below, which overwrite `message.uid` with the system's id.
  // The empty check keeps a viewer without an id from matching a message that has an empty one.
  bool aboutMe = !me.empty() && message.uid.isString() && message.uid.str() == me;
  auto notice = [&message] {
    message.name = kSystemName;
    message.nameColor = PXAppUtils::colorWithHexString(kNoticeColor);
    message.bodyColor = PXAppUtils::colorWithHexString(kNoticeColor);
  };
  switch (message.type) {
    case 31:
      // Everyone sees an appointment as a system notice; only the appointed viewer gets new body
      // text, the manager state on the card and the banner.
      notice();
      if (aboutMe) {
        if (room_->model) {
          room_->model->admin = 1;
          room_->model->black = 0;
        }
        cards_->userReveal()->setIsManager(true);
        message.body = "恭喜您被主播设为管理员";
        showAdminBanner();
      }
      message.uid = kSystemUid;
      break;
    case 32:
      // Others see the line under the affected user's own name and colours.
      if (!aboutMe) break;
      notice();
      if (room_->model) room_->model->admin = 0;
      cards_->userReveal()->setIsManager(false);
      message.body = "很遗憾，您已被主播撤销管理权限。";
      message.uid = kSystemUid;
      break;
    case 33:
    case 34:
      message.name = kSystemName;
      // One line serves both types: 33 gives true and silences the viewer, 34 gives false and
      // lifts it.
      if (aboutMe && room_->model) room_->model->forbid = message.type == 33;
      message.uid = kSystemUid;
      message.nameColor = PXAppUtils::colorWithHexString(kNoticeColor);
      message.bodyColor = PXAppUtils::colorWithHexString(kNoticeColor);
      break;
    default:
      break;
  }
}

void PXOverlayModeration::showAdminBanner() {
  // Without a main view there is nothing to show the banner on, and the animation object is not
  // even made.
  if (!room_->mainView) return;
  adminAnimate()->showInView(room_->mainView);
}

std::shared_ptr<PXAdminAnimate> PXOverlayModeration::adminAnimate() {
  if (!adminAnimate_) adminAnimate_ = std::make_shared<PXAdminAnimate>();
  return adminAnimate_;
}
