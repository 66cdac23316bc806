#include "shell/PXAppDelegate.h"

#include <errno.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/runloop/Bind.h"
#include "shell/PXBootImageController.h"
#include "app/net/APIServer.h"
#include "app/net/Api.h"
#include "app/net/PXHttpRequest.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "shell/PXTabBarController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "app/utils/PXExtensions.h"
#include "framework/net/CoreNetwork.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/core/Log.h"
#include "os/core/PropertyList.h"
#include "os/gfx/Resources.h"
#include "os/runloop/Queue.h"
#include "os/services/CrashReporter.h"
#include "os/services/PushClient.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/WeChatClient.h"
#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"
#include "app/navigation/PXNavigationController.h"
#include "os/net/URLSession.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"
#include "messaging/public/DatabaseManager.h"
#include "os/services/PushInstallation.h"
#include "room/public/PXLiveManager.h"
#include "app/net/PXRGBTool.h"
#include "accounts/public/AccountsRoutes.h"
#include "broadcast/public/BroadcastRoutes.h"
#include "elves/public/ElvesRoutes.h"
#include "feeds/public/FeedsRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "me/public/MeRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"
#include "shell/JoinRoutes.h"
#include "app/session/PXBroadcastScreen.h"
#include "app/session/PXWatchScreen.h"

OS_REGISTER(PXAppDelegate) {}

// The session makes the feature areas' managers through makers, and one area opens
// another's screens through the roads each declares; the shell, which knows every
// feature, gives both as the program starts.
[[maybe_unused]] static const bool kFeatureManagersProvided = [] {
  BaseUserSession::provide<DatabaseManager>();
  BaseUserSession::provide<PXXMPPManager>();
  BaseUserSession::provide<PXLiveManager>();
  BaseUserSession::provide<PXRGBTool>();
  registerAccountsRoutes();
  registerBroadcastRoutes();
  registerElvesRoutes();
  registerFeedsRoutes();
  registerGiftsRoutes();
  registerMeRoutes();
  registerMessagingRoutes();
  registerRoomRoutes();
  joinRoutes();
  return true;
}();

// The keys of the outside services were constants of the build; they are settings
// here, with those constants' form as defaults.
static PXConfigDefault kPushAppIdDefault("push.applicationId", "Px7Qm2Lr9Tb4Wc6Yd8Fh3Jk5-aB3dE5fG");
static PXConfigDefault kPushClientKeyDefault("push.clientKey", "Nq4Rt8Vw2Xy6Zb3Cd7Gf9Hj5");
static PXConfigDefault kCrashAppIdDefault("crash.appId", "900012345");
static PXConfigDefault kCrashChannelDefault("crash.channel", "Pexora");
static PXConfigDefault kWeChatLoginAppIdDefault("wechat.loginAppId", "wx3f5a7c9e1b2d4f60");
static PXConfigDefault kWeChatBindAppIdDefault("wechat.bindAppId", "wx8e6c4a2f0d1b3e57");
static PXConfigDefault kQQAppIdDefault("qq.appId", "1105123456");
static PXConfigDefault kWeiboAppKeyDefault("weibo.appKey", "2045123456");
// The largest version-check reply kept in the user defaults, which every launch
// reads whole.
static PXConfigDefault kMaxStoredVersionReplyDefault("app.maxStoredVersionReplyBytes", "131072");

