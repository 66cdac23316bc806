// The sign-in screens against the devserver's sample world: the landing page, the
// phone sign-in with its outcomes and the picture-code step, the nickname step of a
// new vendor account and the recommended follows.

#include <gtest/gtest.h>

#include <algorithm>

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/PXVenderNameSetController.h"
#include "accounts/signin/PXFocusManyPeopleCell.h"
#include "accounts/signin/PXForgetPwdController.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "accounts/signin/PXRegisterController.h"
#include "accounts/signin/PXVerificationController.h"
#include "app/session/BaseMsgCenter.h"
#include "devserver/world/Vendor.h"
#include "os/core/Json.h"
#include "os/system/UserDefaults.h"
#include "tests/shell/AccountsShellFixture.h"
#include "tests/support/os/DevServerFixture.h"

using px::test::AccountsShellTest;
using devserver::Reply;

namespace sign_in_screens_test {

// Drives the sign-in screens by tapping and typing, then checks the requests that reached the
// devserver, the screens that came up and the user left in the session. Answers come from the
// sample world unless a test has queued a reply, which must happen before the action that sends
// the request. Calls are counted from the start of a test, so waiting for a repeated command takes
// the running total. A request reaching the server does not mean the application has handled the
// answer, which is why screen changes are polled for after the wait.
class SignInScreensTest : public AccountsShellTest {
 protected:
  // The landing page as the window's root, and the phone sign-in presented from it.
  std::shared_ptr<PXPhoneLoginController> openPhoneSignIn() {
    auto landing = std::make_shared<PXLoginRegController>();
    app()->window->setRootViewController(landing);
    landing->updateAppearanceAsWindowRoot();
    loop().runUntilIdle();
    tap(landing->phoneLogin);
    // Time moves by hand here, so the clock is advanced for the presentation to finish before the
    // presented controller is read.
    loop().advance(1);
    auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(landing->presentedViewController());
    // The phone screen comes wrapped in a navigation controller. If nothing was presented, or
    // something else was, the result is null and the test can assert on it.
    return nav ? std::dynamic_pointer_cast<PXPhoneLoginController>(nav->topViewController()) : nullptr;
  }
  // Replaces the text of both fields instead of adding to it, so it can be called again on a
  // screen that was already used. A failed ASSERT_TRUE returns from this helper without the tap
  // but does not end the calling test, which then fails at its next wait.
  void signInWith(const std::shared_ptr<PXPhoneLoginController>& screen, const std::string& number,
                  const std::string& password) {
    clearAndType(screen->useridTextField, number);
    clearAndType(screen->passwordField, password);
    ASSERT_TRUE(screen->loginButton->isEnabled());
    tap(screen->loginButton);
  }
};


TEST_F(SignInScreensTest, LandingPageStartsAFreshSessionAndFollowsTheReviewSwitch) {
  // Kept as a mark of the old session: a different message center after the landing page is up
  // shows that the session was replaced.
  auto before = currentUserSession()->msgCenter();
  // Set to the opposite of what the server will answer, so that finding it false further down
  // shows that the answer was applied.
  app()->appState->isiOSHide = true;
  auto landing = std::make_shared<PXLoginRegController>();
  app()->window->setRootViewController(landing);
  landing->updateAppearanceAsWindowRoot();
  EXPECT_NE(currentUserSession()->msgCenter(), before);
  EXPECT_EQ(landing->title(), "登录");
  // Until the server has answered only the phone sign-in is offered.
  EXPECT_TRUE(landing->weixinLoginButton->isHidden());
  EXPECT_TRUE(landing->weiboLoginButton->isHidden());
  EXPECT_FALSE(landing->phoneLogin->isHidden());
  EXPECT_EQ(landing->phoneLogin->currentAttributedTitle()->string(), "手机号登陆/注册");
  // The page asks this question by itself when it appears; the test has not called needHideRequest
  // yet.
  waitForCommand("mobile.isIosAudit");
  ASSERT_TRUE(eventually([&] { return !landing->weixinLoginButton->isHidden(); }));
  EXPECT_FALSE(app()->appState->isiOSHide);
  EXPECT_FALSE(landing->weiboLoginButton->isHidden());

  // The review mode on: the vendor sign-ins go; a failed question keeps them hidden.
  server().queueReply("mobile.isIosAudit", Reply::json(os::Dictionary{{"state", true}, {"isIOSHide", true}}));
  // Asks again on the same page. The total to wait for is 2 because the page's own question was
  // the first.
  landing->needHideRequest();
  waitForCommand("mobile.isIosAudit", 2);
  EXPECT_TRUE(eventually([&] { return landing->weixinLoginButton->isHidden(); }));
  server().queueReply("mobile.isIosAudit", Reply::empty(500));
  // The previous answer was the review mode, so the flag is cleared by hand. Buttons that stay
  // hidden after the 500 are then not explained by a flag still set to true.
  app()->appState->isiOSHide = false;
  landing->needHideRequest();
  waitForCommand("mobile.isIosAudit", 3);
  EXPECT_TRUE(landing->weiboLoginButton->isHidden());
}

// The outcomes of a sign-in as the user meets them, each on the world's own state.
TEST_F(SignInScreensTest, OutcomesOfThePhoneSignIn) {
  struct Case {
    const char* name;
    const char* number;
    const char* password;
    const char* expect;  // "main", a toast text, or "picture code"
  } cases[] = {
      {"phone number and password", devserver::world::kDemoPhone, "123456", "main"},
      {"user id and password", "10002", "123456", "main"},
      {"wrong password", devserver::world::kDemoPhone, "654321", "密码错误"},
      {"unknown number", "13999999999", "123456", "账号不存在"},
      {"a picture code is asked (717)", "13800000002", "123456", "picture code"},
  };
  // The rows share one application but open a new landing page and phone screen each time.
  // Whatever a row leaves in defaults or on screen has to be cleared, or the next row would start
  // from it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A remembered id would fill the number field when the screen opens, so it is removed before
    // openPhoneSignIn.
    os::UserDefaults::standard().removeObjectForKey(PXPhoneLoginController::kHistoryUidKey);
    auto screen = openPhoneSignIn();
    ASSERT_TRUE(screen);
    EXPECT_EQ(app()->appState->modalLoginController.lock(), screen);
    // Calls add up over the rows, so the wait below is for one more than were there before this
    // attempt.
    std::size_t before = callCount("user.login");
    signInWith(screen, c.number, c.password);
    waitForCommand("user.login", before + 1);
    auto sent = lastParams("user.login");
    // No push token is known: the request ends before "token".
    EXPECT_TRUE(os::Value(sent).isEqual(os::Dictionary{{"number", c.number}, {"pwd", c.password}}));
    // Copied into a std::string so that the comparisons below compare text; two const char
    // pointers would compare addresses.
    std::string expect = c.expect;
    if (expect == "main") {
      ASSERT_TRUE(eventually([&] { return mainModuleShown(); }));
      auto user = PXUserInfoManager::instance();
      EXPECT_EQ(user->loginType, 4);
      EXPECT_TRUE(user->userLogined());
      EXPECT_FALSE(user->loginKey.empty());
      EXPECT_EQ(user->result, 12);
      // The next visit shows the user id, not the phone number.
      EXPECT_EQ(os::UserDefaults::standard().integerForKey(PXPhoneLoginController::kHistoryUidKey),
                user->userInfo->uid);
    } else if (expect == "picture code") {
      ASSERT_TRUE(eventually([&] {
        return std::dynamic_pointer_cast<PXVerificationController>(screen->navigationController()->topViewController()) != nullptr;
      }));
      // Lets the push finish before the title of the new top screen is read.
      loop().advance(1);
      auto step = std::dynamic_pointer_cast<PXVerificationController>(screen->navigationController()->topViewController());
      EXPECT_EQ(step->title(), "验证码");
    } else {
      // A refusal shows the server's text and leaves the phone screen on top, so the user can
      // correct the input and try again.
      EXPECT_TRUE(toastSoon(c.expect));
      EXPECT_FALSE(mainModuleShown());
      EXPECT_EQ(screen->navigationController()->topViewController(), screen);
    }
    // A toast left over would satisfy the next row's toastSoon, and the stored flag would keep the
    // user marked as signed in after a "main" row.
    clearToasts();
    os::UserDefaults::standard().setBool_forKey(false, PXUserInfoManager::kUserLoginedKey);
  }
}

