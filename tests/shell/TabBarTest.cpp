// The main tab bar: layout around the go-live button, tab taps, the go-live checks
// and the update prompt.

#include "tests/shell/ShellFixture.h"
#include "shell/PXTabBar.h"
#include "shell/PXTabBarController.h"
#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "feeds/PXIndexController.h"
#include "os/ui/NavigationController.h"

using px::test::ShellTest;
using os::services::CaptureAuthorization;
using os::services::CaptureAuthorizationStatus;
using os::services::CaptureMedia;

namespace {

// Launches the application as the stored demo user and works the main tab bar: its layout, taps on
// its items, the checks before a broadcast and the update prompt. A broadcast attempt starts from
// the live button or from shouldPresentLiveController, and presentedLive tells whether it ended in
// the broadcast screen. Permissions, network, radio and audio errors are set through shared state
// that the application reads during the attempt, so they must be set before it. Alerts and
// messages pile up on the controller, so tests compare counts from before and after.
class TabBarTest : public ShellTest {
 protected:
  std::shared_ptr<PXTabBarController> launchMain() {
    storeDemoLogin();
    launch();
    // The clock does not move by itself, so half a second is advanced for the launch to reach the
    // main screen before the root is read.
    loop().advance(0.5);
    settle();
    auto tabs = rootAs<PXTabBarController>();
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. A
    // failed launch is reported here and null is returned.
    EXPECT_TRUE(tabs);
    return tabs;
  }
  // Returns null when nothing is presented, and also when what is presented is not a navigation
  // controller with the broadcast screen on top.
  static std::shared_ptr<PXLiveController> presentedLive(const std::shared_ptr<PXTabBarController>& tabs) {
    auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(tabs->presentedViewController());
    return nav ? std::dynamic_pointer_cast<PXLiveController>(nav->topViewController()) : nullptr;
  }
  void TearDownLive() { MediaLiveManager::setAudioSessionDeactivationError(std::nullopt); }
  // The audio error is static and would outlive the test, so it is cleared here. This runs before
  // the base destructor, which cancels requests and lets go of the application.
  ~TabBarTest() override { TearDownLive(); }
};

}  // namespace

