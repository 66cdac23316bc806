// One account's road on the devserver: register a phone number (SMS code, profile,
// head picture, recommended follows), sign out, sign in with the new password, reset
// the password while signed in, and sign in with the reset one. Beside it: the code
// countdown on the manual clock, the field limits, and the refusals 710 and 720.

#include <gtest/gtest.h>

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/signin/PXForgetPwdController.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "accounts/signin/PXRegisterController.h"
#include "accounts/signin/PXResetPwdController.h"
#include "accounts/signin/PXSetInfoController.h"
#include "accounts/signin/PXSetNicknameController.h"
#include "app/net/Api.h"
#include "devserver/world/Vendor.h"
#include "os/core/Json.h"
#include "tests/shell/AccountsShellFixture.h"

using devserver::Reply;

namespace account_road_test {

constexpr const char* kNewPhone = "13912345678";

class AccountRoadTest : public px::test::AccountsShellTest {
 protected:
  // The code the world "sent" to the phone by text message.
  std::string smsCode(const std::string& phone) {
    auto code = world().lastCodeFor(phone);
    EXPECT_TRUE(code) << phone;
    return code.value_or("");
  }
  template <class T>
  std::shared_ptr<T> topAs(const std::shared_ptr<os::ui::NavigationController>& nav) {
    return std::dynamic_pointer_cast<T>(nav->topViewController());
  }
  // Signs out as the settings do: "user.loginOut", then the login screen.
  void signOut() {
    auto user = PXUserInfoManager::instance();
    bool done = false;
    api::post("user.loginOut", os::Dictionary{{"uid", user->uid()}, {"loginKey", user->loginKey}},
              [&](const api::Reply& r) { done = r.ok(); });
    ASSERT_TRUE(eventually([&] { return done; }));
    user->setUserLogined(false);
    app()->createLoginRegisterModule();
    loop().advance(1);
  }
  void phoneSignIn(const std::string& number, const std::string& password) {
    auto landing = rootAs<PXLoginRegController>();
    ASSERT_TRUE(landing);
    tap(landing->phoneLogin);
    loop().advance(1);
    auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(landing->presentedViewController());
    ASSERT_TRUE(nav);
    auto screen = topAs<PXPhoneLoginController>(nav);
    std::size_t before = callCount("user.login");
    clearAndType(screen->useridTextField, number);
    clearAndType(screen->passwordField, password);
    tap(screen->loginButton);
    waitForCommand("user.login", before + 1);
  }
};


TEST_F(AccountRoadTest, RegisterSignOutSignInAndResetThePassword) {
  auto nav = show(std::make_shared<PXRegisterController>());
  auto reg = topAs<PXRegisterController>(nav);
  EXPECT_EQ(reg->title(), "注册");
  EXPECT_FALSE(reg->getValidCodeButton->isEnabled());
  type(reg->phoneNumberTextField, kNewPhone);
  EXPECT_TRUE(reg->getValidCodeButton->isEnabled());
  tap(reg->getValidCodeButton);
  waitForCommand("user.phone");
  auto ask = lastParams("user.phone");
  EXPECT_EQ(ask.get("type").toInt(), 1);
  EXPECT_EQ(ask.get("number").str(), kNewPhone);
  EXPECT_EQ(ask.get("code").toInt(), 86);
  EXPECT_EQ(ask.get("imei").str().size(), 32u);
  ASSERT_TRUE(toastSoon("验证码已发送"));
  EXPECT_FALSE(reg->getValidCodeButton->isEnabled());

  std::string code = smsCode(kNewPhone);
  type(reg->validCodeTextField, code);
  type(reg->passwordTextField, "first1");
  ASSERT_TRUE(reg->nextStepButton->isEnabled());
  tap(reg->nextStepButton);
  waitForCommand("user.phone", 2);
  EXPECT_EQ(lastParams("user.phone").get("type").toInt(), 3);
  ASSERT_TRUE(eventually([&] { return topAs<PXSetInfoController>(nav) != nullptr; }));
  loop().advance(1);
  auto profile = topAs<PXSetInfoController>(nav);
  EXPECT_EQ(profile->registerInfo->pwd, "first1");
  EXPECT_EQ(profile->registerInfo->channel, "App Store4");
  EXPECT_FALSE(profile->nextStep->isEnabled());

  // A head picture from the library, a nickname and a gender.
  profile->setHeadImage();
  ASSERT_TRUE(sheet());
  sheet()->tapButtonAtIndex(0);
  loop().advance(1);
  auto picker = std::dynamic_pointer_cast<os::ui::ImagePickerController>(profile->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType(), os::ui::ImagePickerControllerSourceType::PhotoLibrary);
  EXPECT_TRUE(picker->allowsEditing());
  picker->choosePicture(photo());
  loop().advance(1);
  EXPECT_FALSE(profile->presentedViewController());
  EXPECT_EQ(profile->headImageView->image()->width(), 640);
  profile->setNickname();
  loop().advance(1);
  auto nick = topAs<PXSetNicknameController>(nav);
  ASSERT_TRUE(nick);
  type(nick->nicknameTextField, "新来的");
  EXPECT_EQ(nick->wordsNumberLabel->text(), "3/16");
  tap(nick->saveButton);
  loop().advance(1);
  EXPECT_EQ(profile->setNicknameButton->currentTitle(), "新来的");
  profile->setGender();
  sheet()->tapButtonAtIndex(1);
  EXPECT_EQ(profile->registerInfo->gender, 2);
  EXPECT_EQ(profile->setGenderButton->currentTitle(), "女");
  ASSERT_TRUE(profile->nextStep->isEnabled());

  tap(profile->nextStep);
  waitForCommand("user.register");
  auto created = lastParams("user.register");
  EXPECT_EQ(created.get("number").str(), kNewPhone);
  EXPECT_EQ(created.get("checkCode").toInt(), std::stoll(code));
  EXPECT_EQ(created.get("name").str(), "新来的");
  EXPECT_EQ(created.get("gender").toInt(), 2);
  EXPECT_EQ(created.get("osType").toInt(), 0);
  // Stored, then the head picture goes up and the recommended follows come.
  ASSERT_TRUE(eventually([&] { return topAs<PXFocusManyPeopleController>(nav) != nullptr; }, 10));
  auto user = PXUserInfoManager::instance();
  std::string uid = user->uid();
  EXPECT_FALSE(uid.empty());
  EXPECT_FALSE(user->userLogined());  // set only by the main module
  ASSERT_EQ(server().uploads().size(), 1u);
  EXPECT_EQ(server().uploads()[0].xParams.at("x:type"), "30");
  EXPECT_FALSE(world().user(uid)->head.empty());
  // The signed-in user shows the uploaded picture at once (own chat bubbles, the me
  // tab), and after a restart too: not the face the account was made with.
  EXPECT_EQ(user->userInfo->head.str(), world().user(uid)->head);
  EXPECT_EQ(user->userInfo->headHD.str(), world().user(uid)->headHD);
  EXPECT_NE(user->userInfo->head.str().find("upload/30/"), std::string::npos);
  {
    auto stored = std::make_shared<PXUserInfoManager>();
    stored->readFromSandBox();
    ASSERT_TRUE(stored->userInfo);
    EXPECT_EQ(stored->userInfo->head.str(), world().user(uid)->head);
    EXPECT_EQ(stored->userInfo->headHD.str(), world().user(uid)->headHD);
  }
  loop().advance(1);
  tap(topAs<PXFocusManyPeopleController>(nav)->enterButton);
  EXPECT_TRUE(mainModuleShown());
  EXPECT_TRUE(user->userLogined());
  waitForCommand("mobile.relationsHandle");

  // Sign out, and in again with the new password: the registered phone stays registered.
  signOut();
  EXPECT_FALSE(world().isSignedIn(uid, user->loginKey));
  phoneSignIn(kNewPhone, "first1");
  ASSERT_TRUE(eventually([&] { return mainModuleShown(); }));
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), uid);

  // Reset it while signed in: the stored phone is the field, not editable.
  auto resetNav = show(std::make_shared<PXResetPwdController>());
  auto reset = topAs<PXResetPwdController>(resetNav);
  EXPECT_EQ(reset->title(), "修改密码");
  EXPECT_EQ(reset->phoneNumberTextField->text(), kNewPhone);
  EXPECT_FALSE(reset->phoneNumberTextField->isEnabled());
  tap(reset->getValidCodeButton);
  waitForCommand("user.phone", 3);
  EXPECT_EQ(lastParams("user.phone").get("type").toInt(), 7);
  ASSERT_TRUE(eventually([&] { return reset->countdownRunning(); }));
  type(reset->validCodeTextField, smsCode(kNewPhone));
  type(reset->passwordTextField, "second2");
  tap(reset->nextStepButton);
  waitForCommand("user.password");
  auto sent = lastParams("user.password");
  EXPECT_EQ(sent.get("type").toInt(), 1);
  EXPECT_EQ(sent.get("pwd").str(), "second2");
  EXPECT_EQ(sent.get("code").toInt(), 86);
  EXPECT_TRUE(sent.get("checkCode").isNumber());
  clearToasts();

  signOut();
  phoneSignIn(kNewPhone, "first1");
  EXPECT_TRUE(toastSoon("密码错误"));
  clearToasts();
  app()->createLoginRegisterModule();
  loop().advance(1);
  phoneSignIn(kNewPhone, "second2");
  EXPECT_TRUE(eventually([&] { return mainModuleShown(); }));
}

