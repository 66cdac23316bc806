#pragma once
// PXResetPwdController — "修改密码": the signed-in user sets a new password with an
// SMS code sent to the phone the account is stored with (shown, not editable). A
// success changes nothing the client stores.

#include "accounts/signin/PXPasswordCodeController.h"

class PXResetPwdController : public PXPasswordCodeController {
  OS_CLASS(PXResetPwdController, PXPasswordCodeController)
 public:
  void setUI() override;
  bool limitsPhoneField() const override { return false; }

 protected:
  void codeRefused(std::int64_t result, const std::string& msg) override;
  std::string sendingText() const override { return "正在重置"; }
  bool endsEditingBeforeSending() const override { return false; }
};
