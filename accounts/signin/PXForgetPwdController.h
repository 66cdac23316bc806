#pragma once
// PXForgetPwdController — "忘记密码": a signed-out user sets a new password with an
// SMS code sent to the account's phone. A number without an account is offered the
// registration ("去注册").

#include "accounts/signin/PXPasswordCodeController.h"
#include "os/ui/AlertView.h"

class PXForgetPwdController : public PXPasswordCodeController, public os::ui::AlertViewDelegate {
  OS_CLASS(PXForgetPwdController, PXPasswordCodeController)
 public:
  void setUI() override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

 protected:
  void codeRefused(std::int64_t result, const std::string& msg) override;
  std::string sendingText() const override { return "正在提交"; }
  bool endsEditingBeforeSending() const override { return true; }
};
