/*
 * Runs the two requests of a password change: one asks for the SMS code, the other sends the new
 * password with that code. Both show a waiting text that stays until the reply hides it, then
 * treat a failed request and a refusal by the server separately. A sent code starts the inherited
 * countdown, and a refused one goes to the subclass through codeRefused. An accepted password
 * closes the screen.
 */
#include "accounts/signin/PXPasswordCodeController.h"

#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"

OS_REGISTER(PXPasswordCodeController) {}

// The number is checked before anything is sent, and the countdown starts only after the server
// has accepted, so a failure leaves the button free for another try.
void PXPasswordCodeController::getValidCode() {
  std::string phone = phoneNumberTextField->text();
  if (!PXAppUtils::isValidatePhoneNum(phone)) {
    UIViewControllerToast::showMessage("请输入正确的手机号");
    return;
  }
  UIViewControllerToast::showMessageManualHide("正在发送");
  os::Dictionary params = PXOrderedParams::make({{"type", 7}, {"number", phone}, {"code", 86}});
  api::post("user.phone", params, weakSelf<PXPasswordCodeController>(),
            [](const std::shared_ptr<PXPasswordCodeController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return self->codeRefused(r.result.toInt(), r.msg);
              UIViewControllerToast::showMessage("验证码已发送");
              self->startCountdown();
            });
}

void PXPasswordCodeController::nextStep() {
  std::string password = passwordTextField->text();
  // The length is counted in UTF-16 units: 5 is refused, 6 and 12 pass, 13 is refused. A character
  // outside the basic plane, such as many emoji, counts as two.
  std::size_t length = os::text::utf16Length(password);
  if (length <= 5 || length >= 13) {
    UIViewControllerToast::showMessage("请输入6到12位密码");
    passwordTextField->becomeFirstResponder();
    return;
  }
  if (endsEditingBeforeSending()) view()->endEditing(true);
  os::Dictionary params = PXOrderedParams::make({{"type", 1},
                                                 {"number", phoneNumberTextField->text()},
                                                 {"pwd", password},
                                                 {"checkCode", integerValueOf(validCodeTextField->text())},
                                                 {"code", 86}});
  UIViewControllerToast::showMessageManualHide(sendingText());
  api::post("user.password", params, weakSelf<PXPasswordCodeController>(),
            [](const std::shared_ptr<PXPasswordCodeController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The screen is popped first, so the alert appears over the screen the user returns
              // to.
              if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
              tellReleasedVendors(r.dict.get("unboundSrcTypes"));
            });
}

// A value that is not an array, such as a missing key, shows nothing.
void PXPasswordCodeController::tellReleasedVendors(const os::Value& srcTypes) {
  std::string names;
  if (srcTypes.isArray())
    for (const auto& v : srcTypes.array()) {
      const std::int64_t src = v.toInt();
      const char* name = src == 1 ? "微信" : src == 2 ? "QQ" : src == 3 ? "微博" : nullptr;
      // Unknown types are skipped before the separator is added, so 1, 9, 3 reads "微信、微博".
      if (!name) continue;
      if (!names.empty()) names += "、";
      names += name;
    }
  if (names.empty()) return;
  // An alert, not a passing message: she learns that a way into her account, which
  // she may not have made, is gone, on whichever screen the closed one leaves her.
  std::make_shared<os::ui::AlertView>("提示", "密码已重置，本账号绑定的" + names + "已解除，不能再用于登录",
                                      std::weak_ptr<os::ui::AlertViewDelegate>(), "确定", std::vector<std::string>{})
      ->show();
}
