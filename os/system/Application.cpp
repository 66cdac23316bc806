/*
 * Runs the application's life: creates the delegate by class name, launches it, turns the main run
 * loop until a stop is asked for, then terminates. Each life-cycle step checks the launched,
 * terminated and state flags, then calls the delegate before posting the matching notification.
 * Answers to notification registrations are posted to the main loop, so they reach the delegate
 * after the asking call has returned. Background tasks are kept by number and expire together on
 * one timer, which starts on entering the background and is cancelled on return.
 */
#include "os/system/Application.h"

#include <csignal>
#include <cstdlib>

#include "os/core/Object.h"
#include "os/system/Device.h"
#include "os/system/NotificationCenter.h"

namespace os {

namespace {
// Written by the signal handler and read by the poll in main, hence volatile sig_atomic_t.
volatile std::sig_atomic_t gSignalled = 0;
void onSignal(int) { gSignalled = 1; }
}  // namespace

Application& Application::shared() {
  static Application* app = new Application();  // lives as long as the process
  return *app;
}

// Returns 1 when the name gives no class or the object is not an ApplicationDelegate, before any
// signal handler is installed; otherwise 0 after an orderly end. The result of launch does not
// change the exit code.
int Application::main(int argc, char** argv, const std::string& delegateClassName, const Dictionary& launchOptions) {
  (void)argc;
  (void)argv;
  RunLoop& loop = RunLoop::main();
  loop.attachToCurrentThread();
  const ClassInfo* info = ClassInfo::named(delegateClassName);
  std::shared_ptr<ApplicationDelegate> delegate;
  ObjectRef object = info ? info->create() : nullptr;
  if (object) delegate = std::dynamic_pointer_cast<ApplicationDelegate>(object);
  if (!delegate) return 1;

  Application& app = shared();
  // Cleared before launch, not after, so a stop() made while the delegate is launching still
  // counts.
  app.stopRequested_ = false;
  gSignalled = 0;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // A signal handler may not touch the loop; a light poll turns the flag into stop().
  TimerRef signalPoll = loop.scheduleTimer(0.1, true, [&app](Timer&) {
    if (gSignalled) app.stop();
  }, RunLoopMode::Common);

  app.launch(delegate, launchOptions);
  // A delegate that called stop() during launch skips the loop and goes straight to terminate().
  if (!app.stopRequested_) loop.run();
  signalPoll->invalidate();
  app.terminate();
  // The delegate and everything it holds (screens, players, the push engine with
  // its threads) go now, while the process is whole, not among the static objects
  // being destroyed after main returns.
  app.setDelegate(nullptr);
  delegate.reset();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return 0;
}

void Application::stop() {
  stopRequested_ = true;
  RunLoop::main().stop();
}

void Application::post(const char* name) { NotificationCenter::defaultCenter().postNotificationName(name); }

// Works once until a reset: a second call returns false and changes nothing. The delegate's false
// is passed back to the caller, but the application still becomes active.
bool Application::launch(const std::shared_ptr<ApplicationDelegate>& delegate, const Dictionary& launchOptions) {
  if (launched_) return false;
  // Set before the delegate is called, so a nested launch from inside it is refused.
  launched_ = true;
  delegate_ = delegate;
  launchOptions_ = launchOptions;
  state_ = ApplicationState::Inactive;
  bool ok = delegate_ ? delegate_->application_didFinishLaunchingWithOptions(*this, launchOptions_) : true;
  post(kDidFinishLaunchingNotification);
  becomeActive();
  return ok;
}

void Application::becomeActive() {
  if (terminated_) return;
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->applicationDidBecomeActive(*this);
  post(kDidBecomeActiveNotification);
}

void Application::resignActive() {
  if (terminated_ || state_ != ApplicationState::Active) return;
  if (delegate_) delegate_->applicationWillResignActive(*this);
  post(kWillResignActiveNotification);
  // The state changes last: the delegate and the observers still see Active while being told.
  state_ = ApplicationState::Inactive;
}

// From Active the state passes through Inactive: the delegate hears applicationWillResignActive,
// then applicationDidEnterBackground. From Inactive, resignActive does nothing and only the second
// call is made.
void Application::enterBackground() {
  if (terminated_ || state_ == ApplicationState::Background) return;
  resignActive();
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->applicationDidEnterBackground(*this);
  post(kDidEnterBackgroundNotification);
  // The time granted to background tasks starts now.
  if (backgroundTimer_) backgroundTimer_->invalidate();
  backgroundTimer_ = RunLoop::main().after(kBackgroundTimeAllowed, [this] { expireBackgroundTasks(); },
                                           RunLoopMode::Common);
}

void Application::enterForeground() {
  if (terminated_ || state_ != ApplicationState::Background) return;
  // Without this the tasks would expire in the foreground. Those not yet ended stay in tasks_.
  if (backgroundTimer_) backgroundTimer_->invalidate();
  backgroundTimer_.reset();
  if (delegate_) delegate_->applicationWillEnterForeground(*this);
  post(kWillEnterForegroundNotification);
  state_ = ApplicationState::Inactive;
  becomeActive();
}

void Application::receiveMemoryWarning() {
  if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
  post(kDidReceiveMemoryWarningNotification);
}

void Application::terminate() {
  if (terminated_ || !launched_) return;
  // Set first, so life-cycle calls made by the delegate or observers from here on do nothing.
  terminated_ = true;
  if (delegate_) delegate_->applicationWillTerminate(*this);
  post(kWillTerminateNotification);
}

void Application::receiveRemoteNotification(const Dictionary& payload) {
  if (delegate_) delegate_->application_didReceiveRemoteNotification(*this, payload);
}

void Application::receiveLocalNotification(const Dictionary& notification) {
  if (delegate_) delegate_->application_didReceiveLocalNotification(*this, notification);
}

bool Application::openURLFromOutside(const std::string& url, const std::string& sourceApplication,
                                     const Value& annotation) {
  if (!delegate_) return false;
  if (delegate_->respondsToOpenURLWithSource())
    return delegate_->application_openURL_sourceApplication_annotation(*this, url, sourceApplication, annotation);
  return delegate_->application_handleOpenURL(*this, url);
}

void Application::performShortcutItem(const ShortcutItem& item) {
  if (delegate_) delegate_->application_performActionForShortcutItem_completionHandler(*this, item, [](bool) {});
}

void Application::registerUserNotificationSettings(unsigned types) {
  userNotificationTypes_ = types;
  // The platform answers on a later turn, once the user has been asked.
  RunLoop::main().post([this, types] {
    if (delegate_) delegate_->application_didRegisterUserNotificationSettings(*this, types);
  });
}

void Application::registerForRemoteNotificationTypes(unsigned types) {
  userNotificationTypes_ = types;
  registerForRemoteNotifications();
}

void Application::registerForRemoteNotifications() {
  RunLoop::main().post([this] {
    // The token is read when this turn runs, so one set after the call but before the turn still
    // counts.
    if (remoteToken_) {
      registeredForRemote_ = true;
      if (delegate_) delegate_->application_didRegisterForRemoteNotificationsWithDeviceToken(*this, *remoteToken_);
    } else if (delegate_) {
      delegate_->application_didFailToRegisterForRemoteNotificationsWithError(
          *this, Error("remote notifications are not available on this device", 3010));
    }
  });
}

std::uint64_t Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> expiration) {
  std::uint64_t id = nextTask_++;
  tasks_[id] = std::move(expiration);
  return id;
}