TEST_F(TabBarTest, TabsSitLeftAndRightOfTheLiveButton) {
  auto tabs = launchMain();
  auto bar = std::dynamic_pointer_cast<PXTabBar>(tabs->tabBar());
  ASSERT_TRUE(bar);
  bar->layoutSubviews();
  double w = bar->bounds().width();
  double live = bar->liveButton->bounds().width();
  // The button's width is a fixed share of the screen. With a screen and bar 320 wide it is 66;
  // the two items then get (320 - 66) / 2 = 127 each and start at 0 and 193.
  EXPECT_DOUBLE_EQ(live, os::ui::Screen::main().bounds().width() * 0.20625);
  EXPECT_DOUBLE_EQ(bar->liveButton->center().x, w / 2);
  EXPECT_DOUBLE_EQ(bar->liveButton->center().y, bar->bounds().height() / 2 - 6);
  ASSERT_EQ(bar->itemButtons().size(), 2u);
  EXPECT_DOUBLE_EQ(bar->itemButtons()[0]->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(bar->itemButtons()[0]->frame().width(), (w - live) / 2);
  EXPECT_DOUBLE_EQ(bar->itemButtons()[1]->frame().minX(), (w - live) / 2 + live);
  EXPECT_EQ(bar->subviews().back(), bar->liveButton);
}

TEST_F(TabBarTest, HomeTappedWhileSelectedRefreshesTheFeedAndHidesTheMeBar) {
  auto tabs = launchMain();
  auto index = tabs->indexController.lock();
  ASSERT_TRUE(index);
  auto bar = tabs->tabBar();
  auto meNav = std::dynamic_pointer_cast<os::ui::NavigationController>(tabs->viewControllers()[1]);
  // The hot feed's first page, asked for again by each refresh.
  auto hotRefreshes = [&] {
    settle();
    std::size_t n = 0;
    for (const auto& c : server().calls("live.liveList"))
      n += c.params.dict().get("type").toInt() == 1 && c.params.dict().get("pageIndex").toInt() == 1;
    return n;
  };
  const std::size_t before = hotRefreshes();
  bar->userSelectedItem(bar->items()[0]);
  EXPECT_EQ(hotRefreshes(), before + 1);
  EXPECT_TRUE(meNav->isNavigationBarHidden());

  // Going to the me tab from home hides its bar too; from the me tab a tap on home
  // switches without a refresh and leaves the me bar alone.
  meNav->setNavigationBarHidden(false);
  bar->userSelectedItem(bar->items()[1]);
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_TRUE(meNav->isNavigationBarHidden());
  EXPECT_EQ(hotRefreshes(), before + 1);
  meNav->setNavigationBarHidden(false);
  bar->userSelectedItem(bar->items()[0]);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(hotRefreshes(), before + 1);
  EXPECT_FALSE(meNav->isNavigationBarHidden());
}

TEST_F(TabBarTest, GoLiveAsksForCameraThenMicrophoneThenPresentsTheBroadcast) {
  auto tabs = launchMain();
  auto bar = std::dynamic_pointer_cast<PXTabBar>(tabs->tabBar());
  bar->liveButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  // The permission answers do not come back within the tap, so the broadcast screen is waited for.
  ASSERT_TRUE(waitFor([&] { return presentedLive(tabs) != nullptr; }));
  // No status was set beforehand, so the user is asked once for each medium, and an agreed request
  // goes on without an alert.
  EXPECT_EQ(CaptureAuthorization::requestCount(CaptureMedia::Video), 1);
  EXPECT_EQ(CaptureAuthorization::requestCount(CaptureMedia::Audio), 1);
  EXPECT_TRUE(tabs->shownAlerts().empty());
  loop().advanceBesideRealTimeWork(1);  // the camera's preview runs in real time
  EXPECT_EQ(PXAppDelegate::sharedAppDelegate()->appState->currentLiveController.lock(), presentedLive(tabs));
}

TEST_F(TabBarTest, RefusedPermissionShowsItsAlertAndStops) {
  // The microphone is not asked for in any row: a refused camera ends the attempt before it, and a
  // status already decided is not asked again.
  struct Case {
    CaptureAuthorizationStatus camera, microphone;
    std::string message;
    int microphoneAsked;
  } cases[] = {
      {CaptureAuthorizationStatus::Denied, CaptureAuthorizationStatus::Authorized,
       "请在设备的\"[设置]-[隐私]-[相机]\"中允许访问相机。", 0},
      {CaptureAuthorizationStatus::Restricted, CaptureAuthorizationStatus::Authorized, "相机设备受限制", 0},
      {CaptureAuthorizationStatus::Authorized, CaptureAuthorizationStatus::Denied,
       "请在设备的\"[设置]-[隐私]-[麦克风]\"中允许访问麦克风。", 0},
      {CaptureAuthorizationStatus::Authorized, CaptureAuthorizationStatus::Restricted, "麦克风设备受限制", 0},
  };
  auto tabs = launchMain();
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Clears the statuses and the request counts of the previous row, so the count checked below
    // belongs to this row.
    CaptureAuthorization::resetForTesting();
    CaptureAuthorization::setAuthorizationStatus(CaptureMedia::Video, c.camera);
    CaptureAuthorization::setAuthorizationStatus(CaptureMedia::Audio, c.microphone);
    std::size_t before = tabs->shownAlerts().size();
    tabs->shouldPresentLiveController();
    loop().runUntilIdle();
    ASSERT_EQ(tabs->shownAlerts().size(), before + 1);
    EXPECT_EQ(tabs->shownAlerts().back().title, "提示");
    EXPECT_EQ(tabs->shownAlerts().back().message, c.message);
    EXPECT_EQ(tabs->shownAlerts().back().buttons, std::vector<std::string>{"确定"});
    EXPECT_TRUE(tabs->shownAlerts().back().view->isVisible());
    // The alert has no delegate, so its button merely closes it. It is tapped so that the next row
    // does not start under an open alert.
    EXPECT_FALSE(tabs->shownAlerts().back().view->delegate());
    tabs->shownAlerts().back().view->tapButtonAtIndex(0);
    EXPECT_EQ(CaptureAuthorization::requestCount(CaptureMedia::Audio), c.microphoneAsked);
    EXPECT_FALSE(presentedLive(tabs));
  }
  // A user who refuses when asked ends the attempt without an alert.
  CaptureAuthorization::resetForTesting();
  // After the reset the camera's status is open again, so this attempt really asks, and the answer
  // is no. The microphone is then not asked for.
  CaptureAuthorization::setUserAnswer(CaptureMedia::Video, false);
  std::size_t before = tabs->shownAlerts().size();
  tabs->shouldPresentLiveController();
  loop().drainQueues();
  loop().runUntilIdle();
  EXPECT_EQ(tabs->shownAlerts().size(), before);
  EXPECT_EQ(CaptureAuthorization::requestCount(CaptureMedia::Audio), 0);
  EXPECT_FALSE(presentedLive(tabs));
}

