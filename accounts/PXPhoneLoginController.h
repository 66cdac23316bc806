#pragma once
// PXPhoneLoginController — the phone sign-in screen, presented modally from the
// login page. It registers itself as the application delegate's modal login screen
// (the main module dismisses it), and on a successful sign-in stores the user and
// builds the main module.

#include "os/ui/Label.h"
#include "app/base/PXBaseViewController.h"

class PXPhoneLoginController : public PXBaseViewController {
  OS_CLASS(PXPhoneLoginController, PXBaseViewController)
 public:
  PXPhoneLoginController() = default;
  void viewDidLoad() override;

  // A successful sign-in reply ("user", "account", "userValue", "loginKey",
  // "number", "giftTop"): the user is stored with login type 4 and the main module
  // is built.
  void signInSucceededWithReply(const os::Dictionary& reply);

 private:
  std::shared_ptr<os::ui::Label> hintLabel_;
};
