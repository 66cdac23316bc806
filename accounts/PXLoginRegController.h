#pragma once
// PXLoginRegController — the login landing page: phone sign-in, and the QQ, WeChat
// and Weibo entries. Loading it starts a fresh session for the next user and asks
// the store-review switch again (WeChat and Weibo are hidden while it is on).

#include <memory>

#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "app/base/PXBaseViewController.h"
#include "app/share/PXShareManager.h"

class PXLoginRegController : public PXBaseViewController, public ShareManagerDelegate {
  OS_CLASS(PXLoginRegController, PXBaseViewController)
 public:
  PXLoginRegController() = default;

  void viewDidLoad() override;

  // Presents the phone sign-in screen.
  void phoneLogin();
  // The vendor entries log their registration step (QQ 9, Weibo 10, WeChat 8) and
  // start the vendor sign-in through the share manager; QQ and Weibo answer through
  // the two delegate operations below, WeChat through the application delegate.
  void qqLogin();
  void weiboLogin();
  void weixinLogin();

  // A QQ or Weibo sign-in succeeded: the account record goes to the server. A failed
  // or cancelled one leaves the user here without a message.
  void ShareSingleHandleTencentLoginSucceed(PXShareManager& manager) override;
  void ShareSingleHandleXinLanLoginSuccedd(PXShareManager& manager) override;

  const std::shared_ptr<os::ui::Button>& phoneButton() const { return phoneButton_; }
  const std::shared_ptr<os::ui::Button>& qqButton() const { return qqButton_; }
  const std::shared_ptr<os::ui::Button>& weixinButton() const { return weixinButton_; }
  const std::shared_ptr<os::ui::Button>& weiboButton() const { return weiboButton_; }

 private:
  void applyAuditSwitch();
  std::shared_ptr<os::ui::Label> titleLabel_;
  std::shared_ptr<os::ui::Button> phoneButton_, qqButton_, weixinButton_, weiboButton_;
};
