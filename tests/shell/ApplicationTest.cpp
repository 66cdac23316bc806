// The application object: the order of the lifecycle calls, background time,
// notification registration and URL entry points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "tests/support/os/MainLoop.h"

namespace {

// Each callback appends one short string to `calls`, with its argument worked into the text, so
// comparing a single vector checks which callbacks ran, with what, and in what order.
class Recorder : public os::ApplicationDelegate {
 public:
  std::vector<std::string> calls;
  // Returned by `respondsToOpenURLWithSource()`; a test sets it to false to send a URL down the
  // older entry.
  bool answerWithSource = true;
  bool application_didFinishLaunchingWithOptions(os::Application&, const os::Dictionary& options) override {
    // Only the option under "k" is recorded: launching with {"k", "v"} gives "launch:v".
    calls.push_back("launch:" + options.get("k").description());
    return true;
  }
  void applicationDidBecomeActive(os::Application&) override { calls.push_back("active"); }
  void applicationWillResignActive(os::Application&) override { calls.push_back("resign"); }
  void applicationDidEnterBackground(os::Application&) override { calls.push_back("background"); }
  void applicationWillEnterForeground(os::Application&) override { calls.push_back("foreground"); }
  void applicationWillTerminate(os::Application&) override { calls.push_back("terminate"); }
  void applicationDidReceiveMemoryWarning(os::Application&) override { calls.push_back("memory"); }
  void application_didRegisterUserNotificationSettings(os::Application&, unsigned types) override {
    calls.push_back("settings:" + std::to_string(types));
  }
  void application_didRegisterForRemoteNotificationsWithDeviceToken(os::Application&, const os::Bytes& t) override {
    // Records the token's length, not its bytes, so a 32-byte token reads "token:32".
    calls.push_back("token:" + std::to_string(t.size()));
  }
  void application_didFailToRegisterForRemoteNotificationsWithError(os::Application&, const os::Error&) override {
    calls.push_back("token failed");
  }
  bool application_handleOpenURL(os::Application&, const std::string& url) override {
    calls.push_back("old:" + url);
    // The two URL entries return opposite values, so the caller's result also shows which of them
    // answered.
    return false;
  }
  bool application_openURL_sourceApplication_annotation(os::Application&, const std::string& url,
                                                        const std::string& source, const os::Value&) override {
    calls.push_back("new:" + url + "<" + source);
    return true;
  }
  bool respondsToOpenURLWithSource() const override { return answerWithSource; }
};

// The application object is shared by the whole process, so it is reset on both sides of each test
// to keep one test's state out of the next. The destructor's body runs before the members are
// destroyed, so `loop` and `delegate` still exist during the second reset.
class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() { os::Application::shared().resetForTesting(); }
  ~ApplicationTest() override { os::Application::shared().resetForTesting(); }
  px::test::MainLoop loop;
  os::Application& app = os::Application::shared();
  std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(ApplicationTest, LifecycleCallsComeInThePlatformsOrder) {
  int posted = 0;
  // The block holds a reference to the local `posted`, so the observer has to be removed before
  // the test returns.
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      os::Application::kDidEnterBackgroundNotification, [&](const os::Notification&) { ++posted; });
  EXPECT_TRUE(app.launch(delegate, os::Dictionary{{"k", "v"}}));
  EXPECT_FALSE(app.launch(delegate));  // once
  app.enterBackground();
  app.enterBackground();  // already there
  app.enterForeground();
  app.receiveMemoryWarning();
  app.terminate();
  app.terminate();
  app.enterForeground();  // nothing after termination
  // Launching yields two entries, "launch:v" and "active"; going to the background yields "resign"
  // then "background", and coming back "foreground" then "active". The repeated calls add nothing.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch:v", "active", "resign", "background", "foreground",
                                                         "active", "memory", "terminate"}));
  EXPECT_EQ(posted, 1);
  os::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ApplicationTest, BackgroundTasksExpireWhenTheGrantedTimeRunsOut) {
  app.launch(delegate);
  int expired = 0;
  app.enterBackground();
  auto kept = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
  // Adds 100 rather than 1, so an expiry of the ended task could not be mistaken for that of the
  // kept one.
  auto ended = app.beginBackgroundTaskWithExpirationHandler([&] { expired += 100; });
  app.endBackgroundTask(ended);
  EXPECT_NE(kept, os::Application::kInvalidBackgroundTask);
  // Stops 1 short of the limit, where nothing may have expired; the next advance of 2 ends 1 past
  // it.
  loop.advance(os::Application::kBackgroundTimeAllowed - 1);
  EXPECT_EQ(expired, 0);
  loop.advance(2);
  EXPECT_EQ(expired, 1);
  // A task leaves the count by expiring as well as by being ended.
  EXPECT_EQ(app.backgroundTaskCount(), 0u);

  // Coming back in time keeps the task.
  app.enterForeground();
  app.enterBackground();
  app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
  loop.advance(10);
  app.enterForeground();
  // A full allowance passes in the foreground without an expiry: `expired` still holds the 1 from
  // the first half, and the task stays counted because nothing ended it.
  loop.advance(os::Application::kBackgroundTimeAllowed);
  EXPECT_EQ(expired, 1);
  EXPECT_EQ(app.backgroundTaskCount(), 1u);
}

TEST_F(ApplicationTest, NotificationRegistrationAnswersOnALaterTurn) {
  app.launch(delegate);
  delegate->calls.clear();
  app.registerUserNotificationSettings(7);
  app.registerForRemoteNotifications();
  // Nothing is recorded until the loop runs, so a caller can't rely on an answer when the
  // registering call returns.
  EXPECT_TRUE(delegate->calls.empty());
  loop.runUntilIdle();
  // No token has been set yet, so the remote registration takes the failure callback.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"settings:7", "token failed"}));
  EXPECT_FALSE(app.isRegisteredForRemoteNotifications());

  app.setRemoteNotificationToken(os::Bytes(32, 0xab));
  app.registerForRemoteNotifications();
  loop.runUntilIdle();
  // The earlier entries are still in `calls`, so only the last one is compared.
  EXPECT_EQ(delegate->calls.back(), "token:32");
  EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
}

TEST_F(ApplicationTest, URLsFromOutsideUseTheNewerEntryWhenTheDelegateHasIt) {
  app.launch(delegate);
  // Drops the launch entries, leaving only URL calls for the comparison below.
  delegate->calls.clear();
  EXPECT_TRUE(app.openURLFromOutside("x://a", "src"));
  delegate->answerWithSource = false;
  EXPECT_FALSE(app.openURLFromOutside("x://b", "src"));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"new:x://a<src", "old:x://b"}));

  // With no handler set, opening succeeds.
  EXPECT_TRUE(app.openURL("https://example.invalid/"));
  app.setOpenURLHandler([](const std::string&) { return false; });
  EXPECT_FALSE(app.openURL("https://example.invalid/2"));
  // The refused URL is listed too, while the two that came from outside are not: 2 entries, not 4.
  EXPECT_EQ(app.openedURLs().size(), 2u);
}
