/*
 * Signs a user in with a phone number or user id and a password, and leads on to registration,
 * password reset or the picture-code step. textChange enables the login button once both fields
 * hold text, and login sends the request. An accepted reply is stored in the shared user object,
 * written out, and followed by the main module; this works even if the screen has gone meanwhile.
 * A refusal with 717 pushes the verification screen with the same request, and other refusals show
 * the server's message.
 */
#include "accounts/signin/PXPhoneLoginController.h"

#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "accounts/signin/PXForgetPwdController.h"
#include "accounts/signin/PXRegisterController.h"
#include "accounts/signin/PXVerificationController.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/system/NotificationCenter.h"
#include "os/system/UserDefaults.h"
#include "os/ui/BarButtonItem.h"
#include "os/runloop/Bind.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// These names are looked up by the buttons, the bar item and the notification observer below;
// changing one means changing the string at its use as well.
OS_REGISTER(PXPhoneLoginController) {
  c.method("textChange", 0, [](PXPhoneLoginController& s, const os::Args&) {
    s.textChange();
    return os::Value();
  });
  c.method("login", 0, [](PXPhoneLoginController& s, const os::Args&) {
    s.login();
    return os::Value();
  });
  c.method("registerButtonClick", 0, [](PXPhoneLoginController& s, const os::Args&) {
    s.registerButtonClick();
    return os::Value();
  });
  c.method("forgetPassword", 0, [](PXPhoneLoginController& s, const os::Args&) {
    s.forgetPassword();
    return os::Value();
  });
}

namespace {

std::shared_ptr<TextField> entryField(double y, double width, const std::string& placeholder) {
  auto field = std::make_shared<TextField>(makeRect(0, y, width, 44));
  field->setBackgroundColor(Color::white());
  field->setFont(Font::systemFont(15));
  field->setPlaceholder(placeholder);
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  auto margin = std::make_shared<View>(makeRect(0, 0, 15, 44));
  field->setLeftView(margin);
  field->setLeftViewMode(TextFieldViewMode::Always);
  return field;
}

// Picks the number of a reply value (a number or a text of digits).
std::int64_t integerOf(const os::Value& v) { return v.toInt(); }

}  // namespace

std::string PXPhoneLoginController::deviceToken() {
  auto app = PXAppState::shared();
  return app ? app->deviceToken : std::string();
}

// Copies the parts of a sign-in reply into the shared user object, and does nothing when there is
// none. It needs no screen, so the login reply can call it after this one is closed.
void PXPhoneLoginController::storeSignedInUser(const os::Dictionary& reply) {
  auto user = PXUserInfoManager::instance();
  if (!user) return;
  os::Value key = reply.get("loginKey");
  user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
      reply.get("user"), reply.get("account"), reply.get("userValue"),
      key.isString() ? key.str() : (key.isNil() ? std::string() : key.description()), reply.get("number"),
      reply.get("giftTop"));
  // Set here, ahead of the writeToSandBox call in login, so the type is already in place when the
  // user is written.
  user->loginType = 4;
}

// setUI creates the line, so it must have run by the time the base call returns. The app state is
// then given this screen as its modal login controller.
void PXPhoneLoginController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  line_height = 0.5;
  line->setHeight(line_height);
  if (auto app = PXAppState::shared())
    app->modalLoginController = std::static_pointer_cast<ViewController>(shared_from_this());
}

namespace {
// How far the edge swipe must go to leave the screen.
constexpr double kEdgeSwipeDistance = 60;
}  // namespace

void PXPhoneLoginController::setUI() {
  PXBaseViewController::setUI();
  setTitle("登录");
  auto v = view();
  double w = v->width();
  useridTextField = entryField(80, w, "手机号/用户ID");
  useridTextField->setKeyboardType(KeyboardType::NumberPad);
  line = std::make_shared<View>(makeRect(15, 124, w - 15, line_height));
  line->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  // The field starts at 124.5, just below the line at 124 once viewDidLoad has made that 0.5 high.
  passwordField = entryField(124.5, w, "密码");
  // The first screen of the sign-in stack leaves by the edge swipe too, as its back
  // button does (the screens pushed over it have the stack's own swipe back).
  auto edge = std::make_shared<ScreenEdgePanGestureRecognizer>();
  edge->edges = RectEdgeLeft;
  // The view holds the recognizer and the screen holds the view, so a strong capture of the screen
  // would close a cycle and neither would be released.
  edge->addAction(os::bindWeak(this, [](PXPhoneLoginController& self, GestureRecognizer& g) {
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    // Only a finished swipe counts, and the distance must be exceeded: 60 stays, 61 leaves.
    if (g.state() == GestureState::Ended && pan.translationInView(nullptr).x > kEdgeSwipeDistance)
      self.navigationBackItemClick();
  }));
  v->addGestureRecognizer(edge);
  passwordField->setSecureTextEntry(true);
  v->addSubview(useridTextField);
  v->addSubview(passwordField);
  v->addSubview(line);

  loginButton = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(30, 198, w - 60, 60));
  loginButton->setTitle_forState("登录", ControlStateNormal);
  // Both fields need text first; a remembered id alone isn't enough, because the password starts
  // empty.
  loginButton->setEnabled(false);
  loginButton->addTarget_action_forControlEvents(shared_from_this(), "login", ControlEventTouchUpInside);
  v->addSubview(loginButton);

  forgetPasswordButton = std::make_shared<Button>(makeRect(w - 130, 268, 100, 30));
  forgetPasswordButton->setTitle_forState("忘记密码？", ControlStateNormal);
  forgetPasswordButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#999999"), ControlStateNormal);
  forgetPasswordButton->titleLabel()->setFont(Font::systemFont(14));
  forgetPasswordButton->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  forgetPasswordButton->addTarget_action_forControlEvents(shared_from_this(), "forgetPassword",
                                                          ControlEventTouchUpInside);
  v->addSubview(forgetPasswordButton);

  auto right = BarButtonItem::withTitle("注册");
  right->setTarget_action(shared_from_this(), "registerButtonClick");
  right->setTitleTextAttributes_forState(TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()),
                                         ControlStateNormal);
  navigationItem()->setRightBarButtonItem(right);

  // The id of the last phone sign-in comes back; the password never does.
  std::int64_t historyUid = os::UserDefaults::standard().integerForKey(kHistoryUidKey);
  // An integer that was never stored reads as 0, so 0 means no earlier sign-in and the placeholder
  // stays visible.
  if (historyUid != 0) useridTextField->setText(std::to_string(historyUid));
}

