/*
 * Builds the landing page and starts each kind of sign-in from it. The phone way opens a screen of
 * its own. The QQ and Weibo ways make this page the share manager's delegate, start the login
 * there and come back through the two ShareSingleHandle callbacks, which meet in venderLogin().
 * The WeChat way only sends the authorisation request and sets no delegate. The visibility of the
 * vendor buttons depends on a switch in PXAppState, which needHideRequest() refreshes and
 * applyAuditSwitch() reads.
 */
#include "accounts/PXLoginRegController.h"

#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/navigation/PXNavigationController.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/services/WeChatClient.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The names here are the action strings that setUI() gives its buttons, so the two must change
// together.
OS_REGISTER(PXLoginRegController) {
  c.method("phoneLoginRegister", 0, [](PXLoginRegController& self, const os::Args&) {
    self.phoneLoginRegister();
    return os::Value();
  });
  c.method("weiboLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.weiboLogin();
    return os::Value();
  });
  c.method("qqLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.qqLogin();
    return os::Value();
  });
  c.method("weixinLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.weixinLogin();
    return os::Value();
  });
}

namespace {
const Color kGreen = Color::rgb255(0x22, 0xCF, 0x70);

std::shared_ptr<Button> vendorButton(const std::string& title, const os::Rect& frame) {
  auto b = std::make_shared<Button>(frame);
  b->setTitle_forState(title, ControlStateNormal);
  b->setTitleColor_forState(Color::white(), ControlStateNormal);
  b->titleLabel()->setFont(Font::systemFont(16));
  b->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_login"), ControlStateNormal);
  b->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_login_press"), ControlStateHighlighted);
  return b;
}
}  // namespace

// The new session starts each time this page loads, before any sign-in can be chosen on it.
void PXLoginRegController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  if (auto session = currentUserSession()) session->newUserSession();
}

void PXLoginRegController::setUI() {
  PXBaseViewController::setUI();
  setTitle("登录");
  auto v = view();
  v->setBackgroundColor(kGreen);
  double w = v->width();
  double h = v->height();
  titleLabel_ = std::make_shared<Label>(makeRect(0, 150, w, 44));
  titleLabel_->setText("Pexora");
  titleLabel_->setFont(Font::boldSystemFont(34));
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  v->addSubview(titleLabel_);

  // The buttons are placed from the bottom edge up. WeChat begins at h - 220 and ends at h - 176,
  // Weibo begins 14 points below that at h - 162 and ends at h - 118, and the phone button follows
  // at h - 100.
  weixinLoginButton = vendorButton("微信登录", makeRect(40, h - 220, w - 80, 44));
  weiboLoginButton = vendorButton("微博登录", makeRect(40, h - 162, w - 80, 44));
  weixinLoginButton->addTarget_action_forControlEvents(shared_from_this(), "weixinLogin", ControlEventTouchUpInside);
  weiboLoginButton->addTarget_action_forControlEvents(shared_from_this(), "weiboLogin", ControlEventTouchUpInside);
  v->addSubview(weixinLoginButton);
  v->addSubview(weiboLoginButton);

  phoneLogin = std::make_shared<Button>(makeRect(40, h - 100, w - 80, 40));
  TextAttributes attrs = TextAttributes::withFontAndColor(Font::systemFont(15), Color::white());
  attrs.underlineStyle = os::gfx::UnderlineStyle::Single;
  phoneLogin->setAttributedTitle_forState(AttributedString("手机号登陆/注册", attrs), ControlStateNormal);
  phoneLogin->addTarget_action_forControlEvents(shared_from_this(), "phoneLoginRegister", ControlEventTouchUpInside);
  v->addSubview(phoneLogin);

  // Hidden before the question is asked, so that the buttons do not flash up while the answer is
  // on its way and stay hidden if none comes.
  weixinLoginButton->setHidden(true);
  weiboLoginButton->setHidden(true);
  needHideRequest();
}

