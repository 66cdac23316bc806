// The device token, the push that opens a live, return URLs and the lifecycle.

#include <set>

#include "tests/shell/ShellFixture.h"
#include "shell/PXTabBarController.h"
#include "broadcast/screens/PXLiveController.h"
#include "feeds/PXIndexController.h"
#include "os/ui/NavigationController.h"
#include "room/public/PXLiveManager.h"

using px::test::ShellTest;
using os::services::VendorURLHandlers;

namespace {

class PushAndURLTest : public ShellTest {
 protected:
  // The main module, shown and settled.
  std::shared_ptr<PXAppDelegate> launchSignedIn(const os::Dictionary& options = {}) {
    // The login is stored before the launch because the launch picks the first screen from it;
    // without a stored login the login screen comes up.
    storeDemoLogin();
    auto app = launch(options);
    loop().advance(0.5);
    settle();
    return app;
  }
};

}  // namespace

TEST_F(PushAndURLTest, PushOfType55OpensTheLiveFromTheHomeScreen) {
  auto app = launchSignedIn();
  auto index = app->indexViewController.lock();
  ASSERT_TRUE(index);
  // The live opens within this call: its id is checked right away, with no loop run in between.
  os::Application::shared().receiveRemoteNotification(os::Dictionary{{"type", 55}, {"lid", 777}});
  auto live = PXLiveManager::instance();
  EXPECT_EQ(live->liveId(), 777);
  EXPECT_EQ(live->type(), 1);
  EXPECT_EQ(live->currentController(), index);
}

// Covers the two conditions separately: a wrong type with no broadcast running, then the right
// type during a broadcast. In both cases the live id stays 0.
TEST_F(PushAndURLTest, OtherPushesAndPushesWhileBroadcastingAreIgnored) {
  auto app = launchSignedIn();
  os::Application::shared().receiveRemoteNotification(os::Dictionary{{"type", 54}, {"lid", 5}});
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 0);

  auto broadcasting = std::make_shared<PXLiveController>();
  broadcasting->view();  // registers itself as the current broadcasting screen
  // The app state holds the screen weakly, so the local pointer has to stay alive until the second
  // push has been delivered.
  ASSERT_EQ(app->appState->currentLiveController.lock(), broadcasting);
  os::Application::shared().receiveRemoteNotification(os::Dictionary{{"type", 55}, {"lid", 6}});
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 0);
}

TEST_F(PushAndURLTest, LaunchFromAPushOpensItsLiveWhenTheHomeScreenShows) {
  auto app = launchSignedIn(os::Dictionary{
      {os::kLaunchOptionsRemoteNotificationKey, os::Dictionary{{"type", 55}, {"lid", 4242}}}});
  auto live = PXLiveManager::instance();
  EXPECT_EQ(live->liveId(), 4242);
  EXPECT_EQ(live->currentController(), app->indexViewController.lock());
  // The id from the launch options is back at 0 once the live is open, so a later showing of the
  // home screen finds no pending live.
  EXPECT_EQ(app->appState->liveId, 0);
}

TEST_F(PushAndURLTest, DeviceTokenIsKeptAndHandedToTheInstallationRecord) {
  // The token is set before the launch so that the registration made while launching already finds
  // it. Each byte becomes two lowercase hex digits, leading zero included: 0x0a, 0x1b, 0xff give
  // "0a1bff".
  os::Application::shared().setRemoteNotificationToken(os::Bytes{0x0a, 0x1b, 0xff});
  auto app = launchSignedIn();
  EXPECT_EQ(app->appState->deviceToken, "0a1bff");
  EXPECT_EQ(os::UserDefaults::standard().stringForKey(PXAppDelegate::kDeviceTokenKey).value_or(""), "0a1bff");
  auto record = os::services::PushInstallation::currentInstallation();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->deviceToken(), "0a1bff");
  EXPECT_EQ(record->deviceProfile(), "online3");
  EXPECT_EQ(record->objectForKey("uid").array().at(0).str(), devserver::world::kDemoUid);
  // The launch is held to a lower bound of two saves, so the exact check after registering again
  // is made relative to this count.
  int saves = record->saveCount();
  EXPECT_GE(saves, 2);

  // The same token again: the record is updated and saved again; its "uid" replaced.
  os::Application::shared().registerForRemoteNotifications();
  loop().runUntilIdle();
  loop().drainQueues();
  // After the launch "uid" was an array with the user id as its first element; registering again
  // replaces it with the plain string.
  EXPECT_EQ(record->objectForKey("uid").str(), devserver::world::kDemoUid);
  EXPECT_EQ(record->saveCount(), saves + 2);

  // A failing push client changes nothing of the stored token.
  record->setFailing(true);
  os::Application::shared().setRemoteNotificationToken(os::Bytes{0x01});
  os::Application::shared().registerForRemoteNotifications();
  loop().runUntilIdle();
  // The app state takes the new token "01" even though the installation record is failing, so the
  // two do not depend on each other.
  EXPECT_EQ(app->appState->deviceToken, "01");
  record->setFailing(false);

  // The login check of the next launch sends the token.
  settle();
  os::Application::shared().resetForTesting();
  // With the log emptied, lastCall can find no login check but one from the second launch, not the
  // one made by the first.
  server().clearLog();
  launchSignedIn();
  ASSERT_TRUE(server().lastCall("user.loginCheck"));
  EXPECT_EQ(server().lastCall("user.loginCheck")->params.dict().get("token").str(), "01");
}

