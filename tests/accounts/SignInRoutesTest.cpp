// The sign-in screens on their own floor, with a stand-in for the shell: each ends
// its road by asking the routes (the main module), and the login page follows the
// audit switch it shares with the shell. The same roads through the real shell are
// in tests/shell.

#include <gtest/gtest.h>

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/PXVenderNameSetController.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "app/session/PXUserInfoManager.h"
#include "tests/accounts/AccountsFixture.h"

using devserver::Reply;

namespace sign_in_routes_test {

class SignInRoutesTest : public px::test::AccountsTest {};

// Drives the page through its own fields and button, then follows the result outward: the
// request's parameters, the route into the main module, and the session held by PXUserInfoManager.
TEST_F(SignInRoutesTest, PhoneSignInIsTheModalLoginAndEndsInTheMainModule) {
  auto phone = std::make_shared<PXPhoneLoginController>();
  show(phone);
  EXPECT_EQ(routes().appState->modalLoginController.lock(), phone);
  // Set before the tap, because the login request is expected to carry this value as its "token"
  // parameter.
  routes().appState->deviceToken = "0a1bff";
  type(phone->useridTextField, devserver::world::kDemoPhone);
  type(phone->passwordField, "123456");
  tap(phone->loginButton);
  waitForCommand("user.login");
  EXPECT_EQ(lastParams("user.login").get("token").str(), "0a1bff");
  // The request having been made does not mean its reply has been handled, so the route count is
  // polled. The session checks below rely on this wait.
  ASSERT_TRUE(eventually([&] { return routes().mainModules == 1; }));
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), devserver::world::kDemoUid);
  EXPECT_EQ(PXUserInfoManager::instance()->loginType, 4);
}

TEST_F(SignInRoutesTest, NameConfirmationAndRecommendedUsersEndInTheRoutes) {
  auto nameSet = std::make_shared<PXVenderNameSetController>();
  // The dictionary has to be in place before saveName(), which signs in with these vendor values
  // and the typed name.
  nameSet->setDictM(os::Dictionary{{"number", "open-id"}, {"srcType", 3}, {"numberToken", "t"}});
  show(nameSet);
  type(nameSet->textField, "小明");
  // Queued before saveName() so that this reply answers the login. Its recommendUsers array is
  // empty, and the expected road leads straight to the main module.
  server().queueReply("user.login", Reply::json(os::Dictionary{{"state", true},
                                                               {"user", os::Dictionary{{"uid", 30007}}},
                                                               {"account", os::Dictionary{}},
                                                               {"userValue", os::Dictionary{}},
                                                               {"loginKey", "k-30007"},
                                                               {"recommendUsers", os::Array{}}}));
  nameSet->saveName();
  waitForCommand("user.login");
  EXPECT_EQ(lastParams("user.login").get("name").str(), "小明");
  ASSERT_TRUE(eventually([&] { return routes().mainModules == 1; }));
  EXPECT_TRUE(routes().vendorLogins.empty());  // the page sends the request itself

  auto focus = std::make_shared<PXFocusManyPeopleController>();
  focus->setRecommandUserArr(os::Array{os::Dictionary{{"uid", 7}}, os::Dictionary{{"uid", 8}}});
  show(focus);
  focus->enterPexora();
  // The count carries over from the name page above: 1 from that sign-in plus 1 from enterPexora()
  // makes 2. It is read without waiting, so the route must be asked for inside the call.
  EXPECT_EQ(routes().mainModules, 2);
  waitForCommand("mobile.relationsHandle");
  // The numeric uids 7 and 8 must go out as the strings "7" and "8", in the order they were given.
  EXPECT_TRUE(lastParams("mobile.relationsHandle").get("tids").isEqual(os::Value(os::Array{"7", "8"})));
}

TEST_F(SignInRoutesTest, LoginPageHidesWeChatAndWeiboWhileTheAuditSwitchIsOn) {
  // Queued before the page becomes the window's root, so the audit request finds this answer
  // whenever the page sends it.
  server().queueReply("mobile.isIosAudit", Reply::json(os::Dictionary{{"state", true}, {"isIOSHide", true}}));
  auto login = std::make_shared<PXLoginRegController>();
  window()->setRootViewController(login);
  login->updateAppearanceAsWindowRoot();
  waitForCommand("mobile.isIosAudit");
  // The buttons are checked only once the shared flag has turned true, since the page hides them
  // in response to the reply.
  ASSERT_TRUE(eventually([&] { return routes().appState->isiOSHide; }));
  EXPECT_TRUE(login->weixinLoginButton->isHidden());
  EXPECT_TRUE(login->weiboLoginButton->isHidden());
  EXPECT_FALSE(login->phoneLogin->isHidden());
}

}  // namespace sign_in_routes_test
