/*
 * Adapts the inherited SMS-code password screen to an account that is already signed in, by
 * filling in and locking the phone field.
 */
#include "accounts/signin/PXResetPwdController.h"

#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

OS_REGISTER(PXResetPwdController) {}

void PXResetPwdController::setUI() {
  PXPasswordCodeController::setUI();
  setTitle("修改密码");
  nextStepButton->setEnabled(false);
  nextStepButton->setTitle_forState("提交", ControlStateNormal);
  // Without a user instance the locked field keeps whatever the base class put there.
  if (auto user = PXUserInfoManager::instance()) phoneNumberTextField->setText(user->phone);
  phoneNumberTextField->setEnabled(false);
  passwordTextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self<PXResetPwdController>()));
}

// The result code is ignored; each refusal just shows the server's text.
void PXResetPwdController::codeRefused(std::int64_t, const std::string& msg) { UIViewControllerToast::showMessage(msg); }