TEST_F(AccountRoadTest, CodeButtonCountsDownSixtySecondsAndComesBackOnTheSixtySecondTick) {
  auto nav = show(std::make_shared<PXForgetPwdController>());
  auto screen = topAs<PXForgetPwdController>(nav);
  EXPECT_EQ(screen->title(), "忘记密码");
  type(screen->phoneNumberTextField, devserver::world::kDemoPhone);
  tap(screen->getValidCodeButton);
  waitForCommand("user.phone");
  ASSERT_TRUE(eventually([&] { return screen->countdownRunning(); }));
  EXPECT_FALSE(screen->getValidCodeButton->isEnabled());
  loop().advance(1.0);
  EXPECT_EQ(screen->getValidCodeButton->currentTitle(), "60s");
  loop().advance(60.0);  // ticks 2 to 61
  EXPECT_EQ(screen->getValidCodeButton->currentTitle(), "0s");
  EXPECT_FALSE(screen->getValidCodeButton->isEnabled());
  // Typing while it runs keeps the button off.
  screen->phoneNumberTextField->deleteBackward();
  loop().runUntilIdle();
  EXPECT_FALSE(screen->getValidCodeButton->isEnabled());
  loop().advance(1.0);  // tick 62
  EXPECT_EQ(screen->getValidCodeButton->currentTitle(), "发送");
  EXPECT_TRUE(screen->getValidCodeButton->isEnabled());
  EXPECT_FALSE(screen->countdownRunning());
}

