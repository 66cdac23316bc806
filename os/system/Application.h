#pragma once
// os::Application — the application object: its lifecycle (launch, active,
// background, termination), the delegate that answers it, and the services the
// phone platform gives an application: remote-notification registration and its
// device token, the icon badge, local notifications, background tasks, the status
// bar, home-screen shortcut items and opening URLs elsewhere.
//
// There is one application per process (shared()). Application::main() is the
// entry point of an executable: it makes the delegate by class name, launches and
// runs the main run loop until stop. Tests drive the same object by hand: launch()
// and the platform-event entry points (enterBackground(), receiveRemoteNotification(),
// openURLFromOutside(), ...) call the delegate exactly as the platform would. All of
// it belongs to the main thread.
//
// Lifecycle changes are also posted on the default NotificationCenter under the
// k...Notification names below (object: nil).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/core/Value.h"
#include "os/runloop/RunLoop.h"

namespace os {

class Application;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// Notification types of the user-notification settings (the platform's bits).
enum UserNotificationType : unsigned {
  UserNotificationTypeNone = 0,
  UserNotificationTypeBadge = 1 << 0,
  UserNotificationTypeSound = 1 << 1,
  UserNotificationTypeAlert = 1 << 2,
};

// A home-screen shortcut item.
struct ShortcutItem {
  std::string type;
  std::string localizedTitle;
  std::string localizedSubtitle;
  std::string iconTemplateImageName;  // a template image of the bundle; "" for none
  Dictionary userInfo;
};

// Keys of the launch-options dictionary.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

// What the application tells its delegate. Every operation has a default that does
// nothing (the platform's optional protocol operations).
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  virtual bool application_didFinishLaunchingWithOptions(Application& app, const Dictionary& launchOptions) {
    return true;
  }
  virtual void applicationDidBecomeActive(Application& app) {}
  virtual void applicationWillResignActive(Application& app) {}
  virtual void applicationDidEnterBackground(Application& app) {}
  virtual void applicationWillEnterForeground(Application& app) {}
  virtual void applicationWillTerminate(Application& app) {}
  virtual void applicationDidReceiveMemoryWarning(Application& app) {}

  virtual void application_didReceiveLocalNotification(Application& app, const Dictionary& notification) {}
  virtual void application_didRegisterUserNotificationSettings(Application& app, unsigned types) {}
  virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(Application& app, const Bytes& token) {}
  virtual void application_didFailToRegisterForRemoteNotificationsWithError(Application& app, const Error& error) {}
  virtual void application_didReceiveRemoteNotification(Application& app, const Dictionary& payload) {}

  // A URL that came back to the application (the older and the newer form). The
  // application calls the newer form when the delegate answers it (see
  // respondsToOpenURLWithSource), else the older one.
  virtual bool application_handleOpenURL(Application& app, const std::string& url) { return false; }
  virtual bool application_openURL_sourceApplication_annotation(Application& app, const std::string& url,
                                                                const std::string& sourceApplication,
                                                                const Value& annotation) {
    return application_handleOpenURL(app, url);
  }
  virtual bool respondsToOpenURLWithSource() const { return true; }

  virtual void application_performActionForShortcutItem_completionHandler(Application& app, const ShortcutItem& item,
                                                                          std::function<void(bool)> completion) {}
};

class Application {
 public:
  static constexpr const char* kDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
  static constexpr const char* kDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
  static constexpr const char* kWillResignActiveNotification = "ApplicationWillResignActiveNotification";
  static constexpr const char* kDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
  static constexpr const char* kWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
  static constexpr const char* kWillTerminateNotification = "ApplicationWillTerminateNotification";
  static constexpr const char* kDidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarningNotification";

  // The background time granted on entering the background, in seconds.
  static constexpr double kBackgroundTimeAllowed = 180;
  // No background task (what beginBackgroundTask answers when it grants none).
  static constexpr std::uint64_t kInvalidBackgroundTask = 0;

  static Application& shared();

  // ---- the entry point ----
  // Makes the delegate by class name (a registered os::Object class that is also an
  // ApplicationDelegate), launches with the options and runs the main run loop on
  // the real clock until stop() (or SIGINT / SIGTERM), then terminates. Returns the
  // process's exit status: 0, or 1 when the delegate class cannot be made.
  static int main(int argc, char** argv, const std::string& delegateClassName, const Dictionary& launchOptions = {});
  // Ends Application::main's loop (from the main thread or any other).
  void stop();

  // ---- the delegate and the lifecycle ----
  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  // The application keeps its delegate for the life of the process (or until set
  // again).
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  ApplicationState applicationState() const { return state_; }
  bool isLaunched() const { return launched_; }
  const Dictionary& launchOptions() const { return launchOptions_; }

  // Launch: didFinishLaunchingWithOptions, then active (didBecomeActive). Returns the
  // delegate's answer. A second launch does nothing and returns false.
  bool launch(const std::shared_ptr<ApplicationDelegate>& delegate, const Dictionary& launchOptions = {});

