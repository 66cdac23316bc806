#pragma once
// PXAppDelegate — the application's delegate: it owns the main window, runs the
// launch sequence (services, the signed-in user, the boot picture, the choice between
// the main tab bar and the login screen), builds the two root modules, forwards the
// lifecycle to the broadcasting and watching screens, handles the device token,
// pushes and return URLs, shortcut items, sign-in with a WeChat, QQ or Weibo account,
// and resends purchase receipts whose delivery failed.
//
// It is the top floor (shell/), above every feature. The app core and the
// features reach it only as PXAppRoutes (app/PXAppRoutes.h: the root modules, the
// sign-in roads, the one road into a live room) and through the run-time state it
// holds for them, PXAppState (app/session/PXAppState.h: the audit switch, the device
// token, the current broadcasting or watching screen, a few navigation flags). As
// the program starts it gives the session the makers of the
// feature areas' managers and has each feature register its screens' makers with
// the routes; it builds its own screens through those makers too. Everything here runs on the main thread, except the
// crash-reporter set-up and the reading of receipt files (global queue).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "os/core/Object.h"
#include "os/services/WeChatClient.h"
#include "os/system/Application.h"
#include "os/ui/Responder.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

class PXTabBarController;

class PXAppDelegate : public os::ui::Responder,
                      public os::ApplicationDelegate,
                      public os::services::WXApiDelegate,
                      public PXAppRoutes,
                      public PXAppState::Holder {
  OS_CLASS(PXAppDelegate, os::ui::Responder)
 public:
  // User-defaults keys.
  static constexpr const char* kFirstLaunchedKey = "FirstLaunchedKey";
  static constexpr const char* kDeviceTokenKey = "Pexora_DeviceTokenKey";
  static constexpr const char* kAppVersionKey = "PexoraApp_Version_Key";
  static constexpr const char* kRoomWelcomeTextKey = "TextConfingLiveSysMessageKey";
  static constexpr const char* kVersionAndBootImageKey = "VersionAndBootImageKey";

  // The application's delegate (null before one is set).
  static std::shared_ptr<PXAppDelegate> sharedAppDelegate();

  // Creates the main window (the main screen's bounds, white, key and visible) and
  // reads the first-launch flag.
  PXAppDelegate();
  // Takes out what its launch put in place for the whole process (the window toasts
  // go to, the banned-word list, the picture fetcher, the certificate rule, the end
  // of the responder chain), so the process goes on as the launch found it.
  ~PXAppDelegate() override;

  std::shared_ptr<os::ui::Window> window;
  os::Array yellowStrArr;
  std::function<void()> bingCallback;
  bool firstLaunch = false;
  std::weak_ptr<os::ui::ViewController> indexViewController;
  std::weak_ptr<PXTabBarController> tabViewController;

  // ---- root modules ----
  void createMainModule() override;
  void createLoginRegisterModule() override;
  // Signs in with a WeChat, QQ or Weibo account ("number", "numberToken", "srcType",
  // "unionId"); the caller has set the login type.
  void venderLoginWithInfo(os::Dictionary info) override;
  void createShortcutItemsWithIcons() {}

  // ---- launch steps (in the order the launch runs them) ----
  void creatUIApplication3DItems();
  void configCrashReporter();
  void appPrepare();
  void needHideRequest();
  void localBootImage();
  void readYellowTxt();
  void updateGuideView();
  void checkLoginValid();
  void versionCheckAndBootImageRequest();
  // The stored version reply keeps its boot picture only while the picture shows: one
  // that failed to load or decode is not offered at later launches.
  static void forgetStoredBootPicture();
  void sendFailedIapFiles();
  void sendAppStoreRequestBuyPlist(const std::string& path);

  // The broadcasting and the watching screen while one is up.
  std::shared_ptr<PXBroadcastScreen> broadcastScreen() const {
    return appState->currentLiveController.lock();
  }
  std::shared_ptr<PXWatchScreen> watchScreen() const {
    return appState->currentWatchController.lock();
  }

  // ---- the other routes of PXAppRoutes ----
  std::int64_t unreadMessageCount() override;

  // ---- os::ApplicationDelegate ----
  bool application_didFinishLaunchingWithOptions(os::Application& app, const os::Dictionary& launchOptions) override;
  void applicationDidEnterBackground(os::Application& app) override;
  void applicationWillEnterForeground(os::Application& app) override;
  void applicationDidBecomeActive(os::Application& app) override;
  void applicationWillTerminate(os::Application& app) override;
  void applicationDidReceiveMemoryWarning(os::Application& app) override;
  void application_didReceiveLocalNotification(os::Application& app, const os::Dictionary& notification) override;
  void application_didRegisterUserNotificationSettings(os::Application& app, unsigned types) override;
  void application_didFailToRegisterForRemoteNotificationsWithError(os::Application& app,
                                                                   const os::Error& error) override {}
  void application_performActionForShortcutItem_completionHandler(os::Application& app, const os::ShortcutItem& item,
                                                                  std::function<void(bool)> completion) override;
  // Push and return URLs (PXAppDelegate+Push.cpp).
  void application_didRegisterForRemoteNotificationsWithDeviceToken(os::Application& app,
                                                                    const os::Bytes& token) override;
  void application_didReceiveRemoteNotification(os::Application& app, const os::Dictionary& payload) override;
  bool application_handleOpenURL(os::Application& app, const std::string& url) override;
  bool application_openURL_sourceApplication_annotation(os::Application& app, const std::string& url,
                                                        const std::string& sourceApplication,
                                                        const os::Value& annotation) override;

  // The receiver of the QQ share and Weibo answers: the share manager installs a
  // reader of its shared instance here; without one those answers have no receiver.
  static inline std::function<os::ObjectRef()> shareManagerProvider;
  os::ObjectRef shareManagerReceiver() const { return shareManagerProvider ? shareManagerProvider() : nullptr; }

  // ===== WeChat answers, sign-in code exchange and binding =====
  // (PXAppDelegate+Share.cpp)
  //
  // The WeChat client's answer callback: a share answer logs the pending share; a
  // sign-in or binding answer is taken only when its state is one the share manager
  // sent (PXShareManager::weiXinAuthorizeWithState) and goes on to the code exchange.
  void onResp(const os::services::WXBaseResp& resp) override;
  // Exchanges a sign-in code at the WeChat OAuth service (global queue, then the
  // main queue) and signs in with the account (venderLoginWithInfo).
  void getWeiXinTokenByCode(const std::string& code);
  // Binds a WeChat account to the signed-in user; `callback` runs as soon as WeChat's
  // answer starts the code exchange ("请先安装微信" and no callback without WeChat).
  void bindingWeixin(std::function<void()> callback) override;
  void getWeiXinOpenId(const std::string& code);
  // Sends "score.boundWechat" and shows its answer on the key window.
  void uploadOpenId_unionId(const os::Value& openId, const os::Value& unionId);
  // ===== end of WeChat answers, sign-in code exchange and binding =====

  // ---- responder ----
  // The window's chain ends here.
  os::ui::ResponderRef nextResponder() const override { return nullptr; }

  // The message shown on the window by the launch and sign-in replies (for the
  // launch's own checks; screens read the HUD itself).
  const std::string& lastWindowMessage() const { return lastWindowMessage_; }

 private:
  void showAutoHideMessageOnWindow(const std::string& text);
  void showManualHideMessageOnWindow(const std::string& text);
  void hideWindowHUD();
  void storeSignedInUser(const os::Dictionary& reply, const std::string& loginKey);
  std::weak_ptr<PXAppDelegate> weakSelf();

  std::string lastWindowMessage_;
  // What the launch found, to be put back as the delegate goes.
  bool installedImageFetcher_ = false;
  bool allowedInvalidCertificatesBefore_ = false;
};