TEST_F(SignInScreensTest, PictureCodeStepShowsTheServersPictureAndSignsInWithTheCode) {
  // Stored before the screen opens, because the number field is filled from it. The same 10004 is
  // looked for at the end, after user 10006 has signed in, to show that the picture-code road does
  // not write this key.
  os::UserDefaults::standard().setInteger_forKey(10004, PXPhoneLoginController::kHistoryUidKey);
  auto screen = openPhoneSignIn();
  ASSERT_TRUE(screen);
  // The last phone sign-in's id comes back; the password never does.
  EXPECT_EQ(screen->useridTextField->text(), "10004");
  EXPECT_EQ(screen->passwordField->text(), "");
  EXPECT_FALSE(screen->loginButton->isEnabled());
  // The waiting message shows while the request is under way.
  server().queueReply("user.login", Reply::json(os::Dictionary{{"state", false}, {"result", 717},
                                                               {"loginCodeUrl", server().baseURL() + "/nowhere.png"}})
                                        .withDelay(0.3));
  // The queued reply refuses with 717 after 0.3 seconds, which leaves time to see the waiting
  // toast before the picture-code step replaces it.
  signInWith(screen, "13800000002", "123456");
  EXPECT_TRUE(toastShown("正在登录"));
  waitForCommand("user.login");
  ASSERT_TRUE(eventually([&] {
    return std::dynamic_pointer_cast<PXVerificationController>(screen->navigationController()->topViewController()) != nullptr;
  }));
  loop().advance(1);
  EXPECT_FALSE(toastShown("正在登录"));
  // The world's own answer: a picture it drew.
  screen->navigationController()->popViewControllerAnimated(false);
  signInWith(screen, "13800000002", "123456");
  waitForCommand("user.login", 2);
  // The address is checked as well as the type of the screen: the step opened by the queued reply
  // had "/nowhere.png" and must not be taken for this one.
  ASSERT_TRUE(eventually([&] {
    auto top = std::dynamic_pointer_cast<PXVerificationController>(screen->navigationController()->topViewController());
    return top && top->loginCodeUrl.find("/devserver/login-code/") != std::string::npos;
  }));
  loop().advance(1);
  auto step = std::dynamic_pointer_cast<PXVerificationController>(screen->navigationController()->topViewController());
  // The picture the devserver drew arrives.
  ASSERT_TRUE(waitFor([&] { return step->codeImageView->image() != nullptr; }, 10));
  EXPECT_GT(step->codeImageView->image()->width(), 60);
  // The code field is still empty, so the step cannot be sent yet.
  EXPECT_FALSE(step->nextStepButton->isEnabled());

  // A wrong code: the server's text, the same step.
  type(step->codeTextField, "0000");
  tap(step->nextStepButton);
  waitForCommand("user.login", 3);
  EXPECT_TRUE(toastSoon("验证码错误"));
  EXPECT_EQ(screen->navigationController()->topViewController(), step);
  auto second = lastParams("user.login");
  // The step sends the whole sign-in again with "loginCode" added, so it has to carry the number
  // and password over from the phone screen. The comparison covers the full dictionary, and a
  // surplus key would fail it.
  EXPECT_TRUE(os::Value(second).isEqual(os::Dictionary{{"number", "13800000002"}, {"pwd", "123456"}, {"loginCode", "0000"}}));

  // The code the picture shows signs in; this road leaves "history_uid" as it was.
  auto code = world().pictureCodeFor("13800000002");
  // Read from the world after the wrong attempt, so it is the code held for this number now. It is
  // an optional and must be checked before it is dereferenced below.
  ASSERT_TRUE(code);
  clearAndType(step->codeTextField, *code);
  tap(step->nextStepButton);
  waitForCommand("user.login", 4);
  ASSERT_TRUE(eventually([&] { return mainModuleShown(); }));
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), "10006");
  EXPECT_EQ(PXUserInfoManager::instance()->loginType, 4);
  EXPECT_EQ(os::UserDefaults::standard().integerForKey(PXPhoneLoginController::kHistoryUidKey), 10004);
  EXPECT_EQ(PXUserInfoManager::instance()->result, 0);  // the elf values were not read here
}

