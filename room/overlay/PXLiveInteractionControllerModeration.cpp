// The room overlay's moderation: the manage menus of the user card, the commands to
// appoint, remove and silence, and what the room's announcements of them change.
#include "app/net/Api.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "room/overlay/PXAdminAnimate.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAdminListViewController.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXUserReveal.h"

using namespace os::ui;

namespace {

// The action sheets hold their delegate weakly; the overlay keeps this one and it
// forwards to the overlay, so a sheet outliving the overlay does nothing.
class ModerationSheetDelegate : public os::Object, public ActionSheetDelegate {
 public:
  // Takes the overlay as a weak pointer because the overlay itself owns this object through
  // sheetDelegate_; a strong pointer here would make a cycle and neither would be freed.
  explicit ModerationSheetDelegate(std::weak_ptr<PXLiveInteractionController> overlay) : overlay_(std::move(overlay)) {}
  void actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) override {
    if (auto o = overlay_.lock()) o->actionSheet_clickedButtonAtIndex(sheet, index);
  }

 private:
  std::weak_ptr<PXLiveInteractionController> overlay_;
};

constexpr const char* kSystemUid = "10000";
constexpr const char* kSystemName = "系统通知";
constexpr const char* kNoticeColor = "9DF1B1";

}  // namespace

// Creates the forwarder on first use and keeps it in sheetDelegate_ for later sheets. Since the
// sheets don't own their delegate, one made afresh for a single sheet and not stored would be gone
// before the user tapped.
std::shared_ptr<ActionSheetDelegate> PXLiveInteractionController::moderationSheetDelegate() {
  if (!sheetDelegate_) sheetDelegate_ = std::make_shared<ModerationSheetDelegate>(weakSelf<PXLiveInteractionController>());
  return sheetDelegate_;
}

// Builds the card's manage menu from the role and the target's present state. The tag and the
// position of each title are the contract with actionSheet_clickedButtonAtIndex, which sees only
// numbers: adding, removing or moving an item here means changing the switch there and the cancel
// index as well. Without a card model both flags are false, so the menu offers to appoint and to
// silence.
void PXLiveInteractionController::managerButtonClick() {
  auto model = userReveal()->userRevealModel();
  bool admin = model && model->relationAdmin;
  bool forbid = model && model->forbid;
  std::string silenceTitle = forbid ? "取消禁言" : "禁言";
  std::vector<std::string> items;
  long tag;
  if (isAnchor) {
    items = {admin ? "撤销管理员" : "设为管理员", "管理员列表", silenceTitle, "举报"};
    tag = kAnchorMenuTag;
  } else {
    items = {silenceTitle, "举报"};
    tag = kManagerMenuTag;
  }
  auto sheet = std::make_shared<ActionSheet>("", moderationSheetDelegate(), "返回", "", items);
  sheet->setTag(tag);
  sheet->showInView(view());
}

