/*
 * Asks for a nickname and completes a vendor sign-in with it. saveName() writes the name into
 * dictM, sends the whole request and, when it is accepted, stores the user before opening the next
 * page. That page is the recommendation list if the reply names users, or else the main tab bar.
 * dictM must be set before saving, since it carries the account data of the first attempt.
 */
#include "accounts/PXVenderNameSetController.h"

#include "app/net/Api.h"
#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

OS_REGISTER(PXVenderNameSetController) {
  c.method("saveName", 0, [](PXVenderNameSetController& s, const os::Args&) {
    s.saveName();
    return os::Value();
  });
  c.method("close", 0, [](PXVenderNameSetController& s, const os::Args&) {
    s.close();
    return os::Value();
  });
}

// The base setup runs first because it provides textField, which is changed right after it.
void PXVenderNameSetController::setUI() {
  PXTextFieldController::setUI();
  auto label = std::make_shared<Label>(makeRect(0, 0, 60, 44));
  label->setText("昵称");
  label->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  label->setTextAlignment(TextAlignment::Center);
  label->setFont(Font::systemFont(16));
  textField->setLeftView(label);
  textField->setLeftViewMode(TextFieldViewMode::Always);
  maxCount = 16;
  auto save = BarButtonItem::withTitle("保存");
  save->setTarget_action(shared_from_this(), "saveName");
  save->setTitleTextAttributes_forState(TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()),
                                        ControlStateNormal);
  navigationItem()->setRightBarButtonItem(save);
  auto back = BarButtonItem::withImage(os::gfx::Image::named("btn_back_white_10_normal"));
  back->setTarget_action(shared_from_this(), "close");
  navigationItem()->setLeftBarButtonItem(back);
  setTitle("确认昵称");
}

void PXVenderNameSetController::close() {
  // When the page sits in a navigation controller, that controller is what was presented, so it
  // does the dismissing; a page presented alone dismisses itself.
  auto nav = navigationController();
  if (nav) nav->dismissViewControllerAnimated_completion(true);
  else dismissViewControllerAnimated_completion(true);
}

// dictM outlives the call, so after a refusal the user can correct the name and save again: the
// new name replaces the old one and the account data is still there.
void PXVenderNameSetController::saveName() {
  view()->endEditing(true);
  dictM.set("name", textField->text());
  std::string token = PXPhoneLoginController::deviceToken();
  // Removed and not just left alone, because dictM may still hold a token from the earlier request
  // or an earlier attempt.
  if (token.empty()) dictM.remove("token");
  else dictM.set("token", token);
  // This message stays until it is hidden by hand, so the reply hides it before anything else, on
  // every path.
  UIViewControllerToast::showMessageManualHide("正在登录");
  std::weak_ptr<PXVenderNameSetController> weak = weakSelf<PXVenderNameSetController>();
  api::post("user.login", dictM, [weak](const api::Reply& r) {
    UIViewControllerToast::hideHUD();
    // A failed request shows its own error text; a refused one shows the server's message. Both
    // leave the page open and the stored user unchanged.
    if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
    if (!r.state) return UIViewControllerToast::showMessage(r.msg);
    // The user is stored even if this page has gone meanwhile, since the server has accepted the
    // sign-in by then.
    if (auto user = PXUserInfoManager::instance()) {
      os::Value key = r.dict.get("loginKey");
      user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
          r.dict.get("user"), r.dict.get("account"), r.dict.get("userValue"),
          key.isString() ? key.str() : std::string(), r.dict.get("number"), r.dict.get("giftTop"));
      user->writeToSandBox();
    }
    os::Value recommend = r.dict.get("recommendUsers");
    auto self = weak.lock();
    // The page is needed only to push the next one. If it has gone, the recommendations are
    // dropped and the main tab bar opens.
    if (self && recommend.isArray() && !recommend.array().empty()) {
      auto focus = std::make_shared<PXFocusManyPeopleController>();
      focus->setRecommandUserArr(recommend.array());
      if (auto nav = self->navigationController()) nav->pushViewController_animated(focus, true);
      return;
    }
    // Nobody to recommend (an empty list or none): the main tab bar at once, as the
    // vendor sign-in itself does; the user would otherwise stay here signed in.
    if (auto app = PXAppRoutes::shared()) app->createMainModule();
  });
}