TEST_F(SignInScreensTest, ThreeWrongPasswordsBringThePictureCode) {
  auto screen = openPhoneSignIn();
  // Three refusals in a row on one screen. The loop number doubles as the running total of calls,
  // and the toasts are cleared so that each pass has to see a new one.
  for (int i = 1; i <= 3; ++i) {
    signInWith(screen, "13800000013", "wrong-" + std::to_string(i));
    waitForCommand("user.login", static_cast<std::size_t>(i));
    EXPECT_TRUE(toastSoon("密码错误"));
    clearToasts();
  }
  // The fourth attempt sends 123456, the password that signs in other users of the sample world.
  // It still ends at the picture-code step and not in the main screen, because of the failures
  // before it.
  signInWith(screen, "13800000013", "123456");
  waitForCommand("user.login", 4);
  EXPECT_TRUE(eventually([&] {
    return std::dynamic_pointer_cast<PXVerificationController>(screen->navigationController()->topViewController()) != nullptr;
  }));
  EXPECT_FALSE(mainModuleShown());
}

TEST_F(SignInScreensTest, PhoneSignInOpensRegistrationAndForgottenPassword) {
  auto screen = openPhoneSignIn();
  auto nav = screen->navigationController();
  auto right = screen->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(right);
  EXPECT_EQ(right->title(), "注册");
  right->sendAction();
  loop().advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<PXRegisterController>(nav->topViewController()));
  ASSERT_TRUE(server().waitForCalls(1, 30, "logs.cmdRegisterStep"));
  // The wait above is over as soon as one step has been logged; settling gives the other request
  // time to arrive before the list is read.
  settle();
  // Steps 2 (the landing page's phone entry) and 4 (registration), each its own
  // request: they may reach the server in either order.
  std::vector<long long> steps;
  for (auto& c : server().calls("logs.cmdRegisterStep")) steps.push_back(c.params.dict().get("step").toInt());
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<long long>{2, 4}));
  // The forgotten-password button belongs to the phone screen, so the registration screen is
  // popped first.
  nav->popViewControllerAnimated(false);
  tap(screen->forgetPasswordButton);
  loop().advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<PXForgetPwdController>(nav->topViewController()));
  // Back from the sign-in: the stack goes, the landing page stays.
  nav->popViewControllerAnimated(false);
  // With the phone screen on top again, its back item dismisses the whole presented navigation
  // stack instead of popping a screen.
  screen->navigationBackItemClick();
  loop().advance(1);
  EXPECT_TRUE(rootAs<PXLoginRegController>());
  EXPECT_FALSE(rootAs<PXLoginRegController>()->presentedViewController());
}

