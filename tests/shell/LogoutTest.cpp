// Logout from the settings screen.

#include "accounts/PXLoginRegController.h"
#include "tests/shell/ShellFixture.h"
#include "shell/PXTabBarController.h"
#include "me/PXSettingController.h"

using px::test::ShellTest;

namespace {
class MeServicesTest : public ShellTest {};
}  // namespace

// Runs logout twice on one settings screen: a refused request must leave the session as it was,
// and an accepted one must end it.
TEST_F(MeServicesTest, LogoutSignsOutOnlyWhenTheServerAgrees) {
  storeDemoLogin();
  launch();
  loop().advance(0.5);
  settle();
  ASSERT_TRUE(rootAs<PXTabBarController>());
  auto settings = std::make_shared<PXSettingController>();

  // The refusal is a readable answer with state false, not a failed request, so the flag inside
  // the reply decides whether she stays signed in.
  server().queueReply("user.loginOut", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "稍后再试"}}));
  settings->LoginOut();
  settle();
  EXPECT_TRUE(rootAs<PXTabBarController>());
  EXPECT_TRUE(PXUserInfoManager::instance()->userLogined());

  server().queueReply("user.loginOut", devserver::Reply::json(os::Dictionary{{"state", true}}));
  settings->LoginOut();
  // The stored flag is read after the login screen has become the root, because logout finishes
  // when the reply arrives, not inside LoginOut().
  ASSERT_TRUE(waitFor([&] { return rootAs<PXLoginRegController>() != nullptr; }));
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey));
  auto call = server().lastCall("user.loginOut");
  EXPECT_EQ(call->params.dict().get("uid").str(), devserver::world::kDemoUid);
  settle();
}
