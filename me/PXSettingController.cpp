/*
 * Builds the settings list, signs the user out and shares an invitation to the app. The rows are
 * model objects that carry their own tap action, so the table methods read counts, cells and taps
 * from one cached array and know nothing about individual entries. Sign-out runs from the footer
 * button through a confirmation alert to a server call, and local state is torn down only after
 * the server agrees. Sharing runs from a row to a sheet, whose chosen target number selects the
 * channel. Row, button and sheet callbacks that need the controller hold it weakly, because the
 * controller owns the objects that store them.
 */
#include "me/PXSettingController.h"

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/base/PXBaseCell.h"
#include "app/base/PXCommonButton.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXTextManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "me/mount/PXRideManagementController.h"
#include "me/settings/PXAboutAppController.h"
#include "me/settings/PXFeedbackController.h"
#include "me/settings/PXPushManagerController.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "os/runloop/Bind.h"
#include "os/system/Pasteboard.h"
#include "os/ui/NavigationController.h"
#include "accounts/public/AccountsRoutes.h"
#include "elves/public/ElvesRoutes.h"

using namespace os::ui;

OS_REGISTER(PXSettingController) {}

namespace {

// A value that is not a string becomes empty text, so a missing city or name does not stop the
// invitation from being built.
std::string settingsText(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

// A row whose tap pushes a screen made when tapped.
std::shared_ptr<PXSimpleModel> pushRow(const std::weak_ptr<PXSettingController>& weak, const std::string& title,
                                       std::function<ViewControllerRef()> make) {
  auto row = PXSimpleModel::simpleModelWithTitle_detailText(title, std::nullopt);
  // The controller owns the row and the row owns this block, so a strong capture would form a
  // cycle and keep the screen alive. The block does nothing if the controller is gone, the factory
  // returns null or there is no navigation controller.
  row->simpleblock = [weak, make](const os::ObjectRef&, const std::shared_ptr<PXSimpleModel>&) {
    auto self = weak.lock();
    if (!self) return;
    auto screen = make();
    if (!screen) return;
    if (auto nav = self->navigationController()) nav->pushViewController_animated(screen, true);
  };
  return row;
}

}  // namespace

const std::vector<PXSettingController::Section>& PXSettingController::operationArray() {
  if (operationArray_) return *operationArray_;
  std::weak_ptr<PXSettingController> weak = weakSelf<PXSettingController>();
  auto user = PXUserInfoManager::instance();
  std::string uid = PXUserInfoManager::currentUid();
  auto app = PXAppState::shared();
  // With no app state the flag is false, so the share row is shown.
  bool auditing = app && app->isiOSHide;

  Section first, second;
  auto account = std::make_shared<PXSimpleModel>();
  account->title = os::gfx::AttributedString("Kelva号", os::gfx::TextAttributes::withColor(Color::black()));
  account->detailText = os::gfx::AttributedString(uid, os::gfx::TextAttributes::withColor(Color::black()));
  auto copy = std::make_shared<PXCommonButton>(makeRect(0, 0, 45, 22));
  copy->setTitle_forState("复制", ControlStateNormal);
  copy->titleLabel()->setFont(Font::systemFont(14));
  // Having a control makes didSelectRow return early for this row, so tapping the row itself
  // copies nothing.
  account->otherControl = copy;
  // The uid is captured by value, so the copied text is the same as the one displayed and the
  // block needs no controller.
  account->simpleblock = [uid](const os::ObjectRef&, const std::shared_ptr<PXSimpleModel>&) {
    os::Pasteboard::generalPasteboard().setString(uid);
    UIViewControllerToast::showMessage("复制成功");
  };
  first.push_back(account);
  first.push_back(pushRow(weak, "推送管理", [] { return std::make_shared<PXPushManagerController>(); }));
  first.push_back(pushRow(weak, "座驾管理", [] { return std::make_shared<PXRideManagementController>(); }));
  first.push_back(pushRow(weak, "精灵标语", [] { return elves::routes::pokemonPoster(); }));
  first.push_back(pushRow(weak, "黑名单", [] { return accounts::routes::blackList(); }));
  // The password row needs a stored phone number that passes validation. The first section
  // therefore has six rows with it and five without.
  if (user && !user->phone.empty() && PXAppUtils::isValidatePhoneNum(user->phone))
    first.push_back(pushRow(weak, "修改密码", [] { return accounts::routes::resetPwd(); }));

  second.push_back(pushRow(weak, "用户反馈", [] { return std::make_shared<PXFeedbackController>(); }));
  if (!auditing) {
    auto share = PXSimpleModel::simpleModelWithTitle_detailText("把Kelva分享给好友", std::nullopt);
    share->simpleblock =
        os::bindWeak(weak, [](PXSettingController& self, const os::ObjectRef&, const std::shared_ptr<PXSimpleModel>&) {
          self.shareApp();
        });
    second.push_back(share);
  }
  second.push_back(pushRow(weak, "关于Kelva", [] { return std::make_shared<PXAboutAppController>(); }));
  // Stored only once both sections are complete. Later calls return this copy, so a phone number
  // or audit switch that changes afterwards does not alter the rows of this screen.
  operationArray_ = std::vector<Section>{first, second};
  return *operationArray_;
}

void PXSettingController::setUI() {
  PXSubTableViewController::setUI();
  setTitle("设置");
  auto table = tableView();
  table->setLoadMoreFooter(nullptr);
  loginOutButton_ = Button::buttonWithType(ButtonType::Custom);
  loginOutButton_->setFrame(makeRect(0, 0, table->width(), 44.5));
  loginOutButton_->setBackgroundColor(PXAppUtils::colorWithHexString("#ffffff"));
  loginOutButton_->setTitle_forState("退出登录", ControlStateNormal);
  loginOutButton_->setTitleColor_forState(Color::black(), ControlStateNormal);
  loginOutButton_->setTitleColor_forState(Color::gray(), ControlStateHighlighted);
  // The action is bound weakly because the controller keeps the button in loginOutButton_.
  loginOutButton_->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(this, [](PXSettingController& self, Control&, Event*) {
        self.showLoginOutAlert();
      }),
      ControlEventTouchUpInside, "showLoginOutAlert");
  table->setTableFooterView(loginOutButton_);
  auto inset = table->contentInset();
  // Adds to the inset already present instead of replacing it: a top of 10 would become 26.
  inset.top += 16;
  table->setContentInset(inset);
  // The identifier must match the one used when dequeuing. Otherwise cellForRow gets no
  // PXSimpleCell and returns null.
  table->registerClass_forCellReuseIdentifier<PXSimpleCell>("PXSimpleModel");
}