TEST_F(PushAndURLTest, ReturnURLsGoToTheirClientsByPrefix) {
  auto app = launch();
  auto& config = PXConfig::shared();
  // An empty slot marks a URL that belongs to no vendor: it must be accepted without any handler
  // being called.
  struct Case {
    std::string url;
    std::optional<VendorURLHandlers::Slot> slot;
  } cases[] = {
      {config.get("wechat.loginAppId") + "://oauth?code=1", VendorURLHandlers::Slot::WeChat},
      {config.get("wechat.bindAppId") + "://oauth?code=2", VendorURLHandlers::Slot::WeChat},
      {"tencent" + config.get("qq.appId") + "://qzapp", VendorURLHandlers::Slot::QQSignIn},
      {"wb" + config.get("weibo.appKey") + "://response", VendorURLHandlers::Slot::Weibo},
      {"pexora://anything", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Clears the recorded calls so that front() is the first handler tried for this URL, not one
    // left from the previous case.
    VendorURLHandlers::resetForTesting();
    // Without a client installed the vendor handlers refuse; WeChat and unknown URLs
    // are accepted all the same.
    bool accepted = os::Application::shared().openURLFromOutside(c.url, "com.example.source");
    auto calls = VendorURLHandlers::calls();
    if (!c.slot) {
      EXPECT_TRUE(accepted);
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().slot, *c.slot);
    // No handler is installed at this point, so the QQ and Weibo URLs come back refused, while
    // WeChat's is accepted whatever its handler says.
    EXPECT_EQ(accepted, *c.slot == VendorURLHandlers::Slot::WeChat);
  }
  // The QQ sign-in client refusing a URL hands it to the QQ share interface.
  VendorURLHandlers::resetForTesting();
  VendorURLHandlers::install(VendorURLHandlers::Slot::QQShare, [](const std::string&, const os::ObjectRef&) { return true; });
  EXPECT_TRUE(os::Application::shared().openURLFromOutside("tencent" + config.get("qq.appId") + "://share"));
  // Two calls are recorded for one URL: the sign-in handler first, which refuses, then the share
  // handler, whose acceptance becomes the overall result.
  ASSERT_EQ(VendorURLHandlers::calls().size(), 2u);
  EXPECT_EQ(VendorURLHandlers::calls()[1].slot, VendorURLHandlers::Slot::QQShare);
  // The older entry point answers with the sign-in client's result alone.
  EXPECT_FALSE(app->application_handleOpenURL(os::Application::shared(), "tencent" + config.get("qq.appId") + "://x"));
}

TEST_F(PushAndURLTest, MemoryWarningAndTerminationEndARunningBroadcast) {
  auto app = launchSignedIn();
  // The memory warning comes first because the application has to be still running for it;
  // termination is the last pass.
  for (bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "terminate" : "memory warning");
    settle();
    // Each pass starts with an empty log, so front() below is the stop request of this pass and
    // not the one before.
    server().clearLog();
    auto broadcasting = std::make_shared<PXLiveController>();
    broadcasting->view();
    broadcasting->liveInfo->uid = std::string(devserver::world::kDemoUid);
    broadcasting->liveInfo->liveId = 77;
    // With this flag set the screen counts as on the air, and both events must then send
    // "live.startStop" with type 2 and the live's id, 77.
    broadcasting->Living = true;  // publishing
    if (terminate)
      os::Application::shared().terminate();
    else
      os::Application::shared().receiveMemoryWarning();
    ASSERT_TRUE(server().waitForCalls(1, 30, "live.startStop"));
    auto stop = server().calls("live.startStop").front().params.dict();
    EXPECT_EQ(stop.get("type").toInt(), 2);
    EXPECT_EQ(stop.get("id").toInt(), 77);
  }
}