namespace {

// The parameters of a command built from value-key pairs: an absent value ends the
// list, so that key and every later one are not sent.
os::Dictionary pairsUntilAbsent(std::initializer_list<std::pair<os::Value, const char*>> pairs) {
  os::Dictionary d;
  for (auto& [value, key] : pairs) {
    if (value.isNil()) break;
    d.set(key, value);
  }
  return d;
}

// A screen inside a navigation controller, as every modal and tab root is shown.
std::shared_ptr<os::ui::NavigationController> navigationWith(const os::ui::ViewControllerRef& root) {
  return os::ui::NavigationController::make<PXNavigationController>(root);
}

// A tab: the screen inside a navigation controller carrying the tab item (images
// drawn untinted, title colours for the normal and the selected state).
std::shared_ptr<os::ui::NavigationController> navigationWithTab(const os::ui::ViewControllerRef& root,
                                                               const std::string& title, const std::string& image,
                                                               const std::string& selectedImage,
                                                               os::ui::Color normal, os::ui::Color selected) {
  auto nav = navigationWith(root);
  auto item = std::make_shared<os::ui::TabBarItem>(title, os::gfx::Image::named(image),
                                                   os::gfx::Image::named(selectedImage));
  os::ui::TextAttributes normalAttributes;
  normalAttributes.foregroundColor = normal;
  os::ui::TextAttributes selectedAttributes;
  selectedAttributes.foregroundColor = selected;
  item->setTitleTextAttributes_forState(normalAttributes, os::ui::ControlStateNormalBits);
  item->setTitleTextAttributes_forState(selectedAttributes, os::ui::ControlStateSelectedBits);
  nav->setTabBarItem(item);
  return nav;
}

bool hasSuffix(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Creation

std::shared_ptr<PXAppDelegate> PXAppDelegate::sharedAppDelegate() {
  return std::dynamic_pointer_cast<PXAppDelegate>(os::Application::shared().delegate());
}

PXAppDelegate::PXAppDelegate() {
  window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
  window->setBackgroundColor(os::ui::Color::white());
  window->makeKeyAndVisible();
  firstLaunch = !os::UserDefaults::standard().boolForKey(kFirstLaunchedKey);
}

namespace {
// The delegate whose launch put the process-wide hooks in place: only it takes them
// out (an older delegate going after a newer one launched leaves the newer's alone).
const PXAppDelegate* g_launchedDelegate = nullptr;
}  // namespace

PXAppDelegate::~PXAppDelegate() {
  if (g_launchedDelegate != this) return;
  g_launchedDelegate = nullptr;
  // Each of these reads this delegate (weakly): left behind, toasts would go to no
  // window and the banned words would mask nothing.
  PXAppUtils::setAppWindowProvider(nullptr);
  PXAppUtils::setYellowStrArrProvider(nullptr);
  os::ui::Window::setApplicationResponder({});
  if (installedImageFetcher_) os::ui::ImageLoader::shared().setFetcher(nullptr);
  CoreNetwork::setAllowInvalidCertificates(allowedInvalidCertificatesBefore_);
}

std::weak_ptr<PXAppDelegate> PXAppDelegate::weakSelf() {
  return std::static_pointer_cast<PXAppDelegate>(shared_from_this());
}

// ---------------------------------------------------------------------------------
// Launch

bool PXAppDelegate::application_didFinishLaunchingWithOptions(os::Application& app,
                                                              const os::Dictionary& launchOptions) {
  g_launchedDelegate = this;
  os::ui::Window::setApplicationResponder(std::static_pointer_cast<os::ui::Responder>(shared_from_this()));
  std::weak_ptr<PXAppDelegate> weak = weakSelf();
  // Messages "on the window" go to this window; every button's title takes the
  // light font.
  PXAppUtils::setAppWindowProvider([weak]() -> std::shared_ptr<os::ui::View> {
    auto self = weak.lock();
    return self ? self->window : nullptr;
  });
  UIButtonPXFont::install();
  // The framework's own transfers verify TLS unless the settings opt out, as the
  // API client does.
  allowedInvalidCertificatesBefore_ = CoreNetwork::allowInvalidCertificates();
  CoreNetwork::setAllowInvalidCertificates(PXConfig::shared().get("net.allowInvalidCertificates") == "1");
  // The banned-word masking reads the list from here on every call.
  PXAppUtils::setYellowStrArrProvider([weak] {
    auto self = weak.lock();
    return self ? self->yellowStrArr : os::Array();
  });

  // 1. Shortcut items.
  if (app.platformVersionNumber() >= 9.0) creatUIApplication3DItems();
  // 2. The session container.
  BaseUserSession::newSession();
  // 3. Keyboard avoidance: no automatic toolbar above the keyboard (nothing to set
  //    here: the platform layer shows none).
  // 4. The push client.
  os::services::PushClient::setApplicationId_clientKey(PXConfig::shared().get("push.applicationId"),
                                                       PXConfig::shared().get("push.clientKey"));
  os::services::PushClient::trackAppOpenedWithLaunchOptions(launchOptions);
  os::services::PushClient::startRemoteNotificationRegistration();
  // 5. The device identifier.
  PXAppUtils::saveUUIDToKeyChain();
  // 6. The crash reporter, on the global queue. It needs the signed-in user's id,
  //    which step 7 restores on this thread; reading it there while the restore runs
  //    would race. So the id is read here on the main thread on the first turn after
  //    the launch (the restored user is in place then), and the set-up itself goes to
  //    the global queue with that id.
  os::RunLoop::main().post(os::bindWeak(weak, [](PXAppDelegate&) {
    std::string uid = PXUserInfoManager::currentUid();
    os::dispatchAsync(os::globalQueue(), [uid] {
      os::services::CrashReporterConfig config;
      config.reportLogLevel = 2;
      config.blockMonitorEnabled = true;
      config.blockMonitorTimeout = 1.5;
      config.channel = PXConfig::shared().get("crash.channel");
      config.appId = PXConfig::shared().get("crash.appId");
      config.tag = 16089;
      config.userIdentifier = "UID: " + uid;
      config.userValues["App"] = program_invocation_short_name;
      config.userValues["User_uid"] = uid;
      config.userValues["app_env"] = "iOS_线上";
      os::services::CrashReporter::startWithConfig(config);
    });
  }));
  // Pictures by address (the boot picture, heads) come through the URL session
  // unless another fetcher was installed.
  if (!os::ui::ImageLoader::shared().hasFetcher()) {
    installedImageFetcher_ = true;
    os::ui::ImageLoader::shared().setFetcher([](const std::string& url, std::function<void(os::Bytes)> done) {
      auto task = os::net::Session::shared().dataTask(
          os::net::URLRequest(url), [done](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                                           const os::ErrorRef& error) {
            bool ok = !error && (!response || response->statusCode == 200);
            done(ok ? data : os::Bytes());
          });
      task->resume();
    });
  }
  // 7. Services and the saved user.
  appPrepare();
  // 8. The boot picture, or the login check at once.
  localBootImage();
  // 9. Banned words.
  readYellowTxt();
  // 10. A launch from a push of type 55 opens its live once the home screen shows.
  os::Value push = launchOptions.get(os::kLaunchOptionsRemoteNotificationKey);
  if (push.isDictionary() && push.dict().get("type").toInt() == 55) appState->liveId = push.dict().get("lid").toInt();
  // 11. First launch.
  if (firstLaunch) {
    PXAppUtils::registerLogWithStep(1);
    os::UserDefaults::standard().setBool_forKey(true, kFirstLaunchedKey);
    os::UserDefaults::standard().synchronize();
  }
  // 12. Notifications.
  unsigned types = os::UserNotificationTypeBadge | os::UserNotificationTypeSound | os::UserNotificationTypeAlert;
  if (app.platformVersionNumber() >= 8.0)
    app.registerUserNotificationSettings(types);
  else
    app.registerForRemoteNotificationTypes(types);
  // 13. WeChat: the client also puts its answer handler in place.
  os::services::WeChatClient::registerApp(PXConfig::shared().get("wechat.loginAppId"));
  // 14. Unsent receipts.
  std::error_code ec;
  std::string folder = receiptFolderPath();
  if (std::filesystem::is_directory(folder, ec))
    sendFailedIapFiles();
  else
    std::filesystem::create_directories(folder, ec);
  // 15.
  app.setApplicationSupportsShakeToEdit(false);
  return true;
}

void PXAppDelegate::creatUIApplication3DItems() {
  os::ShortcutItem home{"3dtouch.moneyPage", "首页", "快速进入首页", "btn_index_normal", os::Dictionary{{"url", "money"}}};
  os::ShortcutItem live{"3dtouch.shopPage", "开播", "快速发起直播", "btn_camera_normal",
                        os::Dictionary{{"url", "gouWuche"}}};
  os::Application::shared().setShortcutItems({home, live});
}

void PXAppDelegate::appPrepare() {
  os::Application::shared().setStatusBarHidden_withAnimation(false, 1);
  appState->deviceToken = os::UserDefaults::standard().stringForKey(kDeviceTokenKey).value_or("");
  auto user = PXUserInfoManager::instance();
  user->readFromSandBox();
  user->roomWelcomeText = os::UserDefaults::standard().stringForKey(kRoomWelcomeTextKey).value_or("");
  needHideRequest();
}

void PXAppDelegate::needHideRequest() {
  appState->isiOSHide = true;
  api::post("mobile.isIosAudit", os::Value(), weakSelf(), [](const std::shared_ptr<PXAppDelegate>& self, const api::Reply& r) {
    if (r.ok()) self->appState->isiOSHide = r.dict.get("isIOSHide").toBool();
  });
}

void PXAppDelegate::localBootImage() {
  auto stored = os::UserDefaults::standard().dictionaryForKey(kVersionAndBootImageKey);
  if (stored && stored->get("hasBootimg").toBool()) {
    auto boot = std::make_shared<PXBootImageController>();
    boot->bootImageInfo = stored->get("bootimgInfo").dict();
    boot->callback = os::bindWeak(weakSelf(), &PXAppDelegate::updateGuideView);
    window->setRootViewController(boot);
    return;
  }
  updateGuideView();
}

void PXAppDelegate::readYellowTxt() {
  yellowStrArr = os::Array();
  auto path = os::gfx::resourcePath("PXYellowString.txt");
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text;
  for (char c : ss.str())
    if (c != ' ' && c != '\n' && c != '"') text += c;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    yellowStrArr.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void PXAppDelegate::updateGuideView() {
  auto& defaults = os::UserDefaults::standard();
  std::int64_t stored = defaults.integerForKey(kAppVersionKey);
  std::int64_t current = PXAppUtils::appVersion();
  if (stored > 100 && stored < 120) {
    std::string uid = PXUserInfoManager::currentUid();
    // The file goes with its write-ahead log and shared-memory files.
    if (!uid.empty()) DatabaseManager::removeDatabaseFilesForUid(uid);
  }
  if (stored < current) {
    defaults.setInteger_forKey(current, kAppVersionKey);
    defaults.synchronize();
  }
  checkLoginValid();
}

void PXAppDelegate::checkLoginValid() {
  auto user = PXUserInfoManager::instance();
  if (!user->loginKey.empty() && !user->uid().empty() && user->userLogined()) {
    createMainModule();
    os::Dictionary params = pairsUntilAbsent({{user->uid(), "uid"},
                                              {user->loginKey, "loginKey"},
                                              {appState->deviceToken.empty() ? os::Value() : os::Value(appState->deviceToken), "token"}});
    api::post("user.loginCheck", params, weakSelf(), [](const std::shared_ptr<PXAppDelegate>& self, const api::Reply& r) {
      if (r.ok()) {
        self->storeSignedInUser(r.dict, PXUserInfoManager::instance()->loginKey);
        return;
      }
      self->createLoginRegisterModule();
      // Only the server's own answer refuses the sign-in with its text; a body that
      // is no answer (not UTF-8, not JSON, no "state") is a failed check.
      self->showAutoHideMessageOnWindow(r.answered() ? r.msg : "登录失败，请重新登录");
    });
    return;
  }
  createLoginRegisterModule();
}

// Stores the user of a "user.loginCheck" or "user.login" reply.
void PXAppDelegate::storeSignedInUser(const os::Dictionary& reply, const std::string& loginKey) {
  auto user = PXUserInfoManager::instance();
  user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(reply.get("user"), reply.get("account"),
                                                                     reply.get("userValue"), loginKey,
                                                                     reply.get("number"), reply.get("giftTop"));
  user->writeToSandBox();
  os::Value r(reply);
  user->result = r.isDictionary() ? reply.get("showPet").dict().get("result").toInt() : 0;
  os::Value nick = reply.get("showPet").dict().get("petNick");
  user->petNick = nick.isString() ? nick.str() : std::string();
}

void PXAppDelegate::versionCheckAndBootImageRequest() {
  auto user = PXUserInfoManager::instance();
  std::string version = PXAppUtils::appVersionString();
  std::string digits;
  for (char c : version)
    if (c != '.') digits += c;
  os::Dictionary params = pairsUntilAbsent({{1, "type"},
                                            {user->uid(), "uid"},
                                            {static_cast<long long>(std::atoll(digits.c_str())), "versionCode"},
                                            {1, "osType"},
                                            {PXChannelManager::channelName(), "channel"}});
  api::post("mobile.checkVersion", params, weakSelf(), [](const std::shared_ptr<PXAppDelegate>& self, const api::Reply& r) {
        // Too large to keep: refused like a failed request, the stored reply stays.
        if (static_cast<long long>(r.bodyBytes) > PXConfig::shared().getInt("app.maxStoredVersionReplyBytes", 131072)) return;
        if (!r.ok()) return;
        const os::Dictionary& reply = r.dict;
        auto& defaults = os::UserDefaults::standard();
        os::Value welcome = reply.get("textConfig").dict().get("room_welcome");
        if (welcome.isString() && !welcome.str().empty()) {
          PXUserInfoManager::instance()->roomWelcomeText = welcome.str();
          defaults.setObject_forKey(welcome, kRoomWelcomeTextKey);
        }
        self->appState->isBeta = reply.get("isBeta").toBool();
        // A boot picture is stored for later launches only once it has loaded and
        // decoded here: the next launch shows it before anything is asked again.
        std::string picture = PXBootImageController::bootImageURLOf(reply.get("bootimgInfo").dict());
        if (!reply.get("hasBootimg").toBool() || picture.empty()) {
          defaults.setObject_forKey(reply, kVersionAndBootImageKey);
          defaults.synchronize();
          return;
        }
        os::ui::ImageLoader::shared().loadImageWithURL(picture, [reply](os::gfx::ImageRef image, os::ui::ImageCacheType) {
          os::Dictionary kept = reply.copy();
          if (!image) kept.set("hasBootimg", false);
          os::UserDefaults::standard().setObject_forKey(kept, kVersionAndBootImageKey);
          os::UserDefaults::standard().synchronize();
        });
      });
}

void PXAppDelegate::forgetStoredBootPicture() {
  auto& defaults = os::UserDefaults::standard();
  auto stored = defaults.dictionaryForKey(kVersionAndBootImageKey);
  if (!stored || !stored->get("hasBootimg").toBool()) return;
  os::Dictionary kept = stored->copy();
  kept.set("hasBootimg", false);
  defaults.setObject_forKey(kept, kVersionAndBootImageKey);
  defaults.synchronize();
}

// ---------------------------------------------------------------------------------
// Root modules

void PXAppDelegate::createMainModule() {
  versionCheckAndBootImageRequest();
  if (auto login = appState->modalLoginController.lock()) login->dismissViewControllerAnimated_completion(true);

  auto index = feeds::routes::home();
  indexViewController = index;
  auto normal = PXAppUtils::colorWithHexString("#cccccc");
  auto selected = os::ui::Color::rgb255(14, 170, 34);
  auto homeNav = navigationWithTab(index, "首页", "btn_index_normal", "btn_index_press", normal, selected);
  auto me = me::routes::me();
  auto meNav = navigationWithTab(me, "我", "btn_me_normal", "btn_me_press", normal, selected);

  auto tabs = std::make_shared<PXTabBarController>();
  tabViewController = tabs;
  tabs->indexController = index;
  tabs->setViewControllers({homeNav, meNav});
  window->setRootViewController(tabs);

  PXUserInfoManager::instance()->setUserLogined(true);
  auto xmpp = PXXMPPManager::instance();
  xmpp->connectServer();
  xmpp->setMessageManager(makeConversationList());
}

void PXAppDelegate::createLoginRegisterModule() {
  if (auto live = std::dynamic_pointer_cast<os::ui::ViewController>(appState->currentLiveController.lock()))
    if (live->navigationController() && live->navigationController()->presentingViewController())
      live->navigationController()->dismissViewControllerAnimated_completion(true);
  window->setRootViewController(accounts::routes::loginRegister());
}

std::int64_t PXAppDelegate::unreadMessageCount() {
  auto db = DatabaseManager::instance();
  return db ? db->queryUnreadMessageCount() : 0;
}

void PXAppDelegate::venderLoginWithInfo(os::Dictionary info) {
  if (appState->deviceToken.empty())
    info.remove("token");
  else
    info.set("token", appState->deviceToken);
  showManualHideMessageOnWindow("正在登录");
  api::post("user.login", info, weakSelf(), [info](const std::shared_ptr<PXAppDelegate>& self, const api::Reply& r) {
        self->hideWindowHUD();
        if (r.failed()) {
          self->showAutoHideMessageOnWindow(r.failureText());
          return;
        }
        const os::Dictionary& reply = r.dict;
        if (r.state) {
          self->storeSignedInUser(reply, reply.get("loginKey").plainText());
          os::Value recommend = reply.get("recommendUsers");
          // An empty list of recommended users goes on to the main module like no
          // list at all: otherwise the signed-in user would be left on the login
          // screen with nothing to tap.
          if (recommend.isArray() && !recommend.array().empty()) {
            auto focus = accounts::routes::focusManyPeople(recommend.array());
            if (auto root = std::dynamic_pointer_cast<os::ui::ViewController>(self->window->rootViewController()))
              root->presentViewController_animated_completion(navigationWith(focus), true);
          } else {
            self->createMainModule();
          }
        } else if (r.result.toInt() == 727) {
          auto nameSet = accounts::routes::venderNameSet(info);
          if (auto root = std::dynamic_pointer_cast<os::ui::ViewController>(self->window->rootViewController()))
            root->presentViewController_animated_completion(navigationWith(nameSet), true);
        } else {
          self->showAutoHideMessageOnWindow(r.msg);
        }
      });
}

// ---------------------------------------------------------------------------------
// Receipts

void PXAppDelegate::sendFailedIapFiles() {
  std::error_code ec;
  std::filesystem::directory_iterator it(receiptFolderPath(), ec);
  if (ec) return;
  std::vector<std::string> files;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::string name = it->path().filename().string();
    if (hasSuffix(name, ".plist")) files.push_back(it->path().string());
  }
  for (auto& path : files) sendAppStoreRequestBuyPlist(path);
}

void PXAppDelegate::sendAppStoreRequestBuyPlist(const std::string& path) {
  os::dispatchAsync(os::globalQueue(), [path] {
    auto file = os::plist::readFile(path);
    os::Dictionary receipt = file.value.dict();
    os::Dictionary params = pairsUntilAbsent({{receipt.get("uid"), "uid"},
                                              {receipt.get("loginKey"), "loginKey"},
                                              {receipt.get("transactionReceipt"), "transactionReceipt"},
                                              {PXChannelManager::channelName(), "channel"},
                                              {PXAppUtils::readUUIDFromKeyChain(), "imei"}});
    std::string name = std::filesystem::path(path).filename().string();
    api::postURL("http://" + PXAPIHost() + "/mobileApplepayback.do", params, [name](const api::Reply& r) {
      // The server's answer settles the receipt, whatever it says (a refused one
      // would otherwise go again at every launch); without one (no reply, a
      // gateway's error page) it waits for the next launch.
      if (r.answered()) PXAppUtils::removeIapFailedPath(name);
    });
  });
}

// ---------------------------------------------------------------------------------
// Lifecycle

void PXAppDelegate::applicationDidEnterBackground(os::Application& app) {
  // No expiration work: when the granted time runs out the platform ends the task.
  app.beginBackgroundTaskWithExpirationHandler(nullptr);
}

void PXAppDelegate::applicationWillEnterForeground(os::Application& app) {
  if (auto live = broadcastScreen()) live->shareBack();
}

void PXAppDelegate::applicationDidBecomeActive(os::Application& app) {
  if (app.applicationIconBadgeNumber() != 0) {
    try {
      auto db = DatabaseManager::instance();
      std::int64_t count = db ? db->queryUnreadMessageCount() : 0;
      if (auto record = os::services::PushInstallation::currentInstallation()) {
        record->setBadge(count);
        record->saveEventually();
      }
      app.setApplicationIconBadgeNumber(count);
    } catch (...) {
      // The push client may raise; the badge is not worth more than that.
    }
  }
  app.cancelAllLocalNotifications();
}

void PXAppDelegate::applicationWillTerminate(os::Application& app) {
  if (auto live = broadcastScreen()) live->stopLiveStream();
  if (auto watch = watchScreen()) watch->leaveLiveRoom();
}

void PXAppDelegate::applicationDidReceiveMemoryWarning(os::Application& app) {
  if (auto live = broadcastScreen()) live->stopLiveStream();
  if (auto watch = watchScreen()) watch->leaveLiveRoom();
}

void PXAppDelegate::application_didReceiveLocalNotification(os::Application& app, const os::Dictionary& notification) {
  os::log("@@@@@@@@@");
}

void PXAppDelegate::application_didRegisterUserNotificationSettings(os::Application& app, unsigned types) {
  app.registerForRemoteNotifications();
}

void PXAppDelegate::application_performActionForShortcutItem_completionHandler(os::Application& app,
                                                                               const os::ShortcutItem& item,
                                                                               std::function<void(bool)> completion) {
  if (item.localizedTitle == "开播") {
    if (auto tabs = tabViewController.lock()) tabs->shouldPresentLiveController();
  }
}

// ---------------------------------------------------------------------------------
// Messages on the window

void PXAppDelegate::showAutoHideMessageOnWindow(const std::string& text) {
  lastWindowMessage_ = text;
  PXAppUtils::showAutoHideMessage_onView(text, window);
}

void PXAppDelegate::showManualHideMessageOnWindow(const std::string& text) {
  lastWindowMessage_ = text;
  PXAppUtils::showManualHideMessage_onView(text, window);
}

void PXAppDelegate::hideWindowHUD() { PXAppUtils::hideHUD(); }