  // ---- platform events (the platform, the executable's signals, tests) ----
  void enterBackground();   // willResignActive, background, didEnterBackground
  void enterForeground();   // willEnterForeground, then active again (didBecomeActive)
  void resignActive();      // an interruption: willResignActive, inactive
  void becomeActive();      // didBecomeActive
  void receiveMemoryWarning();
  void terminate();         // willTerminate, once
  void receiveRemoteNotification(const Dictionary& payload);
  void receiveLocalNotification(const Dictionary& notification);
  // A URL handed to the application by another one. Returns the delegate's answer.
  bool openURLFromOutside(const std::string& url, const std::string& sourceApplication = "",
                          const Value& annotation = {});
  void performShortcutItem(const ShortcutItem& item);

  // ---- notifications ----
  void registerUserNotificationSettings(unsigned types);
  unsigned currentUserNotificationTypes() const { return userNotificationTypes_; }
  // Asks for the device token: on the next turn of the main run loop the delegate
  // gets the token, or a failure when this device has none (setRemoteNotificationToken).
  void registerForRemoteNotifications();
  // The older form, with the types asked for.
  void registerForRemoteNotificationTypes(unsigned types);
  bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }
  // The device's token from the push service (none: registration fails).
  void setRemoteNotificationToken(std::optional<Bytes> token) { remoteToken_ = std::move(token); }
  const std::optional<Bytes>& remoteNotificationToken() const { return remoteToken_; }

  std::int64_t applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(std::int64_t n) { badge_ = n; }
  void scheduleLocalNotification(const Dictionary& notification) { localNotifications_.push_back(notification); }
  const std::vector<Dictionary>& scheduledLocalNotifications() const { return localNotifications_; }
  void cancelAllLocalNotifications() { localNotifications_.clear(); }

  // ---- background tasks ----
  // A task granted until endBackgroundTask or until the background time runs out,
  // when its expiration handler (if any) runs and the task ends.
  std::uint64_t beginBackgroundTaskWithExpirationHandler(std::function<void()> expiration);
  void endBackgroundTask(std::uint64_t task);
  std::size_t backgroundTaskCount() const { return tasks_.size(); }

  // ---- status bar, shake, activity indicator ----
  bool isStatusBarHidden() const { return statusBarHidden_; }
  // animation: 0 none, 1 fade, 2 slide.
  void setStatusBarHidden_withAnimation(bool hidden, int animation) { statusBarHidden_ = hidden; }
  bool applicationSupportsShakeToEdit() const { return shakeToEdit_; }
  void setApplicationSupportsShakeToEdit(bool on) { shakeToEdit_ = on; }
  bool isNetworkActivityIndicatorVisible() const { return activityIndicator_; }
  void setNetworkActivityIndicatorVisible(bool v) { activityIndicator_ = v; }
  // True keeps the display from sleeping (a screen playing video sets it).
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

  // ---- shortcut items ----
  const std::vector<ShortcutItem>& shortcutItems() const { return shortcutItems_; }
  void setShortcutItems(std::vector<ShortcutItem> items) { shortcutItems_ = std::move(items); }

  // ---- opening URLs elsewhere ----
  // Hands the URL to the system (recorded here; a handler may be installed to act on
  // it). True when a handler took it or none is installed.
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  void setOpenURLHandler(std::function<bool(const std::string&)> handler) { openURLHandler_ = std::move(handler); }

  // ---- the platform's version ----
  // The level of phone-platform services this layer offers ("10.0": shortcut items,
  // user-notification settings); the application tests it where the phone platform's
  // version was tested. The one setting os::Device::systemVersion: the version the
  // API client reports is always the version tested here.
  std::string platformVersion() const;
  double platformVersionNumber() const;
  void setPlatformVersion(const std::string& v);

  // Back to a fresh, unlaunched application (between tests). The delegate is
  // released.
  void resetForTesting();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  Application() = default;
  void post(const char* name);
  void expireBackgroundTasks();

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  bool launched_ = false;
  bool terminated_ = false;
  Dictionary launchOptions_;
  unsigned userNotificationTypes_ = 0;
  bool registeredForRemote_ = false;
  std::optional<Bytes> remoteToken_;
  std::int64_t badge_ = 0;
  std::vector<Dictionary> localNotifications_;
  std::map<std::uint64_t, std::function<void()>> tasks_;
  std::uint64_t nextTask_ = 1;
  TimerRef backgroundTimer_;
  bool statusBarHidden_ = false;
  bool shakeToEdit_ = true;
  bool activityIndicator_ = false;
  bool idleTimerDisabled_ = false;
  std::vector<ShortcutItem> shortcutItems_;
  std::vector<std::string> openedURLs_;
  std::function<bool(const std::string&)> openURLHandler_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace os
