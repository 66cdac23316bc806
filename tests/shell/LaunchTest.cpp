// The launch: the login check choosing the root, the boot picture before it, the
// version check and the store-review switch, sign-in with a vendor account.

#include <filesystem>
#include <sqlite3.h>

#include <fstream>

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/PXVenderNameSetController.h"
#include "shell/PXBootImageController.h"
#include "app/share/PXWebViewController.h"
#include "shell/PXTabBarController.h"
#include "app/navigation/PXNavigationController.h"
#include "app/utils/PXAppUtils.h"
#include "feeds/PXIndexController.h"
#include "framework/net/CoreNetwork.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/gfx/Image.h"
#include "os/system/Sandbox.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/NavigationController.h"
#include "tests/shell/ShellFixture.h"

using px::test::ShellTest;

namespace {

class LaunchTest : public ShellTest {};

os::Dictionary okReply(os::Dictionary extra = {}) {
  os::Dictionary d{{"state", true}};
  for (auto& [k, v] : extra) d.set(k, v);
  return d;
}

}  // namespace

TEST_F(LaunchTest, StoredLoginShowsTheMainTabBarAtOnceAndChecksLoginAndVersion) {
  storeDemoLogin();
  server().setReply("mobile.checkVersion",
                    devserver::Reply::json(okReply({{"isBeta", true},
                                                    {"textConfig", os::Dictionary{{"room_welcome", "欢迎来到直播间"}}},
                                                    {"needUpdate", false}})));
  auto app = launch();

  // The root is set before the launch handler returns.
  auto tabs = rootAs<PXTabBarController>();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->viewControllers().size(), 2u);
  EXPECT_EQ(app->indexViewController.lock(), tabs->indexController.lock());
  EXPECT_EQ(PXXMPPManager::instance()->clientId(), devserver::world::kDemoUid);
  EXPECT_TRUE(PXXMPPManager::instance()->messageManager());

  ASSERT_TRUE(server().waitForCalls(1, 30, "user.loginCheck"));
  ASSERT_TRUE(server().waitForCalls(1, 30, "mobile.checkVersion"));
  auto check = server().lastCall("user.loginCheck");
  EXPECT_EQ(check->params.dict().get("uid").str(), devserver::world::kDemoUid);
  EXPECT_EQ(check->params.dict().get("loginKey").str(), devserver::world::kDemoLoginKey);
  EXPECT_FALSE(check->params.dict().contains("token"));  // no device token known yet
  auto version = server().lastCall("mobile.checkVersion")->params.dict();
  EXPECT_EQ(version.get("type").toInt(), 1);
  EXPECT_EQ(version.get("osType").toInt(), 1);
  EXPECT_EQ(version.get("channel").str(), "App Store4");

  settle();
  // The check's reply stored the user again; the version reply is kept for the next
  // launch.
  EXPECT_EQ(rootAs<PXTabBarController>(), tabs);
  EXPECT_TRUE(PXUserInfoManager::instance()->userLogined());
  EXPECT_TRUE(app->appState->isBeta);
  EXPECT_EQ(PXUserInfoManager::instance()->roomWelcomeText, "欢迎来到直播间");
  auto stored = os::UserDefaults::standard().dictionaryForKey(PXAppDelegate::kVersionAndBootImageKey);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->get("isBeta").toBool());
}

TEST_F(LaunchTest, WithoutStoredLoginTheLoginScreenShowsAndNoLoginCheckIsSent) {
  server().setReply("mobile.isIosAudit", devserver::Reply::json(os::Dictionary{{"state", false}}));
  auto app = launch();
  ASSERT_TRUE(rootAs<PXLoginRegController>());
  ASSERT_TRUE(server().waitForCalls(1, 30, "mobile.isIosAudit"));
  settle();
  EXPECT_TRUE(server().calls("user.loginCheck").empty());
  EXPECT_TRUE(server().calls("mobile.checkVersion").empty());
  // The store-review switch stays on while the server does not answer true; the
  // login screen then hides WeChat and Weibo.
  EXPECT_TRUE(app->appState->isiOSHide);
  auto login = rootAs<PXLoginRegController>();
  EXPECT_TRUE(login->weixinLoginButton->isHidden());
  EXPECT_FALSE(login->phoneLogin->isHidden());
}