void Application::endBackgroundTask(std::uint64_t task) { tasks_.erase(task); }

void Application::expireBackgroundTasks() {
  backgroundTimer_.reset();
  // The handlers run from a local map, so one that ends its own task or begins another does not
  // disturb the iteration.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& [id, handler] : tasks)
    if (handler) handler();
}

bool Application::openURL(const std::string& url) {
  // Recorded before the handler is asked, so refused addresses are listed too.
  openedURLs_.push_back(url);
  return openURLHandler_ ? openURLHandler_(url) : true;
}

std::string Application::platformVersion() const { return Device::systemVersion(); }
double Application::platformVersionNumber() const { return Device::systemVersionNumber(); }
void Application::setPlatformVersion(const std::string& v) { Device::setSystemVersion(v); }

void Application::resetForTesting() {
  if (backgroundTimer_) backgroundTimer_->invalidate();
  backgroundTimer_.reset();
  delegate_.reset();
  state_ = ApplicationState::Inactive;
  // Both flags must go, or launch() would refuse to run again and the life-cycle calls would stay
  // blocked.
  launched_ = terminated_ = false;
  launchOptions_ = Dictionary();
  userNotificationTypes_ = 0;
  registeredForRemote_ = false;
  remoteToken_.reset();
  badge_ = 0;
  localNotifications_.clear();
  tasks_.clear();
  statusBarHidden_ = false;
  shakeToEdit_ = true;
  activityIndicator_ = false;
  idleTimerDisabled_ = false;
  shortcutItems_.clear();
  openedURLs_.clear();
  openURLHandler_ = nullptr;
  Device::resetSystemVersion();
  stopRequested_ = false;
}

}  // namespace os
