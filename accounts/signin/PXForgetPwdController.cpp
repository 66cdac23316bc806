/*
 * Adapts the shared password screen to a signed-out user: its own title and button text, buttons
 * that start disabled, and an offer to register when the code request is refused with 720.
 */
#include "accounts/signin/PXForgetPwdController.h"

#include "accounts/signin/PXRegisterController.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

OS_REGISTER(PXForgetPwdController) {}

void PXForgetPwdController::setUI() {
  // The base call creates the fields and buttons changed below, so it must come first.
  PXPasswordCodeController::setUI();
  setTitle("忘记密码");
  nextStepButton->setEnabled(false);
  getValidCodeButton->setEnabled(false);
  auto self = std::static_pointer_cast<TextFieldDelegate>(this->self<PXForgetPwdController>());
  passwordTextField->setDelegate(self);
  phoneNumberTextField->setDelegate(self);
  nextStepButton->setTitle_forState("提交", ControlStateNormal);
}

// getValidCode calls this when the server answers but refuses; results other than 720 just show
// the server's message.
void PXForgetPwdController::codeRefused(std::int64_t result, const std::string& msg) {
  if (result != 720) return UIViewControllerToast::showMessage(msg);
  auto alert = std::make_shared<AlertView>("提示", "该账号还未注册，现在去注册",
                                           std::static_pointer_cast<AlertViewDelegate>(self<PXForgetPwdController>()),
                                           "取消", std::vector<std::string>{"去注册"});
  alert->show();
}

void PXForgetPwdController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  // Index 1 is "去注册"; the cancel button leaves the user here.
  if (index != 1) return;
  if (auto nav = navigationController()) nav->pushViewController_animated(std::make_shared<PXRegisterController>(), true);
}