TEST_F(LaunchTest, AuditSwitchFollowsTheServer) {
  server().setReply("mobile.isIosAudit", devserver::Reply::json(okReply({{"isIOSHide", false}})));
  auto app = launch();
  EXPECT_TRUE(app->appState->isiOSHide);  // on from launch until the answer
  settle();
  EXPECT_FALSE(app->appState->isiOSHide);
  EXPECT_FALSE(rootAs<PXLoginRegController>()->weixinLoginButton->isHidden());
}

TEST_F(LaunchTest, FailedLoginCheckReturnsToTheLoginScreenWithAMessage) {
  struct Case {
    const char* name;
    devserver::Reply reply;
    std::string message;
  } cases[] = {
      {"refused", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "账号在别处登录"}}), "账号在别处登录"},
      {"server error", devserver::Reply::empty(500), "登录失败，请重新登录"},
      // A body that is not UTF-8 is no answer at all, whatever it seems to say.
      {"not UTF-8", devserver::Reply::text("{\"state\":true,\"user\":{\"nickname\":\"\xff\xfe\"}}"),
       "登录失败，请重新登录"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeDemoLogin();
    server().queueReply("user.loginCheck", c.reply);
    auto app = launch();
    ASSERT_TRUE(rootAs<PXTabBarController>());
    ASSERT_TRUE(waitFor([&] { return rootAs<PXLoginRegController>() != nullptr; }));
    EXPECT_EQ(app->lastWindowMessage(), c.message);
    // The stored login stays for the next launch to try again.
    EXPECT_TRUE(os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey));
    settle();
    os::Application::shared().resetForTesting();
  }
}

// A sign-in check whose reply carries 2 MB texts (name, signature, city): the user is
// kept with the texts cut as the reply was read, the settings file stays readable and
// the launch goes on.
TEST_F(LaunchTest, ASignInCheckWithTwoMegabyteTextsKeepsTheUserWithTheTextsCut) {
  storeDemoLogin();
  const std::string huge(2 * 1024 * 1024, 'N');
  server().queueReply("user.loginCheck",
                      devserver::Reply::json(okReply({{"user", os::Dictionary{{"uid", devserver::world::kDemoUid},
                                                                              {"name", huge},
                                                                              {"about", huge},
                                                                              {"city", huge}}}})));
  auto app = launch();
  ASSERT_TRUE(server().waitForCalls(1, 30, "user.loginCheck"));
  settle();
  ASSERT_TRUE(rootAs<PXTabBarController>());
  auto user = PXUserInfoManager::instance();
  EXPECT_TRUE(user->userLogined());
  ASSERT_TRUE(user->userInfo);
  for (const os::Value& text : {user->userInfo->name, user->userInfo->about, user->userInfo->city}) {
    ASSERT_TRUE(text.isString());
    EXPECT_GT(text.str().size(), 1000u);
    EXPECT_LE(text.str().size(), 16u * 1024u);
  }
  relaunch();  // the settings file as the next launch reads it
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey));
}

TEST_F(LaunchTest, BootPictureStaysForItsTimeThenTheLoginCheckRuns) {
  storeDemoLogin();
  server().addStaticFile("/boot.png", "not really a picture", "image/png");
  os::UserDefaults::standard().setObject_forKey(
      os::Dictionary{{"state", true},
                     {"hasBootimg", true},
                     {"bootimgInfo", os::Dictionary{{"bootimgUrl", " " + server().baseURL() + "/bo ot.png "},
                                                    {"stayTime", 3},
                                                    {"type", 1}}}},
      PXAppDelegate::kVersionAndBootImageKey);
  launch();

  auto boot = rootAs<PXBootImageController>();
  ASSERT_TRUE(boot);
  EXPECT_EQ(boot->bootImageURL(), server().baseURL() + "/boot.png");
  // The picture is fetched once, while the audit switch is asked beside it.
  ASSERT_TRUE(waitFor([&] { return server().requestCount("/boot.png") == 1; }, 5));
  // It is no picture: later launches do not offer it again.
  EXPECT_TRUE(waitFor([&] {
    auto stored = os::UserDefaults::standard().dictionaryForKey(PXAppDelegate::kVersionAndBootImageKey);
    return stored && !stored->get("hasBootimg").toBool();
  }));
  loop().advance(2.9);
  EXPECT_EQ(rootAs<PXBootImageController>(), boot);
  EXPECT_TRUE(server().calls("user.loginCheck").empty());
  EXPECT_EQ(server().requestCount("/boot.png"), 1u);

  loop().advance(0.2);
  EXPECT_TRUE(rootAs<PXTabBarController>());
  EXPECT_TRUE(server().waitForCalls(1, 30, "user.loginCheck"));
  EXPECT_TRUE(server().waitForCalls(1, 30, "mobile.checkVersion"));
}

