#pragma once
// PXRegisterController — the first registration screen: the phone number, the SMS
// code the server sends to it ("user.phone" type 1; 710 when the number already has
// an account) and a password; "next" has the server check the code ("user.phone"
// type 3) and opens the profile screen (PXSetInfoController) with what was typed.
//
// Pushed from the phone sign-in screen, its picture-code step and the forgotten
// password screen's "去注册".

#include "accounts/signin/PXPhoneCodeController.h"
#include "os/ui/AlertView.h"

class PXRegisterController : public PXPhoneCodeController, public os::ui::AlertViewDelegate {
  OS_CLASS(PXRegisterController, PXPhoneCodeController)
 public:
  PXRegisterController() = default;

  std::shared_ptr<os::ui::Button> protocolButton;

  void setUI() override;
  void getValidCode() override;
  void nextStep() override;
  // The user agreement page.
  void userProtocol();
  // "去登录" of the already-registered alert goes back.
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
};