std::size_t PXSettingController::numberOfSectionsInTableView(TableView&) { return operationArray().size(); }

std::size_t PXSettingController::tableView_numberOfRowsInSection(TableView&, std::size_t section) {
  return section < operationArray().size() ? operationArray()[section].size() : 0;
}

TableViewCellRef PXSettingController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXSimpleCell>(table.dequeueReusableCellWithIdentifier("PXSimpleModel"));
  if (!cell) return nullptr;
  // Indexes without a range check, relying on the table asking only for rows that the count
  // methods reported from the same array.
  const Section& rows = operationArray()[indexPath.section];
  cell->setModel(rows[indexPath.row]);
  // Hides the separator under the last row of a section: with three rows, index 2 gives 2 + 1 ==
  // 3.
  cell->bottomline->setHidden(indexPath.row + 1 == rows.size());
  return cell;
}

void PXSettingController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // Deselects before any early return, so rows without a tap action do not stay highlighted.
  table.deselectRowAtIndexPath_animated(indexPath, true);
  if (indexPath.section >= operationArray().size() || indexPath.row >= operationArray()[indexPath.section].size())
    return;
  auto row = operationArray()[indexPath.section][indexPath.row];
  // A row with its own control runs only from that control.
  if (row->otherControl || !row->simpleblock) return;
  row->simpleblock(nullptr, row);
}

