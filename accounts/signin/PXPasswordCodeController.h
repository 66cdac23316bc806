#pragma once
// PXPasswordCodeController — what the two password screens share: the SMS code is
// asked with "user.phone" type 7 and the new password sent with "user.password"
// type 1 (the code as a number); a success closes the screen, and when the reset
// released vendor accounts bound to the account (the answer's "unboundSrcTypes") an
// alert says which. The signed-out PXForgetPwdController and the signed-in
// PXResetPwdController differ only in the points their hooks answer.

#include "accounts/signin/PXPhoneCodeController.h"

class PXPasswordCodeController : public PXPhoneCodeController {
  OS_CLASS(PXPasswordCodeController, PXPhoneCodeController)
 public:
  void getValidCode() override;
  void nextStep() override;

 protected:
  // A refusal of the code request (the reply's "result" and "msg").
  virtual void codeRefused(std::int64_t result, const std::string& msg) = 0;
  // The waiting text while the password travels.
  virtual std::string sendingText() const = 0;
  // Whether editing ends (the keyboard closes) before the password is sent.
  virtual bool endsEditingBeforeSending() const = 0;

 private:
  // Tells her of the vendor accounts her reset released (their srcTypes: 1 WeChat,
  // 2 QQ, 3 Weibo), if any.
  static void tellReleasedVendors(const os::Value& srcTypes);
};
