/*
 * Builds the picture-code step and repeats the sign-in request with the typed code. The picture's
 * address must be set before setUI() runs, since it is read only there. Text changes switch the
 * sign-in button on and off, and its press leads to nextStep(), which adds to loginDict and posts
 * it. A good reply stores the user and then swaps the root module; otherwise a message is shown
 * and the field stays ready for another try.
 */
#include "accounts/signin/PXVerificationController.h"

#include "app/net/Api.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "accounts/signin/PXRegisterController.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The button, the bar item and the notification find these methods by the text of their names, so
// each string must match the one given where the target or observer is set.
OS_REGISTER(PXVerificationController) {
  c.method("textChanged", 0, [](PXVerificationController& s, const os::Args&) {
    s.textChanged();
    return os::Value();
  });
  c.method("nextStep", 0, [](PXVerificationController& s, const os::Args&) {
    s.nextStep();
    return os::Value();
  });
  c.method("registerButtonClick", 0, [](PXVerificationController& s, const os::Args&) {
    s.registerButtonClick();
    return os::Value();
  });
}

void PXVerificationController::setUI() {
  PXBaseViewController::setUI();
  auto v = view();
  double w = v->width();
  codeTextField = std::make_shared<TextField>(makeRect(0, 80, w, 50));
  codeTextField->setBackgroundColor(Color::white());
  codeTextField->setFont(Font::systemFont(15));
  codeTextField->setPlaceholder("请输入图中的验证码");
  auto margin = std::make_shared<View>(makeRect(0, 0, 15, 50));
  codeTextField->setLeftView(margin);
  codeTextField->setLeftViewMode(TextFieldViewMode::Always);
  codeImageView = std::make_shared<ImageView>(makeRect(0, 0, 100, 40));
  codeImageView->setContentMode(os::gfx::ContentMode::ScaleAspectFit);
  // The holder is 110 wide and the picture 100, which leaves a 10-point gap at the right edge; y 5
  // centres the 40-point picture in the 50-point row.
  auto holder = std::make_shared<View>(makeRect(0, 0, 110, 50));
  codeImageView->setFrame(makeRect(0, 5, 100, 40));
  holder->addSubview(codeImageView);
  codeTextField->setRightView(holder);
  codeTextField->setRightViewMode(TextFieldViewMode::Always);
  v->addSubview(codeTextField);

  nextStepButton = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(30, 160, w - 60, 60));
  nextStepButton->setTitle_forState("登录", ControlStateNormal);
  nextStepButton->setEnabled(false);
  nextStepButton->addTarget_action_forControlEvents(shared_from_this(), "nextStep", ControlEventTouchUpInside);
  v->addSubview(nextStepButton);

  // The picture is loaded once; a wrong code keeps it.
  if (!loginCodeUrl.empty()) ImageLoader::shared().setImageWithURL(codeImageView, loginCodeUrl);
  setTitle("验证码");
  auto right = BarButtonItem::withTitle("注册");
  right->setTarget_action(shared_from_this(), "registerButtonClick");
  right->setTitleTextAttributes_forState(TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()),
                                         ControlStateNormal);
  navigationItem()->setRightBarButtonItem(right);
}

void PXVerificationController::addNotificationObserver() {
  os::NotificationCenter::defaultCenter().addObserver_selector_name_object(shared_from_this(), "textChanged",
                                                                           TextField::kTextDidChangeNotification);
}

// Uses both controls without a check, so setUI() must have made them first.
void PXVerificationController::textChanged() { nextStepButton->setEnabled(codeTextField->textLength() > 0); }

void PXVerificationController::registerButtonClick() {
  PXAppUtils::registerLogWithStep(4);
  if (auto nav = navigationController()) nav->pushViewController_animated(std::make_shared<PXRegisterController>(), true);
}

void PXVerificationController::nextStep() {
  view()->endEditing(true);
  // Written into the kept request, so a second try replaces the earlier code.
  loginDict.set("loginCode", codeTextField->text());
  std::string token = PXPhoneLoginController::deviceToken();
  // The first request may have carried a token; when there is none now, the key is taken out so
  // that no stale one is sent.
  if (token.empty()) loginDict.remove("token");
  else loginDict.set("token", token);
  UIViewControllerToast::showMessageManualHide("正在登录");
  std::weak_ptr<PXVerificationController> weak = weakSelf<PXVerificationController>();
  api::post("user.login", loginDict, [weak](const api::Reply& r) {
    // The progress message stays until it is hidden by hand, so this runs first, whatever the
    // outcome.
    UIViewControllerToast::hideHUD();
    if (r.ok()) {
      // This road keeps "history_uid" and the elf values as they were.
      PXPhoneLoginController::storeSignedInUser(r.dict);
      if (auto user = PXUserInfoManager::instance()) user->writeToSandBox();
      if (auto app = PXAppRoutes::shared()) app->createMainModule();
      return;
    }
    // The sign-in above goes through even if the screen has been closed; only the refusal message
    // depends on it.
    if (!weak.lock()) return;
    UIViewControllerToast::showMessage(r.failed() ? r.failureText() : r.msg);
  });
}