void PXLiveInteractionController::actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) {
  long tag = sheet.tag();
  // The cancel button comes after the items, so its index equals their number: 2 for the manager's
  // two items, 4 for the anchor's four. Every other tag, the report sheet's included, also takes 4
  // as cancel.
  long cancel = tag == kManagerMenuTag ? 2 : 4;
  if (index == cancel) return;
  // The card closes first, but its model is read right after, here and again in adminOperate and
  // add_removeAdmin. Dismissing must therefore leave userRevealModel in place, or the commands
  // would have no target.
  userReveal()->dismiss();
  auto model = userReveal()->userRevealModel();
  // Read again at the tap rather than remembered from when the menu was built, so the command
  // follows the state the model has now.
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

namespace {

// Sends one command about the user on the card. The callers fix the codes: 1 appoints, 2 removes,
// 3 silences, 4 lifts the silence. Without a model or a user on it nothing is sent and nothing is
// shown. In the request tid is the target and uid the person giving the command.
void adminOperate(const std::shared_ptr<PXLiveInteractionController>& overlay, int type) {
  auto model = overlay->userReveal()->userRevealModel();
  if (!model || !model->user) return;
  auto room = overlay->liveRoomModel();
  api::post("admin.operate",
            os::Dictionary{{"type", type},
                           {"tid", std::to_string(model->user->uid)},
                           {"uid", PXUserInfoManager::currentUid()},
                           {"lid", room ? room->liveId : 0}},
            std::weak_ptr<PXLiveInteractionController>(overlay),
            [](const std::shared_ptr<PXLiveInteractionController>&, const api::Reply& r) {
              // The room's announcement (types 31-34) changes the room; the reply only
              // tells the user how it went.
              if (r.failed()) return UIViewControllerToast::showMessage(r.error ? r.error->domain : std::string());
              // A request that went through can still be refused: a false state shows the server's
              // message, and only past this check is the result shown as the outcome.
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              UIViewControllerToast::showMessage(r.result.isString() ? r.result.str() : r.result.description());
            });
}

}  // namespace

void PXLiveInteractionController::add_removeAdmin() {
  auto model = userReveal()->userRevealModel();
  // Toggles on the card's relationAdmin: a current admin gives 2, anyone else, or a missing model,
  // gives 1.
  adminOperate(self<PXLiveInteractionController>(), model && model->relationAdmin ? 2 : 1);
}

void PXLiveInteractionController::silent() { adminOperate(self<PXLiveInteractionController>(), 3); }

void PXLiveInteractionController::cancelSilent() { adminOperate(self<PXLiveInteractionController>(), 4); }

void PXLiveInteractionController::adminList() {
  userReveal()->dismiss();
  auto host = currentController();
  // Without a navigation controller to push on, the card still closes but no list opens.
  if (host && host->navigationController())
    host->navigationController()->pushViewController_animated(std::make_shared<PXAdminListViewController>(), true);
}

void PXLiveInteractionController::moderationStepForMessage(PXLiveMessage& message) {
  std::string me = PXUserInfoManager::currentUid();
  // Worked out before the switch, because the cases below overwrite message.uid with the system's
  // id and the comparison would then fail. An empty own id matches nobody, even a message whose
  // uid is empty.
  bool aboutMe = !me.empty() && message.uid.isString() && message.uid.str() == me;
  auto notice = [&message] {
    message.name = kSystemName;
    message.nameColor = PXAppUtils::colorWithHexString(kNoticeColor);
    message.bodyColor = PXAppUtils::colorWithHexString(kNoticeColor);
  };
  switch (message.type) {
    case 31:
      notice();
      // The affected user alone gets the new rights, the personal text and the banner. Others keep
      // the body as it was received, though under the system's name and colours.
      if (aboutMe) {
        if (liveRoomModel_) {
          liveRoomModel_->admin = 1;
          liveRoomModel_->black = 0;
        }
        userReveal()->setIsManager(true);
        message.body = "恭喜您被主播设为管理员";
        showAdminBanner();
      }
      message.uid = kSystemUid;
      break;
    case 32:
      // Others see the line under the affected user's own name and colours.
      if (!aboutMe) break;
      notice();
      if (liveRoomModel_) liveRoomModel_->admin = 0;
      userReveal()->setIsManager(false);
      message.body = "很遗憾，您已被主播撤销管理权限。";
      message.uid = kSystemUid;
      break;
    case 33:
    case 34:
      message.name = kSystemName;
      // Type 33 sets the flag and 34 clears it, for the affected user only. The name, uid and
      // colours change for everybody, and the body stays as received.
      if (aboutMe && liveRoomModel_) liveRoomModel_->forbid = message.type == 33;
      message.uid = kSystemUid;
      message.nameColor = PXAppUtils::colorWithHexString(kNoticeColor);
      message.bodyColor = PXAppUtils::colorWithHexString(kNoticeColor);
      break;
    default:
      break;
  }
}

void PXLiveInteractionController::showAdminBanner() {
  // mainView is created in setUI, so an announcement handled before that updates the flags but
  // shows no banner.
  if (!mainView) return;
  adminAnimate()->showInView(mainView);
}
