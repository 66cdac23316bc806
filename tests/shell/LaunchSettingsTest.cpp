// The launch against what it keeps and what it reports: a version-check reply too
// large to keep in the user defaults is refused, and the system version the launch
// tests is the one every request reports.

#include "tests/shell/ShellFixture.h"
#include "os/system/Device.h"

using px::test::ShellTest;

namespace {

class LaunchSettingsTest : public ShellTest {};

os::Dictionary versionReply(std::size_t padding) {
  return os::Dictionary{{"state", true},
                        {"isBeta", true},
                        {"textConfig", os::Dictionary{{"room_welcome", "新的欢迎语"}}},
                        {"versionInfo", std::string(padding, 'v')}};
}

}  // namespace

TEST_F(LaunchSettingsTest, OversizedVersionReplyIsNotKept) {
  const os::Dictionary previous{{"state", true}, {"needUpdate", false}};
  struct Case {
    const char* name;
    std::size_t padding;
    bool kept;
  } cases[] = {{"ordinary", 1000, true}, {"past the limit", 200000, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeDemoLogin();
    os::UserDefaults::standard().setObject_forKey(previous, PXAppDelegate::kVersionAndBootImageKey);
    os::UserDefaults::standard().synchronize();
    server().queueReply("mobile.checkVersion", devserver::Reply::json(versionReply(c.padding)));
    auto app = launch();
    ASSERT_TRUE(server().waitForCalls(1, 30, "mobile.checkVersion"));
    settle();
    auto stored = os::UserDefaults::standard().dictionaryForKey(PXAppDelegate::kVersionAndBootImageKey);
    ASSERT_TRUE(stored);
    // Refused as a failed check is: the earlier reply stays in use, nothing changes.
    EXPECT_EQ(stored->contains("versionInfo"), c.kept);
    EXPECT_EQ(app->appState->isBeta, c.kept);
    EXPECT_EQ(os::UserDefaults::standard().stringForKey(PXAppDelegate::kRoomWelcomeTextKey).value_or("") == "新的欢迎语", c.kept);
    os::UserDefaults::standard().removeObjectForKey(PXAppDelegate::kRoomWelcomeTextKey);
    server().clearLog();
    os::Application::shared().resetForTesting();
  }
}

TEST_F(LaunchSettingsTest, TheVersionTheLaunchTestsIsTheVersionRequestsReport) {
  // Below 9.0 the launch installs no shortcut items; the login check reports the
  // same version.
  storeDemoLogin();
  os::Device::setSystemVersion("8.4");
  launch();
  EXPECT_TRUE(os::Application::shared().shortcutItems().empty());
  ASSERT_TRUE(server().waitForCalls(1, 30, "user.loginCheck"));
  EXPECT_EQ(server().lastCall("user.loginCheck")->common.get("mobileVersion").str(), "8.4");
  settle();
  os::Application::shared().resetForTesting();

  // The default: shortcut items, and "10.0" reported.
  server().clearLog();
  launch();
  EXPECT_EQ(os::Application::shared().shortcutItems().size(), 2u);
  ASSERT_TRUE(server().waitForCalls(1, 30, "user.loginCheck"));
  EXPECT_EQ(server().lastCall("user.loginCheck")->common.get("mobileVersion").str(), "10.0");
  settle();
}