TEST_F(SignInScreensTest, RecommendedFollowsSendTheTickedUsersAndOpenTheMainTabBar) {
  // The requests below carry the login key of the current user, so someone has to be signed in
  // before a page is shown.
  signInAs(devserver::world::kDemoUid);
  os::Array users{os::Dictionary{{"uid", "10002"}, {"name", "小青"}, {"gender", 2}, {"value", 3}},
                  os::Dictionary{{"uid", "10003"}, {"name", "阿杰"}, {"gender", 1}},
                  os::Dictionary{{"uid", "10004"}, {"name", "木子"}, {"gender", 0}}};
  // In each row, act changes the ticks on a page where everyone starts ticked, and tids is what
  // must then be sent, in the order the users were offered.
  struct Case {
    const char* name;
    std::function<void(PXFocusManyPeopleController&)> act;
    os::Array tids;
  } cases[] = {
      {"everyone, as offered", [](PXFocusManyPeopleController&) {}, os::Array{"10002", "10003", "10004"}},
      {"one unticked",
       [](PXFocusManyPeopleController& p) {
         auto cell = std::dynamic_pointer_cast<PXFocusManyPeopleCell>(
             p.tableView->cellForRowAtIndexPath(os::ui::IndexPath::forRow(1, 0)));
         // addFollow toggles the tick. Row 1 is user 10003, and three calls leave it unticked, so
         // 10002 and 10004 remain. The select-all button follows the rows: off as soon as one is
         // unticked, on when all are ticked.
         cell->addFollow();
         EXPECT_FALSE(p.selectAllButton->isSelected());
         cell->addFollow();  // ticked again: every row is ticked once more
         EXPECT_TRUE(p.selectAllButton->isSelected());
         cell->addFollow();
       },
       os::Array{"10002", "10004"}},
      {"select-all cleared", [](PXFocusManyPeopleController& p) { p.selectAllOrNot(); }, os::Array{}},
      {"select-all cleared and chosen again",
       [](PXFocusManyPeopleController& p) {
         // The page opens with everyone ticked, so the first call clears all rows and the second
         // ticks them again.
         p.selectAllOrNot();
         p.selectAllOrNot();
       },
       os::Array{"10002", "10003", "10004"}},
  };
  // Running total of the relation requests over all rows; it is raised before each wait.
  std::size_t sent = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<PXFocusManyPeopleController>();
    page->setRecommandUserArr(users);
    show(page);
    EXPECT_EQ(page->title(), "推荐关注");
    EXPECT_TRUE(page->navigationItem()->hidesBackButton());
    ASSERT_EQ(page->tableView->numberOfRowsInSection(0), 3u);
    EXPECT_TRUE(page->selectAllButton->isSelected());
    auto female = std::dynamic_pointer_cast<PXFocusManyPeopleCell>(
        page->tableView->cellForRowAtIndexPath(os::ui::IndexPath::forRow(2, 0)));
    ASSERT_TRUE(female);
    EXPECT_EQ(female->sexImageView->image(), os::gfx::Image::named("icon_female"));  // gender 0 reads as female
    c.act(*page);
    tap(page->enterButton);
    EXPECT_TRUE(mainModuleShown());  // at once, without waiting for the reply
    waitForCommand("mobile.relationsHandle", ++sent);
    auto p = lastParams("mobile.relationsHandle");
    EXPECT_EQ(p.get("type").toInt(), 5);
    // With everything cleared the request is still sent, with an empty list.
    EXPECT_TRUE(p.get("tids").isEqual(os::Value(c.tids)));
    EXPECT_EQ(p.get("loginKey").str(), devserver::world::kDemoLoginKey);
  }
  // The world follows what was sent last.
  EXPECT_TRUE(world().follows(devserver::world::kDemoUid, "10003"));
}