// An accepted answer updates the switch and then the buttons. A refused one (state false) leaves
// the switch as it was, and the buttons follow that earlier value. The page is held weakly so that
// a slow answer does not keep it alive.
void PXLoginRegController::needHideRequest() {
  std::weak_ptr<PXLoginRegController> weak = weakSelf<PXLoginRegController>();
  api::post("mobile.isIosAudit", os::Value(), [weak](const api::Reply& r) {
    if (r.failed()) return;  // the vendor buttons stay hidden
    // The switch is the application's: it changes even when this page has gone.
    auto app = PXAppState::shared();
    if (app && r.state) app->isiOSHide = r.dict.get("isIOSHide").toBool();
    if (auto self = weak.lock()) self->applyAuditSwitch();
  });
}

void PXLoginRegController::applyAuditSwitch() {
  auto app = PXAppState::shared();
  // Without the application state the vendor buttons are hidden, the same as when the switch is
  // on.
  bool hide = !app || app->isiOSHide;
  weixinLoginButton->setHidden(hide);
  weiboLoginButton->setHidden(hide);
}

void PXLoginRegController::phoneLoginRegister() {
  PXAppUtils::registerLogWithStep(2);
  // The phone screen is wrapped in its own navigation controller, so further steps can be pushed
  // inside the modal presentation.
  auto phone = std::make_shared<PXPhoneLoginController>();
  presentViewController_animated_completion(NavigationController::make<PXNavigationController>(phone), true);
}

void PXLoginRegController::weixinLogin() {
  // Without the WeChat client the user is told, and the request goes out all the same.
  if (!os::services::WeChatClient::isWXAppInstalled()) UIViewControllerToast::showMessage("您未安装微信");
  PXAppUtils::registerLogWithStep(8);
  // The state value marks this request as a sign-in.
  PXShareManager::defaultCloudManger()->weiXinAuthorizeWithState(PXShareManager::kWeiXinLoginState);
}

void PXLoginRegController::qqLogin() {
  PXAppUtils::registerLogWithStep(9);
  auto manager = PXShareManager::defaultCloudManger();
  // The delegate is set before the login starts, so that the result reaches this page. The cast
  // works because this class also derives from ShareManagerDelegate.
  manager->setDelegate(std::dynamic_pointer_cast<ShareManagerDelegate>(shared_from_this()));
  manager->tencentLogin();
}

void PXLoginRegController::weiboLogin() {
  PXAppUtils::registerLogWithStep(10);
  auto manager = PXShareManager::defaultCloudManger();
  // Taken over again on each attempt, since the manager is shared and its delegate may have been
  // set elsewhere in between.
  manager->setDelegate(std::dynamic_pointer_cast<ShareManagerDelegate>(shared_from_this()));
  manager->xinLanLogin();
}

// QQ is sent as srcType 2 but remembered as login type 1; the two numberings are separate and must
// not be swapped. A missing handle gives empty texts, which venderLogin() treats as missing
// values.
void PXLoginRegController::ShareSingleHandleTencentLoginSucceed(PXShareManager& manager) {
  const auto& qq = manager.tencentHandle;
  venderLogin(qq ? qq->openId : "", 2, qq ? qq->accessToken : "", 1);
}

// For Weibo both numbers are 3, srcType as well as login type.
void PXLoginRegController::ShareSingleHandleXinLanLoginSuccedd(PXShareManager& manager) {
  const auto& weibo = manager.sinaResp;
  venderLogin(weibo ? weibo->userID : "", 3, weibo ? weibo->accessToken : "", 3);
}

// An empty text cuts the record short at its place. With an empty number the record has no entries
// at all; with a number but an empty token it holds "number" and "srcType". The shortened record
// is still passed on.
void PXLoginRegController::venderLogin(const std::string& number, int srcType, const std::string& token,
                                       int loginType) {
  os::Dictionary record = PXOrderedParams::make({{"number", PXOrderedParams::textOrMissing(number)},
                                                 {"srcType", srcType},
                                                 {"numberToken", PXOrderedParams::textOrMissing(token)}});
  // The login type is stored on the user before the sign-in is handed over, as it is not part of
  // the record.
  if (auto user = PXUserInfoManager::instance()) user->loginType = loginType;
  if (auto app = PXAppRoutes::shared()) app->venderLoginWithInfo(record);
}