TEST_F(LaunchTest, AVersionReplysBootPictureIsStoredOnlyOnceItDecoded) {
  struct Case {
    const char* name;
    std::string body;
    bool stored;
  } cases[] = {
      {"a picture", [] {
         os::Bytes png = os::gfx::Image::filled(os::gfx::Color::red(), {4, 4})->pngData();
         return std::string(png.begin(), png.end());
       }(), true},
      {"an error page", "<html>502 Bad Gateway</html>", false},
      {"a picture declaring 40000 x 1", std::string("GIF89a\x40\x9c\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                                                    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                                    35), false},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/boot-" + std::to_string(++n) + ".png";
    server().addStaticFile(path, c.body, "image/png");
    storeDemoLogin();
    os::UserDefaults::standard().removeObjectForKey(PXAppDelegate::kVersionAndBootImageKey);
    server().queueReply("mobile.checkVersion",
                        devserver::Reply::json(okReply({{"hasBootimg", true},
                                                        {"isBeta", true},
                                                        {"bootimgInfo", os::Dictionary{{"bootimgUrl", server().baseURL() + path},
                                                                                       {"stayTime", 3},
                                                                                       {"type", 1}}}})));
    launch();
    ASSERT_TRUE(waitFor([&] {
      return os::UserDefaults::standard().dictionaryForKey(PXAppDelegate::kVersionAndBootImageKey).has_value();
    }));
    auto stored = os::UserDefaults::standard().dictionaryForKey(PXAppDelegate::kVersionAndBootImageKey);
    EXPECT_EQ(stored->get("hasBootimg").toBool(), c.stored);
    EXPECT_TRUE(stored->get("isBeta").toBool());  // the rest of the reply is kept either way
    EXPECT_EQ(server().requestCount(path), 1u);
    settle();
    os::Application::shared().resetForTesting();
  }
}

TEST_F(LaunchTest, TappedBootPictureWaitsForItsPageToClose) {
  os::UserDefaults::standard().setObject_forKey(
      os::Dictionary{{"hasBootimg", true},
                     {"bootimgInfo", os::Dictionary{{"stayTime", 2},
                                                    {"type", 2},
                                                    {"locationUrl", "http://example.invalid/a"},
                                                    {"locationName", "活动"}}}},
      PXAppDelegate::kVersionAndBootImageKey);
  auto app = launch();
  auto boot = rootAs<PXBootImageController>();
  ASSERT_TRUE(boot);
  loop().runUntilIdle();
  app->window->tap({100, 300});
  loop().advance(5);  // past the stay time and the presentation
  EXPECT_EQ(rootAs<PXBootImageController>(), boot);
  // The page comes in the application's own navigation controller, with its bar.
  auto nav = std::dynamic_pointer_cast<PXNavigationController>(boot->presentedViewController());
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->navigationBar()->effectiveBarTintColor(), PXAppUtils::colorWithHexString("#22CF70"));
  EXPECT_EQ(nav->topViewController()->title(), "活动");
  // Closing the page hands the launch on to the login check (no login: login screen).
  auto page = std::dynamic_pointer_cast<PXMyWebViewController>(nav->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->url, "http://example.invalid/a");
  page->navigationItem()->rightBarButtonItem()->sendAction();
  loop().advance(1);
  EXPECT_TRUE(rootAs<PXLoginRegController>());
}

TEST_F(LaunchTest, BootPictureWithoutStayTimeCallsBackOnTheNextTurn) {
  os::UserDefaults::standard().setObject_forKey(
      os::Dictionary{{"hasBootimg", true}, {"bootimgInfo", os::Dictionary{{"type", 1}}}},
      PXAppDelegate::kVersionAndBootImageKey);
  launch();
  ASSERT_TRUE(rootAs<PXBootImageController>());
  loop().advance(0.01);
  EXPECT_TRUE(rootAs<PXLoginRegController>());
}

TEST_F(LaunchTest, StoredVersionBetween101And119DeletesTheMessageDatabaseOnce) {
  struct Case {
    std::int64_t stored;
    bool deleted;
  } cases[] = {{100, false}, {101, true}, {119, true}, {120, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored);
    storeDemoLogin();
    std::string db = os::Sandbox::documentsDirectory() + "/" + devserver::world::kDemoUid + ".sqlite";
    // An old database (a table only it has) with a stale write-ahead log beside it.
    std::filesystem::remove(db);
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &old), SQLITE_OK);
    sqlite3_exec(old, "CREATE TABLE old_marker (x)", nullptr, nullptr, nullptr);
    sqlite3_close(old);
    for (const char* suffix : {"-wal", "-shm"}) std::ofstream(db + suffix) << "x";
    os::UserDefaults::standard().setInteger_forKey(c.stored, PXAppDelegate::kAppVersionKey);
    launch();
    // The signed-in launch's conversation list opens the user's database at once: a
    // deleted one comes back fresh, without the old table and without the stale log
    // (which would be replayed into it).
    sqlite3* now = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &now, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    bool hasOld = sqlite3_prepare_v2(now, "SELECT count(*) FROM sqlite_master WHERE name = 'old_marker'", -1, &st,
                                     nullptr) == SQLITE_OK &&
                  sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
    sqlite3_finalize(st);
    sqlite3_close(now);
    EXPECT_EQ(!hasOld, c.deleted);
    if (c.deleted)
      for (const char* suffix : {"-wal", "-shm"}) {
        std::ifstream in(db + suffix);
        std::string content;
        EXPECT_FALSE(in && std::getline(in, content) && content == "x") << suffix;
      }
    settle();
    os::Application::shared().resetForTesting();
  }
}