TEST_F(SignInScreensTest, NicknameStepSendsTheRefusedRequestAgainWithTheName) {
  // The later screens are presented over the window's root, so a landing page has to be in place
  // before the vendor sign-in begins.
  app()->window->setRootViewController(std::make_shared<PXLoginRegController>());
  loop().runUntilIdle();
  // The WeChat account nobody holds yet consents, and its code is exchanged for a token.
  const std::string openId = devserver::world::kSampleFreeWeChatOpenId;
  // The consent yields the token the sign-in needs. An empty one stops the test at once and prints
  // the whole answer, since every later step depends on it.
  auto consent = px::test::weChatConsent(server(), openId);
  std::string token = consent.get("access_token").plainText();
  ASSERT_FALSE(token.empty()) << os::json::write(os::Value(consent)).text;
  // A first WeChat sign-in is refused with 727 and opens "确认昵称".
  app()->venderLoginWithInfo(os::Dictionary{{"number", openId}, {"numberToken", token}, {"srcType", 1}});
  waitForCommand("user.login");
  ASSERT_TRUE(eventually([&] { return std::dynamic_pointer_cast<PXVenderNameSetController>(presentedTop()) != nullptr; }));
  loop().advance(1);
  auto nameSet = std::dynamic_pointer_cast<PXVenderNameSetController>(presentedTop());
  EXPECT_EQ(nameSet->title(), "确认昵称");
  EXPECT_EQ(nameSet->maxCount, 16);
  // Twenty characters are cut to sixteen before they are sent.
  type(nameSet->textField, "一二三四五六七八九十一二三四五六七八九十");
  nameSet->saveName();
  waitForCommand("user.login", 2);
  auto sent = lastParams("user.login");
  // The second request repeats the number and token of the refused one and adds the name, so the
  // nickname screen must have been given the refused request.
  EXPECT_EQ(sent.get("number").str(), openId);
  EXPECT_EQ(sent.get("numberToken").str(), token);
  EXPECT_EQ(sent.get("name").str(), "一二三四五六七八九十一二三四五六");
  EXPECT_FALSE(sent.contains("token"));
  // The new account follows nobody: the recommended users come next.
  ASSERT_TRUE(eventually([&] { return std::dynamic_pointer_cast<PXFocusManyPeopleController>(presentedTop()) != nullptr; }));
  loop().advance(1);
  auto focus = std::dynamic_pointer_cast<PXFocusManyPeopleController>(presentedTop());
  EXPECT_FALSE(focus->recommandUserArr.empty());
  EXPECT_FALSE(mainModuleShown());
  // Until this tap the main screen is held back, though the account already exists; the tap then
  // opens it at once, as the check shows with no wait in between.
  tap(focus->enterButton);
  EXPECT_TRUE(mainModuleShown());
}

