#pragma once
// PXLoginRegController — the sign-in landing page, the window's root whenever nobody
// is signed in. Loading it starts a fresh session for the next user; it offers the
// phone sign-in ("手机号登陆/注册") and the WeChat and Weibo sign-ins, which stay
// hidden while the server reports store-review mode (and when that question fails).
// A vendor account goes to the server through the application's vendor sign-in.

#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "app/share/PXShareManager.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"

class PXLoginRegController : public PXBaseViewController, public ShareManagerDelegate {
  OS_CLASS(PXLoginRegController, PXBaseViewController)
 public:
  PXLoginRegController() = default;

  std::shared_ptr<os::ui::Button> phoneLogin;
  std::shared_ptr<os::ui::Button> weixinLoginButton;
  std::shared_ptr<os::ui::Button> weiboLoginButton;

  void viewDidLoad() override;
  void setUI() override;

  // Asks the store-review switch; the vendor buttons show only when it is off.
  void needHideRequest();
  // Presents the phone sign-in in a navigation controller of its own.
  void phoneLoginRegister();
  void weixinLogin();
  // QQ sign-in; the page has no button for it.
  void qqLogin();
  void weiboLogin();

  // The QQ sign-in succeeded: its open id and token go to the server.
  void ShareSingleHandleTencentLoginSucceed(PXShareManager& manager) override;
  // The Weibo authorisation succeeded: its user id and token go to the server.
  void ShareSingleHandleXinLanLoginSuccedd(PXShareManager& manager) override;

 private:
  // The vendor account record {"number", "srcType", "numberToken"} (ending before a
  // missing value) goes to the application's vendor sign-in under the sign-in kind.
  void venderLogin(const std::string& number, int srcType, const std::string& token, int loginType);
  void applyAuditSwitch();
  std::shared_ptr<os::ui::Label> titleLabel_;
};