TEST_F(TabBarTest, NetworkAndAudioChecksBeforeTheBroadcast) {
  // The radio technology counts only on a cellular connection: Edge stops the broadcast there but
  // not on wifi. A busy audio session stops it without a message, so "opens" is kept apart from
  // "message".
  struct Case {
    const char* name;
    os::NetworkStatus network;
    const char* radio;
    bool audioBusy;
    std::string message;  // "" when the broadcast opens (or stops silently)
    bool opens;
  } cases[] = {
      {"wifi", os::NetworkStatus::ReachableViaWiFi, "", false, "", true},
      {"lte", os::NetworkStatus::ReachableViaWWAN, os::services::kRadioAccessTechnologyLTE, false, "", true},
      {"wcdma", os::NetworkStatus::ReachableViaWWAN, os::services::kRadioAccessTechnologyWCDMA, false, "", true},
      {"edge", os::NetworkStatus::ReachableViaWWAN, os::services::kRadioAccessTechnologyEdge, false,
       "网络异常,暂时无法发起直播", false},
      {"gprs", os::NetworkStatus::ReachableViaWWAN, os::services::kRadioAccessTechnologyGPRS, false,
       "网络异常,暂时无法发起直播", false},
      {"2g radio but wifi", os::NetworkStatus::ReachableViaWiFi, os::services::kRadioAccessTechnologyEdge, false, "",
       true},
      {"no network", os::NetworkStatus::NotReachable, "", false, "网络异常,暂时无法发起直播", false},
      {"audio session busy", os::NetworkStatus::ReachableViaWiFi, "", true, "", false},
  };
  auto tabs = launchMain();
  // Both permissions are granted before the loop, so no question is put to the user and the
  // outcome can be checked right after the call.
  CaptureAuthorization::setAuthorizationStatus(CaptureMedia::Video, CaptureAuthorizationStatus::Authorized);
  CaptureAuthorization::setAuthorizationStatus(CaptureMedia::Audio, CaptureAuthorizationStatus::Authorized);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::Reachability::forInternetConnection().setStatus(c.network);
    os::services::TelephonyNetworkInfo::setCurrentRadioAccessTechnology(c.radio);
    // Set in every row, also to nullopt, so that an error from one row cannot carry over into
    // another.
    MediaLiveManager::setAudioSessionDeactivationError(c.audioBusy ? std::optional<std::string>("busy") : std::nullopt);
    std::size_t before = tabs->shownMessages().size();
    tabs->shouldPresentLiveController();
    EXPECT_EQ(presentedLive(tabs) != nullptr, c.opens);
    if (c.message.empty()) {
      EXPECT_EQ(tabs->shownMessages().size(), before);
    } else {
      ASSERT_EQ(tabs->shownMessages().size(), before + 1);
      EXPECT_EQ(tabs->shownMessages().back(), c.message);
    }
    if (c.opens) {
      // An open broadcast screen is dismissed before the next row; otherwise "edge" would still
      // find the one opened by "wcdma".
      tabs->dismissViewControllerAnimated_completion(false);
      loop().advance(1);
    }
  }
}

TEST_F(TabBarTest, StoredUpdateOfferShowsThePromptAndItsButtonsAct) {
  // Stored before launchMain, because the prompt is made from the offer found in defaults while
  // the application starts.
  os::UserDefaults::standard().setObject_forKey(
      os::Dictionary{{"state", true},
                     {"needUpdate", true},
                     {"versionInfo", os::Dictionary{{"updateName", "发现新版本"},
                                                    {"updateInfo", "修复了一些问题"},
                                                    {"downloadUrl", "https://example.invalid/pexora"}}}},
      PXAppDelegate::kVersionAndBootImageKey);
  auto tabs = launchMain();
  ASSERT_EQ(tabs->shownAlerts().size(), 1u);
  auto alert = tabs->shownAlerts()[0];
  EXPECT_EQ(alert.title, "发现新版本");
  EXPECT_EQ(alert.message, "修复了一些问题");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"稍后提醒", "立即更新"}));
  EXPECT_EQ(tabs->downloadURL, "https://example.invalid/pexora");

  ASSERT_TRUE(alert.view);
  EXPECT_TRUE(alert.view->isVisible());
  // Putting the update off reports it to the server with the user's id and opens no address.
  alert.view->tapButtonWithTitle("稍后提醒");
  ASSERT_TRUE(server().waitForCalls(1, 30, "mobile.ignoreVersion"));
  auto p = server().lastCall("mobile.ignoreVersion")->params.dict();
  EXPECT_EQ(p.get("uid").str(), devserver::world::kDemoUid);
  EXPECT_EQ(p.get("osType").toInt(), 1);
  EXPECT_TRUE(os::Application::shared().openedURLs().empty());

  // The first button has already closed the alert, so the other choice is passed to the controller
  // directly. Index 1 is "立即更新", which opens the download address.
  tabs->alertView_clickedButtonAtIndex(*alert.view, 1);
  EXPECT_EQ(os::Application::shared().openedURLs(), std::vector<std::string>{"https://example.invalid/pexora"});
  settle();
  // Settled first, so a late request would be counted: the total is still the one from the
  // postponed offer.
  EXPECT_EQ(server().calls("mobile.ignoreVersion").size(), 1u);
}

TEST_F(TabBarTest, NoPromptWithoutAnUpdateOffer) {
  os::UserDefaults::standard().setObject_forKey(os::Dictionary{{"state", true}, {"needUpdate", false}},
                                                PXAppDelegate::kVersionAndBootImageKey);
  auto tabs = launchMain();
  // A stored answer alone is not enough for a prompt; with "needUpdate" false the launch shows no
  // alert.
  EXPECT_TRUE(tabs->shownAlerts().empty());
}