TEST_F(LaunchTest, FirstLaunchIsLoggedOnce) {
  auto app = launch();
  EXPECT_TRUE(app->firstLaunch);
  ASSERT_TRUE(server().waitForCalls(1, 30, "logs.cmdRegisterStep"));
  settle();
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey(PXAppDelegate::kFirstLaunchedKey));
  os::Application::shared().resetForTesting();
  auto second = launch();
  EXPECT_FALSE(second->firstLaunch);
  settle();
  EXPECT_EQ(server().calls("logs.cmdRegisterStep").size(), 1u);
}

TEST_F(LaunchTest, LaunchSetsUpTheServicesAndReadsTheBannedWords) {
  storeDemoLogin();
  auto app = launch();
  auto& shell = os::Application::shared();
  ASSERT_EQ(shell.shortcutItems().size(), 2u);
  EXPECT_EQ(shell.shortcutItems()[0].type, "3dtouch.moneyPage");
  EXPECT_EQ(shell.shortcutItems()[1].localizedTitle, "开播");
  EXPECT_TRUE(os::services::PushClient::isConfigured());
  EXPECT_FALSE(shell.applicationSupportsShakeToEdit());
  EXPECT_EQ(shell.currentUserNotificationTypes(), 7u);
  EXPECT_EQ(os::services::VendorURLHandlers::registeredAppId(os::services::VendorURLHandlers::Slot::WeChat),
            PXConfig::shared().get("wechat.loginAppId"));
  EXPECT_FALSE(app->yellowStrArr.empty());
  // The crash reporter is configured off the main thread with the restored user.
  loop().runUntilIdle();
  loop().drainQueues();
  auto crash = os::services::CrashReporter::currentConfig();
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->userIdentifier, std::string("UID: ") + devserver::world::kDemoUid);
  EXPECT_EQ(crash->tag, 16089);
  EXPECT_EQ(crash->userValues["app_env"], "iOS_线上");
}

// Once the application has gone, the process goes on as its launch found it (another
// application, or a screen of a test, comes after it in the same process): messages
// for the window go to the key window, no banned-word list masks a word, pictures are
// fetched as before and the certificate rule is what it was.
TEST_F(LaunchTest, TheProcessIsAsTheLaunchFoundItOnceTheApplicationHasGone) {
  const bool fetcherBefore = os::ui::ImageLoader::shared().hasFetcher();
  PXConfig::shared().set("net.allowInvalidCertificates", "1");  // the launch changes the rule
  std::string banned;
  std::weak_ptr<PXAppDelegate> gone;
  {
    auto app = launch();
    settle();
    ASSERT_FALSE(app->yellowStrArr.empty());
    banned = app->yellowStrArr[0].str();
    ASSERT_NE(PXAppUtils::normalStrWithStr(banned), banned);
    ASSERT_EQ(PXAppUtils::appWindow(), app->window);
    ASSERT_TRUE(CoreNetwork::allowInvalidCertificates());
    gone = app;
  }
  PXConfig::shared().unset("net.allowInvalidCertificates");
  app_.reset();
  os::Application::shared().resetForTesting();
  loop().runUntilIdle();
  ASSERT_TRUE(gone.expired()) << "the application is still held";

  auto window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  EXPECT_EQ(PXAppUtils::appWindow(), window);
  PXAppUtils::showMessageOnWindow("网络不给力");
  loop().runUntilIdle();
  std::vector<std::string> toasts;
  for (const auto& v : window->subviews())
    if (auto hud = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v); hud && hud->isShowing())
      toasts.push_back(hud->detailsLabelText());
  EXPECT_EQ(toasts, std::vector<std::string>{"网络不给力"});
  EXPECT_EQ(PXAppUtils::normalStrWithStr(banned), banned);
  EXPECT_EQ(os::ui::ImageLoader::shared().hasFetcher(), fetcherBefore);
  EXPECT_FALSE(CoreNetwork::allowInvalidCertificates());
}