TEST_F(AccountRoadTest, FieldLimitsCodesAsNumbersAndPasswordLength) {
  auto nav = show(std::make_shared<PXRegisterController>());
  auto reg = topAs<PXRegisterController>(nav);
  // A twelfth digit is refused; a pasted long password keeps its first twelve.
  type(reg->phoneNumberTextField, "139000000001");
  EXPECT_EQ(reg->phoneNumberTextField->text(), "13900000000");
  reg->passwordTextField->becomeFirstResponder();
  reg->passwordTextField->insertText("abcdefghijklmnopq");
  loop().runUntilIdle();
  EXPECT_EQ(reg->passwordTextField->text(), "abcdefghijkl");
  // While an input method composes nothing is cut; the cut follows the commit.
  reg->passwordTextField->setText("abcdefghijk");
  reg->passwordTextField->setMarkedText_selectedRange("xy", {2, 0});
  EXPECT_EQ(reg->passwordTextField->text(), "abcdefghijkxy");
  reg->passwordTextField->unmarkText();
  reg->passwordDidChange();
  EXPECT_EQ(reg->passwordTextField->text(), "abcdefghijkx");

  // An invalid number asks nothing.
  clearAndType(reg->phoneNumberTextField, "2390000000");
  tap(reg->getValidCodeButton);
  EXPECT_TRUE(toastSoon("请输入正确的手机号"));
  EXPECT_EQ(callCount("user.phone"), 0u);
  clearToasts();

  // A short password is refused before anything is sent; "0123" reaches the server as 123.
  clearAndType(reg->phoneNumberTextField, "13900000002");
  type(reg->validCodeTextField, "0123");
  clearAndType(reg->passwordTextField, "12345");
  tap(reg->nextStepButton);
  EXPECT_TRUE(toastSoon("请输入6到12位密码"));
  EXPECT_EQ(callCount("user.phone"), 0u);
  clearAndType(reg->passwordTextField, "123456");
  tap(reg->nextStepButton);
  waitForCommand("user.phone");
  EXPECT_EQ(lastParams("user.phone").get("checkCode").kind(), os::Value::Kind::Int);
  EXPECT_EQ(lastParams("user.phone").get("checkCode").toInt(), 123);
  EXPECT_TRUE(toastSoon("验证码错误"));
}

