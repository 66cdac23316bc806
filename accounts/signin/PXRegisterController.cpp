/*
 * Takes a phone number through two posts to the same endpoint: getValidCode asks for the SMS code
 * and nextStep has the typed code checked. The password only has its length tested here and is in
 * neither request; it travels in the PXRegisterInfo handed to PXSetInfoController. Fields, buttons
 * and countdown come from PXPhoneCodeController, so its setUI has to run before this class touches
 * them. Each request gets a weak reference to the screen, and its reply is sorted into failure,
 * success or refusal.
 */
#include "accounts/signin/PXRegisterController.h"

#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "accounts/signin/PXRegisterInfo.h"
#include "accounts/signin/PXSetInfoController.h"
#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The protocol button in setUI names its action by this string, so both spellings have to stay the
// same.
OS_REGISTER(PXRegisterController) {
  c.method("userProtocol", 0, [](PXRegisterController& s, const os::Args&) {
    s.userProtocol();
    return os::Value();
  });
}

void PXRegisterController::setUI() {
  PXPhoneCodeController::setUI();
  setTitle("注册");
  // Both buttons start disabled, since the fields they depend on are still empty.
  nextStepButton->setEnabled(false);
  getValidCodeButton->setEnabled(false);
  auto self = std::static_pointer_cast<PXRegisterController>(shared_from_this());
  phoneNumberTextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  passwordTextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));

  double w = view()->width();
  protocolButton = std::make_shared<Button>(makeRect(30, 313, w - 60, 24));
  protocolButton->setTitle_forState("注册即表示同意《用户协议》", ControlStateNormal);
  protocolButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#999999"), ControlStateNormal);
  protocolButton->titleLabel()->setFont(Font::systemFont(12));
  protocolButton->addTarget_action_forControlEvents(shared_from_this(), "userProtocol", ControlEventTouchUpInside);
  view()->addSubview(protocolButton);
}

void PXRegisterController::getValidCode() {
  // The count is set back before the number is checked, but startCountdown is called only once the
  // server has accepted the request.
  countDown = kCountdownStart;
  std::string phone = phoneNumberTextField->text();
  if (!PXAppUtils::isValidatePhoneNum(phone)) {
    UIViewControllerToast::showMessage("请输入正确的手机号");
    return;
  }
  PXAppUtils::registerLogWithStep(5);
  UIViewControllerToast::showMessageManualHide("正在发送");
  os::Dictionary params = PXOrderedParams::make(
      {{"type", 1}, {"number", phone}, {"imei", PXAppUtils::getIDFAOrMac()}, {"code", 86}});
  api::post("user.phone", params, weakSelf<PXRegisterController>(),
            [](const std::shared_ptr<PXRegisterController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              // A failed request is sorted out first, because state, result and msg are only
              // consulted for a reply that arrived.
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (r.state) {
                UIViewControllerToast::showMessage("验证码已发送");
                self->startCountdown();
              } else if (r.result.toInt() == 710) {
                // This screen is the alert's delegate: button 0 is the cancel button and button 1
                // is "去登录", handled in alertView_clickedButtonAtIndex.
                auto alert = std::make_shared<AlertView>("提示", "该手机号码已注册",
                                                         std::static_pointer_cast<AlertViewDelegate>(self), "取消",
                                                         std::vector<std::string>{"去登录"});
                alert->show();
              } else {
                UIViewControllerToast::showMessage(r.msg);
              }
            });
}

void PXRegisterController::nextStep() {
  std::string password = passwordTextField->text();
  // Length is counted in UTF-16 units, not bytes: 5 is refused, 6 and 12 pass, 13 is refused.
  std::size_t length = os::text::utf16Length(password);
  if (length <= 5 || length >= 13) {
    UIViewControllerToast::showMessage("请输入6到12位密码");
    passwordTextField->becomeFirstResponder();
    return;
  }
  PXAppUtils::registerLogWithStep(6);
  view()->endEditing(true);
  UIViewControllerToast::showMessageManualHide("请稍后");
  std::string phone = phoneNumberTextField->text();
  // As an integer the code keeps no leading zeros: "0123" goes out as 123, both here and later in
  // the registration parameters.
  std::int64_t code = integerValueOf(validCodeTextField->text());
  os::Dictionary params =
      PXOrderedParams::make({{"type", 3}, {"number", phone}, {"checkCode", code}, {"code", 86}});
  // Phone, code and password are captured by value, so the next screen gets exactly what was
  // submitted even if a field is edited while the request runs.
  api::post("user.phone", params, weakSelf<PXRegisterController>(),
            [phone, code, password](const std::shared_ptr<PXRegisterController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // Name and gender keep their unset defaults here; the profile screen relies on that
              // to hold its own button disabled until both are chosen.
              auto info = std::make_shared<PXRegisterInfo>();
              info->code = 86;
              info->number = phone;
              info->checkCode = code;
              info->pwd = password;
              info->channel = PXChannelManager::channelName();
              auto next = std::make_shared<PXSetInfoController>();
              next->registerInfo = info;
              if (auto nav = self->navigationController()) nav->pushViewController_animated(next, true);
            });
}

void PXRegisterController::userProtocol() {
  auto page = std::make_shared<PXMyWebViewController>();
  page->navTitle = "用户协议";
  page->url = "http://" + PXAPIHost() + "/mobile/helper/protocol.html";
  if (auto nav = navigationController()) nav->pushViewController_animated(page, true);
}

void PXRegisterController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  if (index != 1) return;
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
