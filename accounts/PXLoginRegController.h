#pragma once
// PXLoginRegController — the sign-in landing page, the window's root whenever nobody
// is signed in. Loading it starts a fresh session for the next user; it offers the
// phone sign-in ("手机号登陆/注册") and the WeChat and Weibo sign-ins, which stay
// hidden while the server reports store-review mode (and when that question fails).
// A vendor account goes to the server through the application's vendor sign-in.

#include <memory>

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
  void weiboLogin();

  // The Weibo authorisation succeeded: its user id and token go to the server.
  void ShareSingleHandleXinLanLoginSuccedd(PXShareManager& manager) override;

 private:
  void applyAuditSwitch();
  std::shared_ptr<os::ui::Label> titleLabel_;
};