TEST_F(AccountRoadTest, RegisteredNumberAndUnknownNumberAreOfferedTheOtherRoad) {
  // 710: the number has an account; "去登录" goes back.
  auto login = std::make_shared<PXPhoneLoginController>();
  auto nav = show(login);
  push(nav, std::make_shared<PXRegisterController>());
  auto reg = topAs<PXRegisterController>(nav);
  type(reg->phoneNumberTextField, devserver::world::kDemoPhone);
  tap(reg->getValidCodeButton);
  waitForCommand("user.phone");
  ASSERT_TRUE(eventually([&] { return alert() != nullptr; }));
  EXPECT_EQ(alert()->title(), "提示");
  EXPECT_EQ(alert()->message(), "该手机号码已注册");
  EXPECT_EQ(alert()->buttonTitleAtIndex(1), "去登录");
  alert()->tapButtonAtIndex(1);
  loop().advance(1);
  EXPECT_EQ(nav->topViewController(), login);

  // 720: no account; "去注册" pushes the registration on the same stack.
  push(nav, std::make_shared<PXForgetPwdController>());
  auto forget = topAs<PXForgetPwdController>(nav);
  type(forget->phoneNumberTextField, "13700000000");
  tap(forget->getValidCodeButton);
  waitForCommand("user.phone", 2);
  ASSERT_TRUE(eventually([&] { return alert() != nullptr; }));
  EXPECT_EQ(alert()->message(), "该账号还未注册，现在去注册");
  alert()->tapButtonAtIndex(1);
  loop().advance(1);
  EXPECT_TRUE(topAs<PXRegisterController>(nav));
  EXPECT_TRUE(world().sentCodes().empty());
}