void PXSettingController::showLoginOutAlert() {
  loginOutAlert_ = std::make_shared<AlertView>("", "确定退出当前账号？",
                                               std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()),
                                               "取消", std::vector<std::string>{"确定"});
  loginOutAlert_->show();
}

void PXSettingController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  if (index != 0) LoginOut();
}

void PXSettingController::LoginOut() {
  UIViewControllerToast::showMessageManualHide("正在退出");
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}};
  // Set before the request goes out, so the messaging client already knows of the sign-out while
  // the call is pending. The reply clears it again only on failure or refusal.
  if (auto xmpp = PXXMPPManager::instance()) xmpp->setSigningOut(true);
  api::post("user.loginOut", params, weakSelf<PXSettingController>(),
            [](const std::shared_ptr<PXSettingController>&, const api::Reply& r) {
              // The progress message was shown with manual hiding, so every reply must remove it
              // before a result message appears.
              UIViewControllerToast::hideHUD();
              if (r.failed() || !r.state)
                if (auto xmpp = PXXMPPManager::instance()) xmpp->setSigningOut(false);
              // A failed call and a refusal are reported differently: the first has its own
              // failure text, the second shows the server's message. Both return before any local
              // state is touched.
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The login screen comes last, after the flag, database and connection have been
              // dealt with. Each singleton is checked separately, so a missing one does not stop
              // the remaining steps.
              if (auto user = PXUserInfoManager::instance()) user->setUserLogined(false);
              if (auto db = DatabaseManager::instance()) db->restartDatabase();
              if (auto xmpp = PXXMPPManager::instance()) xmpp->disConnectServer();
              if (auto app = PXAppRoutes::shared()) app->createLoginRegisterModule();
            });
}

void PXSettingController::shareApp() {
  shareSheet_ = std::make_shared<PXShareSheet>();
  // The controller holds the sheet, so the callback refers back to it weakly.
  shareSheet_->setCallback(os::bindWeak(this, &PXSettingController::shareAppToTarget));
  shareSheet_->show();
}

void PXSettingController::shareAppToTarget(std::int32_t target) {
  auto texts = PXTextManager::instance();
  auto user = PXUserInfoManager::instance();
  if (!texts || !user) return;
  // The two trailing zeros fill the lid and inviteCode arguments.
  auto content = texts->shareTextType_city_name_lid_inviteCode(PXTextManager::kAppInvite, settingsText(user->userInfo->city),
                                                              settingsText(user->userInfo->name), 0, 0);
  if (!content) return;
  auto share = PXShareManager::defaultCloudManger();
  const std::string logo = "http://" + PXShareKeys::pictureHost() + "/logo/256.png";
  // Targets 1, 2 and 4 start a share and record their number in the content. Any other number
  // except 32 starts nothing.
  switch (target) {
    case 1:
      share->weiXinShareToPeopleText_WebImgUrl_ForLinkStr(content->contentText(), logo, content->urlText());
      content->shareTo = 1;
      break;
    case 2:
      share->weiXinShareToGroupText_WebImgUrl_ForLinkStr(content->contentText(), logo, content->urlText());
      content->shareTo = 2;
      break;
    case 4:
      share->sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(content->contentText(), std::nullopt, content->urlText(),
                                                                          content->titleText(), content->contentText());
      content->shareTo = 4;
      break;
    case 32:
      // Copying the link starts no share: the invitation text with its link goes to
      // the pasteboard.
      os::Pasteboard::generalPasteboard().setString("邀请你来玩Kelva直播" + content->urlText());
      UIViewControllerToast::showMessage("复制成功");
      break;
    default:
      break;
  }
  // Reached for every target, so copying the link (32) or an unknown number also replaces the
  // current share content, with shareTo left as the text manager returned it.
  share->setCurrentShareContent(content);
}
