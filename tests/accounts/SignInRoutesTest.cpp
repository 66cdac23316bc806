// The sign-in screens on their own floor, with a stand-in for the shell: each ends
// its road by asking the routes (the main module, a vendor sign-in), and the login
// page follows the audit switch it shares with the shell. The same roads through
// the real shell are in tests/app/shell.

#include <gtest/gtest.h>

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/PXPhoneLoginController.h"
#include "accounts/PXVenderNameSetController.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

namespace sign_in_routes_test {

class SignInRoutesTest : public px::test::AppTest {
 protected:
  SignInRoutesTest() {
    BaseUserSession::newSession();
    routes = px::test::TestRoutes::install();
  }
  std::shared_ptr<px::test::TestRoutes> routes;
};

TEST_F(SignInRoutesTest, PhoneSignInIsTheModalLoginAndEndsInTheMainModule) {
  auto phone = std::make_shared<PXPhoneLoginController>();
  ASSERT_TRUE(phone->view());
  EXPECT_EQ(routes->modalLoginController.lock(), phone);

  phone->signInSucceededWithReply(os::Dictionary{{"user", os::Dictionary{{"uid", "40004"}}},
                                                 {"account", os::Dictionary{}},
                                                 {"userValue", os::Dictionary{}},
                                                 {"loginKey", "key-40004"},
                                                 {"number", "13900000000"}});
  EXPECT_EQ(routes->mainModules, 1);
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), "40004");
  EXPECT_EQ(PXUserInfoManager::instance()->loginType, 4);
}

TEST_F(SignInRoutesTest, NameConfirmationAndRecommendedUsersEndInTheRoutes) {
  auto nameSet = std::make_shared<PXVenderNameSetController>();
  nameSet->setDictM(os::Dictionary{{"number", "open-id"}, {"srcType", 3}});
  nameSet->confirmName("小明");
  ASSERT_EQ(routes->vendorLogins.size(), 1u);
  EXPECT_EQ(routes->vendorLogins[0].get("number").str(), "open-id");
  EXPECT_EQ(routes->vendorLogins[0].get("nickName").str(), "小明");
  EXPECT_EQ(routes->mainModules, 0);

  auto focus = std::make_shared<PXFocusManyPeopleController>();
  focus->setRecommandUserArr(os::Array{os::Dictionary{{"uid", 7}}, os::Dictionary{{"uid", 8}}});
  focus->enterPexora();
  EXPECT_EQ(routes->mainModules, 1);
  ASSERT_TRUE(server().waitForCalls(1, 5, "mobile.relationsHandle"));
  EXPECT_EQ(server().lastCall("mobile.relationsHandle")->params.dict().get("tids").str(), "7,8");
  settle();
}

TEST_F(SignInRoutesTest, LoginPageHidesWeChatAndWeiboWhileTheAuditSwitchIsOn) {
  server().queueReply("mobile.isIosAudit",
                      devserver::Reply::json(os::Dictionary{{"state", true}, {"isIOSHide", true}}));
  auto login = std::make_shared<PXLoginRegController>();
  ASSERT_TRUE(login->view());
  ASSERT_TRUE(waitFor([&] { return routes->isiOSHide; }));
  EXPECT_TRUE(login->weixinButton()->isHidden());
  EXPECT_TRUE(login->weiboButton()->isHidden());
  EXPECT_FALSE(login->qqButton()->isHidden());
  settle();
}

}  // namespace sign_in_routes_test