void PXPhoneLoginController::addNotificationObserver() {
  // The observer calls by name with no argument, so textChange can't tell which field changed and
  // simply looks at both.
  os::NotificationCenter::defaultCenter().addObserver_selector_name_object(shared_from_this(), "textChange",
                                                                           TextField::kTextDidChangeNotification);
}

void PXPhoneLoginController::textChange() {
  // Only emptiness is tested here; whether the number or id exists is left to the server.
  loginButton->setEnabled(useridTextField->textLength() > 0 && passwordField->textLength() > 0);
}

// The keyboard closes before the waiting text appears. That text has no time limit, so the reply
// hides it first, before any of the branches.
void PXPhoneLoginController::login() {
  useridTextField->resignFirstResponder();
  passwordField->resignFirstResponder();
  PXAppUtils::registerLogWithStep(3);
  // Mutable and shared: the picture-code step adds its code to this very request.
  os::Dictionary request = PXOrderedParams::make({{"number", useridTextField->text()},
                                                  {"pwd", passwordField->text()},
                                                  {"token", PXOrderedParams::textOrMissing(deviceToken())}});
  UIViewControllerToast::showMessageManualHide("正在登录");
  // Held weakly so that a pending request doesn't keep a closed screen alive. The failure and
  // refusal branches check it before showing anything, while the success branch goes on without
  // it.
  std::weak_ptr<PXPhoneLoginController> weak = weakSelf<PXPhoneLoginController>();
  api::post("user.login", request, [weak, request](const api::Reply& r) {
    UIViewControllerToast::hideHUD();
    if (r.failed()) {
      if (weak.lock()) UIViewControllerToast::showMessage(r.failureText());
      return;
    }
    if (r.state) {
      // Storing the user does not depend on this screen still being there.
      storeSignedInUser(r.dict);
      auto user = PXUserInfoManager::instance();
      if (user) {
        // Read after storeSignedInUser, so this is the uid of the user who has just signed in;
        // setUI offers it the next time the screen opens.
        os::UserDefaults::standard().setInteger_forKey(user->userInfo->uid, kHistoryUidKey);
        user->writeToSandBox();
        os::Dictionary pet = r.dict.get("showPet").dict();
        user->result = integerOf(pet.get("result"));
        os::Value nick = pet.get("petNick");
        // A reply without a nickname clears the one left from an earlier user.
        user->petNick = nick.isString() ? nick.str() : std::string();
      }
      // Comes last, so the main screens are built when the signed-in user is already in place.
      if (auto app = PXAppRoutes::shared()) app->createMainModule();
      return;
    }
    auto self = weak.lock();
    if (!self) return;
    // The server wants a picture code: the next screen gets the request as it was sent, together
    // with the picture's address, or an empty string if the reply has none.
    if (r.result.toInt() == 717) {
      auto step = std::make_shared<PXVerificationController>();
      step->setLoginDict(request);
      os::Value url = r.dict.get("loginCodeUrl");
      step->setLoginCodeUrl(url.isString() ? url.str() : std::string());
      if (auto nav = self->navigationController()) nav->pushViewController_animated(step, true);
    } else {
      UIViewControllerToast::showMessage(r.msg);
    }
  });
}

// Reached from the back button and from the edge swipe. Dismissing through the navigation
// controller takes down the whole sign-in stack; without one the screen dismisses itself.
void PXPhoneLoginController::navigationBackItemClick() {
  view()->endEditing(true);
  auto nav = navigationController();
  if (nav) nav->dismissViewControllerAnimated_completion(true);
  else dismissViewControllerAnimated_completion(true);
}

void PXPhoneLoginController::registerButtonClick() {
  PXAppUtils::registerLogWithStep(4);
  if (auto nav = navigationController()) nav->pushViewController_animated(std::make_shared<PXRegisterController>(), true);
}

void PXPhoneLoginController::forgetPassword() {
  if (auto nav = navigationController())
    nav->pushViewController_animated(std::make_shared<PXForgetPwdController>(), true);
}
