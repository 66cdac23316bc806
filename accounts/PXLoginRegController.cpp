#include "accounts/PXLoginRegController.h"

#include "accounts/PXPhoneLoginController.h"
#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/services/WeChatClient.h"
#include "app/navigation/PXNavigationController.h"
#include "os/ui/NavigationController.h"

OS_REGISTER(PXLoginRegController) {
  c.method("phoneLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.phoneLogin();
    return os::Value();
  });
  c.method("qqLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.qqLogin();
    return os::Value();
  });
  c.method("weiboLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.weiboLogin();
    return os::Value();
  });
  c.method("weixinLogin", 0, [](PXLoginRegController& self, const os::Args&) {
    self.weixinLogin();
    return os::Value();
  });
}

namespace {
const os::ui::Color kGreen = os::ui::Color::rgb255(0x22, 0xCF, 0x70);

std::shared_ptr<os::ui::Button> entryButton(const std::string& title, const os::Rect& frame, os::ui::Color fill,
                                            os::ui::Color text) {
  auto b = std::make_shared<os::ui::Button>(frame);
  b->setTitle_forState(title, os::ui::ControlStateNormal);
  b->setTitleColor_forState(text, os::ui::ControlStateNormal);
  b->titleLabel()->setFont(os::ui::Font::fontWithName("HelveticaNeue-Light", 16).value_or(os::ui::Font::systemFont(16)));
  b->setBackgroundColor(fill);
  b->layer().setCornerRadius(frame.height() / 2);
  return b;
}
}  // namespace

void PXLoginRegController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  if (auto session = currentUserSession()) session->newUserSession();

  auto v = view();
  v->setBackgroundColor(os::ui::Color::white());
  double w = v->bounds().width();
  titleLabel_ = std::make_shared<os::ui::Label>(os::ui::makeRect(0, 150, w, 40));
  titleLabel_->setText("Pexora");
  titleLabel_->setFont(os::ui::Font::boldSystemFont(30));
  titleLabel_->setTextColor(kGreen);
  titleLabel_->setTextAlignment(os::ui::TextAlignment::Center);
  v->addSubview(titleLabel_);

  phoneButton_ = entryButton("手机号登录", os::ui::makeRect(40, 330, w - 80, 44), kGreen, os::ui::Color::white());
  v->addSubview(phoneButton_);
  double third = (w - 80) / 3;
  os::ui::Color gray = os::ui::Color::rgb255(0xf0, 0xf0, 0xf0), dark = os::ui::Color::rgb255(0x33, 0x33, 0x33);
  qqButton_ = entryButton("QQ", os::ui::makeRect(40, 420, third - 10, 40), gray, dark);
  weixinButton_ = entryButton("微信", os::ui::makeRect(40 + third + 5, 420, third - 10, 40), gray, dark);
  weiboButton_ = entryButton("微博", os::ui::makeRect(40 + 2 * third + 10, 420, third - 10, 40), gray, dark);
  v->addSubview(qqButton_);
  v->addSubview(weixinButton_);
  v->addSubview(weiboButton_);
  auto self = shared_from_this();
  phoneButton_->addTarget_action_forControlEvents(self, "phoneLogin", os::ui::ControlEventTouchUpInside);
  qqButton_->addTarget_action_forControlEvents(self, "qqLogin", os::ui::ControlEventTouchUpInside);
  weixinButton_->addTarget_action_forControlEvents(self, "weixinLogin", os::ui::ControlEventTouchUpInside);
  weiboButton_->addTarget_action_forControlEvents(self, "weiboLogin", os::ui::ControlEventTouchUpInside);
  applyAuditSwitch();

  std::weak_ptr<PXLoginRegController> weak = std::static_pointer_cast<PXLoginRegController>(self);
  // The switch is the application's: it is updated even when this screen has gone.
  api::post("mobile.isIosAudit", os::Value(), [weak](const api::Reply& r) {
    auto app = PXAppRoutes::shared();
    if (app && r.ok()) app->isiOSHide = r.dict.get("isIOSHide").toBool();
    if (auto self = weak.lock()) self->applyAuditSwitch();
  });
}

void PXLoginRegController::applyAuditSwitch() {
  auto app = PXAppRoutes::shared();
  bool hide = app && app->isiOSHide;
  if (weixinButton_) weixinButton_->setHidden(hide);
  if (weiboButton_) weiboButton_->setHidden(hide);
}

void PXLoginRegController::phoneLogin() {
  auto phone = std::make_shared<PXPhoneLoginController>();
  presentViewController_animated_completion(os::ui::NavigationController::make<PXNavigationController>(phone), true);
}

namespace {

// {"number", "srcType", "numberToken"} in this order, ending before a missing value.
os::Dictionary vendorRecord(const std::string& number, int srcType, const std::string& token) {
  os::Dictionary record;
  if (number.empty()) return record;
  record.set("number", number);
  record.set("srcType", srcType);
  if (!token.empty()) record.set("numberToken", token);
  return record;
}

void signInWith(const os::Dictionary& record, std::int32_t loginType) {
  PXUserInfoManager::instance()->loginType = loginType;
  if (auto app = PXAppRoutes::shared()) app->venderLoginWithInfo(record);
}

}  // namespace

void PXLoginRegController::qqLogin() {
  PXAppUtils::registerLogWithStep(9);
  auto manager = PXShareManager::defaultCloudManger();
  manager->setDelegate(std::dynamic_pointer_cast<ShareManagerDelegate>(shared_from_this()));
  manager->tencentLogin();
}

void PXLoginRegController::weiboLogin() {
  PXAppUtils::registerLogWithStep(10);
  auto manager = PXShareManager::defaultCloudManger();
  manager->setDelegate(std::dynamic_pointer_cast<ShareManagerDelegate>(shared_from_this()));
  manager->xinLanLogin();
}

void PXLoginRegController::weixinLogin() {
  // Without the WeChat client the user is told, and the request goes out all the same.
  if (!os::services::WeChatClient::isWXAppInstalled()) UIViewControllerToast::showMessage("您未安装微信");
  PXAppUtils::registerLogWithStep(8);
  PXShareManager::defaultCloudManger()->weiXinAuthorizeWithState(PXShareManager::kWeiXinLoginState);
}

void PXLoginRegController::ShareSingleHandleTencentLoginSucceed(PXShareManager& manager) {
  const auto& qq = manager.tencentHandle;
  signInWith(vendorRecord(qq ? qq->openId : "", 2, qq ? qq->accessToken : ""), 1);
}

void PXLoginRegController::ShareSingleHandleXinLanLoginSuccedd(PXShareManager& manager) {
  const auto& weibo = manager.sinaResp;
  signInWith(vendorRecord(weibo ? weibo->userID : "", 3, weibo ? weibo->accessToken : ""), 3);
}