// ---- sign-in with a WeChat, QQ or Weibo account ----

TEST_F(LaunchTest, VendorSignInContinuesByTheReply) {
  struct Case {
    const char* name;
    os::Dictionary reply;
    const char* expect;  // "main", "focus", "name", "message"
  } cases[] = {
      {"no recommended users", okReply(), "main"},
      // An empty list goes on to the main module like no list.
      {"empty recommended users", okReply({{"recommendUsers", os::Array{}}}), "main"},
      {"recommended users", okReply({{"recommendUsers", os::Array{os::Dictionary{{"uid", "20002"}}}}}), "focus"},
      {"no name yet", os::Dictionary{{"state", false}, {"result", 727}}, "name"},
      {"refused", os::Dictionary{{"state", false}, {"msg", "账号被封"}}, "message"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::Dictionary reply = c.reply.copy();
    if (reply.get("state").toBool()) {
      reply.set("user", os::Dictionary{{"uid", "30003"}, {"nickName", "新用户"}});
      reply.set("account", os::Dictionary{});
      reply.set("userValue", os::Dictionary{});
      reply.set("loginKey", "key-30003");
    }
    server().queueReply("user.login", devserver::Reply::json(reply));
    // Each case starts signed out (the previous one may have signed in).
    os::UserDefaults::standard().setBool_forKey(false, PXUserInfoManager::kUserLoginedKey);
    relaunch();
    auto app = launch();
    ASSERT_TRUE(rootAs<PXLoginRegController>());
    settle();
    app->venderLoginWithInfo(os::Dictionary{{"number", "open-id"}, {"srcType", 2}, {"numberToken", "tok"}});
    EXPECT_EQ(app->lastWindowMessage(), "正在登录");
    std::string expect = c.expect;
    ASSERT_TRUE(waitFor([&] {
      auto root = app->window->rootViewController();
      auto vc = std::dynamic_pointer_cast<os::ui::ViewController>(root);
      auto presented = vc ? std::dynamic_pointer_cast<os::ui::NavigationController>(vc->presentedViewController())
                          : nullptr;
      auto top = presented ? presented->topViewController() : nullptr;
      if (expect == "main") return rootAs<PXTabBarController>() != nullptr && PXUserInfoManager::instance()->uid() == "30003";
      if (expect == "focus") return std::dynamic_pointer_cast<PXFocusManyPeopleController>(top) != nullptr;
      if (expect == "name") return std::dynamic_pointer_cast<PXVenderNameSetController>(top) != nullptr;
      return app->lastWindowMessage() == "账号被封";
    }));
    loop().advance(1);  // presentations and the toast run their course
    if (expect == "main") {
      EXPECT_EQ(PXUserInfoManager::instance()->loginKey, "key-30003");
      EXPECT_EQ(PXUserInfoManager::instance()->uid(), "30003");
    }
    auto sent = server().lastCall("user.login")->params.dict();
    EXPECT_EQ(sent.get("number").str(), "open-id");
    EXPECT_FALSE(sent.contains("token"));
    settle();
    os::Application::shared().resetForTesting();
  }
}

TEST_F(LaunchTest, FrameworkTransfersVerifyCertificatesUnlessTheSettingOptsOut) {
  launch();
  EXPECT_FALSE(CoreNetwork::allowInvalidCertificates());
  os::Application::shared().resetForTesting();
  PXConfig::shared().set("net.allowInvalidCertificates", "1");
  launch();
  EXPECT_TRUE(CoreNetwork::allowInvalidCertificates());
  os::Application::shared().resetForTesting();
  PXConfig::shared().unset("net.allowInvalidCertificates");
  launch();
  EXPECT_FALSE(CoreNetwork::allowInvalidCertificates());
}