TEST_F(PushAndURLTest, ReturningToTheForegroundStartsALiveThatWaitedForAShare) {
  auto app = launchSignedIn();
  auto broadcasting = std::make_shared<PXLiveController>();
  broadcasting->view();
  broadcasting->liveInfo->type = 1;  // the start press was made
  broadcasting->shareShouldStart = true;
  os::Application::shared().enterBackground();
  EXPECT_EQ(os::Application::shared().backgroundTaskCount(), 1u);
  os::Application::shared().enterForeground();
  // The waiting flag is cleared during the return itself, before the start request is awaited, so
  // a second return would not find it set.
  EXPECT_FALSE(broadcasting->shareShouldStart);
  ASSERT_TRUE(server().waitForCalls(1, 30, "live.startStop"));
  // Type 1 is the start request, the counterpart of the type 2 sent when a broadcast ends.
  EXPECT_EQ(server().calls("live.startStop").front().params.dict().get("type").toInt(), 1);
}

TEST_F(PushAndURLTest, ShortcutGoLiveRunsTheChecksOnlyOnTheMainTabBar) {
  auto app = launch();  // login screen: nothing to do
  os::ShortcutItem goLive{"3dtouch.shopPage", "开播", "", "", {}};
  os::Application::shared().performShortcutItem(goLive);
  // The number of camera authorization requests shows whether the go-live checks ran; on the login
  // screen it must stay 0.
  EXPECT_EQ(os::services::CaptureAuthorization::requestCount(os::services::CaptureMedia::Video), 0);
  settle();
  os::Application::shared().resetForTesting();

  launchSignedIn();
  // Another shortcut on the main tab bar leaves the count at 0, so the one request that follows is
  // due to the go-live item.
  os::Application::shared().performShortcutItem(os::ShortcutItem{"3dtouch.moneyPage", "首页", "", "", {}});
  EXPECT_EQ(os::services::CaptureAuthorization::requestCount(os::services::CaptureMedia::Video), 0);
  os::Application::shared().performShortcutItem(goLive);
  EXPECT_EQ(os::services::CaptureAuthorization::requestCount(os::services::CaptureMedia::Video), 1);
}

TEST_F(PushAndURLTest, BecomingActiveSetsTheBadgeToTheUnreadCount) {
  auto app = launchSignedIn();
  auto& shell = os::Application::shared();
  auto record = os::services::PushInstallation::currentInstallation();
  ASSERT_TRUE(record);
  // Scheduled so that the list is not empty: the return to the foreground must clear it even when
  // the badge is 0 and the record is left alone.
  shell.scheduleLocalNotification(os::Dictionary{{"alertBody", "x"}});
  // A badge of 0 is left alone (the record is not touched).
  int saves = record->saveCount();
  shell.enterBackground();
  shell.enterForeground();
  loop().runUntilIdle();
  EXPECT_EQ(record->saveCount(), saves);
  EXPECT_TRUE(shell.scheduledLocalNotifications().empty());

  // Otherwise badge and record follow the unread messages (none in a new database).
  shell.setApplicationIconBadgeNumber(5);
  // Icon and record both start at 5, so the fall to 0 is visible in each of them.
  record->setBadge(5);
  shell.enterBackground();
  shell.enterForeground();
  loop().runUntilIdle();
  EXPECT_EQ(shell.applicationIconBadgeNumber(), 0);
  EXPECT_EQ(record->badge(), 0);
  // One save for this return; the earlier return with a badge of 0 added none, so the total is
  // saves + 1.
  EXPECT_EQ(record->saveCount(), saves + 1);

  // A failing push client leaves the badge as it was.
  shell.setApplicationIconBadgeNumber(3);
  record->setFailing(true);
  shell.enterBackground();
  shell.enterForeground();
  // Failure is switched off after the return has been handled. The icon stays at 3 although the
  // unread count is 0, unlike the successful update before it.
  record->setFailing(false);
  EXPECT_EQ(shell.applicationIconBadgeNumber(), 3);
}
