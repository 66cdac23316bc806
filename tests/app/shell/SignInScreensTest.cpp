// The sign-in screens on the roads through the app shell.

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/PXPhoneLoginController.h"
#include "accounts/PXVenderNameSetController.h"
#include "app/session/BaseMsgCenter.h"
#include "tests/app/shell/ShellFixture.h"
#include "app/shell/PXTabBarController.h"
#include "os/ui/NavigationController.h"

using px::test::ShellTest;

namespace {
class SignInScreensTest : public ShellTest {};
}  // namespace

TEST_F(SignInScreensTest, LoginPageStartsAFreshSessionForTheNextUser) {
  BaseUserSession::newSession();
  // Taken before the launch, to be compared once the login page has loaded; a different message
  // center shows that the page replaced the session.
  auto before = currentUserSession()->msgCenter();
  launch();
  auto login = rootAs<PXLoginRegController>();
  ASSERT_TRUE(login);
  loop().runUntilIdle();  // the page appears and loads
  EXPECT_TRUE(login->isViewLoaded());
  EXPECT_NE(currentUserSession()->msgCenter(), before);
  ASSERT_TRUE(server().waitForCalls(2, 5, "mobile.isIosAudit"));  // the launch's and the page's
}

TEST_F(SignInScreensTest, PhoneSignInStoresTheUserAndBuildsTheMainModule) {
  auto app = launch();
  auto login = rootAs<PXLoginRegController>();
  loop().runUntilIdle();
  // The phone screen is presented modally in its own navigation controller. Advancing the loop
  // lets the presentation finish before it is looked up.
  login->phoneButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  loop().advance(1);
  auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(login->presentedViewController());
  ASSERT_TRUE(nav);
  auto phone = std::dynamic_pointer_cast<PXPhoneLoginController>(nav->topViewController());
  ASSERT_TRUE(phone);
  // The app delegate holds this screen through a weak pointer, so it has to be locked for the
  // comparison.
  EXPECT_EQ(app->modalLoginController.lock(), phone);

  // Hands the screen a successful reply directly, so neither the form nor the server takes part.
  // The user's fields are nested under "user", while loginKey and number sit beside it.
  phone->signInSucceededWithReply(os::Dictionary{{"user", os::Dictionary{{"uid", "40004"}}},
                                                 {"account", os::Dictionary{}},
                                                 {"userValue", os::Dictionary{}},
                                                 {"loginKey", "key-40004"},
                                                 {"number", "13900000000"}});
  EXPECT_TRUE(rootAs<PXTabBarController>());
  auto user = PXUserInfoManager::instance();
  EXPECT_EQ(user->uid(), "40004");
  // The reply has no login type; the 4 is set by the phone sign-in itself.
  EXPECT_EQ(user->loginType, 4);
  EXPECT_TRUE(user->userLogined());
  // Stored: a relaunch restores the same user.
  relaunch();
  // The user is read back from the sandbox after the relaunch, so the key compared below must have
  // been written to storage during the sign-in.
  PXUserInfoManager::instance()->readFromSandBox();
  EXPECT_EQ(PXUserInfoManager::instance()->loginKey, "key-40004");
  loop().advance(1);
}

TEST_F(SignInScreensTest, RecommendedUsersAreFollowedOnEntering) {
  // The order matters: the login has to be stored and a session has to exist before the user is
  // read from the sandbox.
  storeDemoLogin();
  BaseUserSession::newSession();
  PXUserInfoManager::instance()->readFromSandBox();
  auto app = std::make_shared<PXAppDelegate>();
  // enterPexora puts the main tab bar into the delegate's window, so a delegate must be in place
  // although the test skips launch().
  os::Application::shared().setDelegate(app);
  auto focus = std::make_shared<PXFocusManyPeopleController>();
  focus->setRecommandUserArr(os::Array{os::Dictionary{{"uid", 7}}, os::Dictionary{{"uid", 8}}});
  focus->enterPexora();
  EXPECT_TRUE(std::dynamic_pointer_cast<PXTabBarController>(app->window->rootViewController()));
  ASSERT_TRUE(server().waitForCalls(1, 5, "mobile.relationsHandle"));
  auto p = server().lastCall("mobile.relationsHandle")->params.dict();
  EXPECT_EQ(p.get("type").toInt(), 5);
  // One request carries both ids, joined with a comma, instead of one request per user.
  EXPECT_EQ(p.get("tids").str(), "7,8");
  settle();
}

TEST_F(SignInScreensTest, NameConfirmationSendsTheSignInAgainWithTheName) {
  BaseUserSession::newSession();  // a signed-in answer stores the user in the session
  auto app = std::make_shared<PXAppDelegate>();
  os::Application::shared().setDelegate(app);
  auto nameSet = std::make_shared<PXVenderNameSetController>();
  // The vendor's account record waits here for a name. Confirming one sends these same fields
  // again with nickName added.
  nameSet->setDictM(os::Dictionary{{"number", "open-id"}, {"srcType", 3}});
  nameSet->confirmName("小明");
  ASSERT_TRUE(server().waitForCalls(1, 5, "user.login"));
  auto p = server().lastCall("user.login")->params.dict();
  EXPECT_EQ(p.get("number").str(), "open-id");
  EXPECT_EQ(p.get("nickName").str(), "小明");
  // The name goes into the request but not into the kept record, so confirming another name would
  // start from the original fields.
  EXPECT_FALSE(nameSet->dictM().contains("nickName"));
  settle();
}