// A WeChat bound to her account by a session (a thief's with her password, or her
// own) is released by her reset, signed out or signed in: the screen closes and an
// alert on the screen it leaves her on says what went.
TEST_F(AccountRoadTest, AResetTellsHerTheWeChatBindingItReleased) {
  auto json = [](const os::Dictionary& d) { return os::json::write(os::Value(d)).text; };
  const std::string openId = devserver::world::kSampleFreeWeChatOpenId;
  // `key`'s session binds the free sample WeChat to `uid`, as "score.boundWechat" does.
  auto bindWeChat = [&](const std::string& uid, const std::string& key) {
    auto consent = px::test::weChatConsent(server(), openId);
    auto bound = px::test::callDevServer(
        server(), "score.boundWechat", json({{"uid", uid}, {"openId", openId}, {"unionId", consent.get("unionid")}}),
        json({{"uid", uid}, {"loginKey", key}}));
    ASSERT_EQ(bound.get("result").plainText(), "绑定成功") << json(bound);
  };
  struct Case {
    const char* name;
    std::string uid, phone;
    bool signedIn;
  } cases[] = {
      {"a thief's binding, her forgotten password's reset", "10004", "13800000013", false},
      {"her own binding, her signed-in change", "10002", "13800000011", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<os::ui::NavigationController> nav;
    if (c.signedIn) {
      signInAs(c.uid);
      bindWeChat(c.uid, world().user(c.uid)->loginKeys.back());
      nav = show(std::make_shared<os::ui::ViewController>());  // the screen the change is opened from
      push(nav, std::make_shared<PXResetPwdController>());
    } else {
      auto thief = px::test::callDevServer(server(), "user.login", json({{"number", c.phone}, {"pwd", "123456"}}));
      bindWeChat(c.uid, thief.get("loginKey").plainText());
      nav = show(std::make_shared<PXPhoneLoginController>());
      push(nav, std::make_shared<PXForgetPwdController>());
      type(topAs<PXForgetPwdController>(nav)->phoneNumberTextField, c.phone);
    }
    const auto opener = nav->viewControllers().front();
    auto screen = topAs<PXPasswordCodeController>(nav);
    ASSERT_TRUE(screen);
    const std::size_t asked = callCount("user.phone"), sent = callCount("user.password");
    tap(screen->getValidCodeButton);
    waitForCommand("user.phone", asked + 1);
    type(screen->validCodeTextField, smsCode(c.phone));
    type(screen->passwordTextField, "mynew123");
    tap(screen->nextStepButton);
    waitForCommand("user.password", sent + 1);
    ASSERT_TRUE(eventually([&] { return alert() != nullptr; }));
    loop().advance(1);
    EXPECT_EQ(nav->topViewController(), opener) << "the reset's screen closed";
    EXPECT_EQ(alert()->title(), "提示");
    EXPECT_EQ(alert()->message(), "密码已重置，本账号绑定的微信已解除，不能再用于登录");
    EXPECT_TRUE(world().user(c.uid)->boundVendors.empty());
    alert()->tapButtonAtIndex(0);
    EXPECT_FALSE(alert());
  }
}

TEST_F(AccountRoadTest, SignedInResetOfAPhoneThatIsNotOneAsksNothing) {
  signInAs("10005");  // an account without a phone
  auto nav = show(std::make_shared<PXResetPwdController>());
  auto reset = topAs<PXResetPwdController>(nav);
  reset->getValidCode();
  EXPECT_TRUE(toastSoon("请输入正确的手机号"));
  EXPECT_EQ(callCount("user.phone"), 0u);
}

TEST_F(AccountRoadTest, HeadUploadRefusedKeepsTheNewUserOnTheProfileScreen) {
  auto info = std::make_shared<PXRegisterInfo>();
  auto profile = std::make_shared<PXSetInfoController>();
  profile->registerInfo = info;
  show(profile);
  // The camera is not there: the alert, no picker.
  os::ui::ImagePickerController::setCameraAvailable(false);
  profile->setHeadImage();
  sheet()->tapButtonAtIndex(1);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(), "当前相机不可用");
  EXPECT_FALSE(profile->presentedViewController());
  alert()->tapButtonAtIndex(0);

  server().queueReply(devserver::world::kUploadCallbackCommand, Reply::json(os::Dictionary{{"state", false}}));
  signInAs(devserver::world::kDemoUid);
  profile->headImageView->setImage(photo(100, 100));
  profile->upLoadHead();
  EXPECT_TRUE(eventually([&] { return toastShown("头像上传失败"); }, 10));
  EXPECT_FALSE(mainModuleShown());
}

}  // namespace account_road_test