TEST_F(SignInScreensTest, NicknameStepWithNobodyToRecommendGoesToTheMainTabBar) {
  app()->window->setRootViewController(std::make_shared<PXLoginRegController>());
  loop().runUntilIdle();
  auto nameSet = std::make_shared<PXVenderNameSetController>();
  // The screen is opened directly here, so the test supplies the vendor request that a refused
  // sign-in would otherwise have handed over. It has to be set before saveName, which sends it
  // again.
  nameSet->setDictM(os::Dictionary{{"number", "wb-7"}, {"srcType", 3}, {"numberToken", "t"}});
  show(nameSet);
  type(nameSet->textField, "新朋友");
  server().queueReply("user.login", Reply::json(os::Dictionary{{"state", true},
                                                               {"user", os::Dictionary{{"uid", 30003}}},
                                                               {"account", os::Dictionary{}},
                                                               {"userValue", os::Dictionary{}},
                                                               {"loginKey", "k-30003"},
                                                               {"recommendUsers", os::Array{}}}));
  // The queued answer has an empty "recommendUsers", so the follow page is skipped and the main
  // screen comes next. The uid arrives as the number 30003 and is read back as text.
  nameSet->saveName();
  waitForCommand("user.login");
  ASSERT_TRUE(eventually([&] { return mainModuleShown(); }));
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), "30003");
  // A refusal keeps the page and shows the server's text.
  auto again = std::make_shared<PXVenderNameSetController>();
  again->setDictM(os::Dictionary{{"number", "wb-8"}, {"srcType", 3}, {"numberToken", "t"}});
  show(again);
  server().queueReply("user.login", Reply::json(os::Dictionary{{"state", false}, {"msg", "昵称已被占用"}}));
  // No name is typed on this second page; the refusal comes from the queued reply, whose "msg" is
  // shown to the user as it stands.
  again->saveName();
  waitForCommand("user.login", 2);
  EXPECT_TRUE(toastSoon("昵称已被占用"));
}

}  // namespace sign_in_screens_test
