// An anchor's live that ends without her stop stops her camera at once. This process
// is the anchor (the demo user) on the air with the synthetic camera, publishing to a
// real nginx-rtmp origin that tells the devserver of each publish and its end, her
// app's messaging on the real broker. Then the world ends her live without her:
//  - she goes on the air from another app of hers (the world keeps one live per
//    anchor: the room of the first hears its end, message 9, and her app shows the
//    end page);
//  - she signs in on another phone (the broker drops this app's connection: the
//    forced sign-out, "您的账号在另一台设备登录").
// Either way, by the time her app shows the end (the end page, the login screen) its
// push engine has stopped its camera, microphone and connection for good, and the
// origin reports the publish done within seconds: nothing waits for a screen to go.
// And when her app's messaging is away as the world ends her live (the room's end
// message reaches nobody), her app learns the end from the world: when the origin
// refuses her publish, or when its messaging is back.

#include "tests/shell/RoomFixture.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "accounts/PXLoginRegController.h"
#include "broadcast/engine/InputSource/PXCameraSource.h"
#include "broadcast/engine/PXStreamVideoSDK.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/accounts.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/core/Json.h"
#include "room/PXLiveEndController.h"
#include "shell/PXTabBarController.h"
#include "tests/support/media/LiveOrigin.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace ended_live_push_test {

using namespace px::test;

constexpr const char* kUid = devserver::world::kDemoUid;

class EndedLivePushTest : public RoomTest {
 protected:
  EndedLivePushTest() {
    PXConfig::shared().set("im.brokerPort", std::to_string(broker.port()));
    PXReachabilityManager::setProbeHost("127.0.0.1");
    PXCameraSource::setCamera("synthetic");
  }
  ~EndedLivePushTest() override { PXConfig::shared().unset("im.brokerPort"); }

  void SetUp() override {
    ASSERT_TRUE(origin.running()) << origin.errorLog();
    devserver::world::configureLive(server(), livesFrom(server(), origin));
    devserver::ImRelayOptions o;
    o.port = broker.port();
    relay = std::make_unique<devserver::ImRelay>(o);
    ASSERT_TRUE(relay->start()) << broker.log();
    devserver::world::linkBroadcastRelay(server(), *relay);
  }

  // Her app on the air from the tab bar, its publish on the origin and its room
  // joined (the room's end message reaches it). The screen is held only weakly from
  // here on, as the app's screens hold it; the engine is kept to read its state.
  void goOnTheAir(const std::string& loginKey = "") {
    if (loginKey.empty()) {
      launchSignedIn();
    } else {
      storeLogin(kUid, devserver::world::kDemoNickName, loginKey, devserver::world::kDemoPhone);
      launch();
      loop().advance(0.5);
      settle();
    }
    os::UserDefaults::standard().setBool_forKey(true, "SandBox_ClearTip");
    PXUserInfoManager::instance()->setShareTypes(os::Value(os::Array{}));
    auto tabs = app_->tabViewController.lock();
    ASSERT_TRUE(tabs);
    tabs->shouldPresentLiveController();
    std::shared_ptr<PXLiveController> live;
    ASSERT_TRUE(waitFor([&] {
      auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(tabs->presentedViewController());
      live = nav ? std::dynamic_pointer_cast<PXLiveController>(nav->topViewController()) : nullptr;
      return live != nullptr;
    }));
    loop().advanceBesideRealTimeWork(0.5);
    live->liveNameField->setText("晚间直播");
    live->startLiveButtonClick();
    ASSERT_TRUE(waitFor([&] { return live->isLiving(); }, 30)) << origin.errorLog();
    auto overlay = live->interactionControllerIfAny();
    ASSERT_TRUE(waitUntilInRoom(*overlay)) << broker.log();
    lid = live->lid;
    stream = "a" + std::to_string(lid);
    // The engine connects on its own threads, later than the screen says it lives.
    ASSERT_TRUE(waitFor([&] { return devserver::world::anchorStreamPublishing(server(), stream); }, 60))
        << origin.errorLog() << origin.accessLog();
    engine = live->liveManager->core();
    ASSERT_TRUE(engine->cameraSource() && engine->cameraSource()->running());
    ASSERT_FALSE(engine->stopped());
    screen = live;
  }

  // Her app's push engine has let go of everything: stopped for good (it will not
  // connect again), its capture session (camera and microphone) closed, its RTMP
  // session stopped.
  bool engineStopped() {
    auto session = engine->rtmpSession();
    auto capture = engine->cameraSource()->session();
    return engine->stopped() && !engine->cameraSource()->running() && (!capture || !capture->running()) &&
           (!session || session->stopped());
  }
  bool originHasIt() { return devserver::world::anchorStreamPublishing(server(), stream); }
  // The origin reports her publish done by the deadline; her app's clock runs
  // meanwhile as a person's would.
  bool originLetsGo(double seconds) {
    return waitFor([&] {
      loop().advanceBesideRealTimeWork(0.1);
      return !originHasIt();
    }, seconds);
  }
  std::string engineState() {
    auto session = engine->rtmpSession();
    auto capture = engine->cameraSource()->session();
    return std::string("origin has it: ") + (originHasIt() ? "yes" : "no") +
           ", engine stopped: " + (engine->stopped() ? "yes" : "no") +
           ", camera source running: " + (engine->cameraSource()->running() ? "yes" : "no") +
           ", capture running: " + (capture && capture->running() ? "yes" : "no") +
           ", session stopped: " + (session ? (session->stopped() ? "yes" : "no") : "none") +
           ", screen: " + (screen.expired() ? "gone" : "still there");
  }

  LiveBroker broker;
  StreamServer origin{liveOriginOptions(server())};
  std::unique_ptr<devserver::ImRelay> relay;
  std::int64_t lid = 0;
  std::string stream;
  std::shared_ptr<PXStreamVideoSDK> engine;
  std::weak_ptr<PXLiveController> screen;
};

// How the world ends her live without her.
enum class WorldEnd {
  // She goes on the air from another app of hers.
  StartFromAnotherApp,
  // She signs in on another phone.
  SignInOnAnotherPhone,
};

void PrintTo(WorldEnd end, std::ostream* os) {
  *os << (end == WorldEnd::StartFromAnotherApp ? "a start from another app" : "a sign-in on another phone");
}

class EndedLivePushCases : public EndedLivePushTest, public ::testing::WithParamInterface<WorldEnd> {
 protected:
  void endHerLive() {
    if (GetParam() == WorldEnd::StartFromAnotherApp) {
      auto address = askSampleUser(server(), kUid, "live.pushAddress");
      ASSERT_TRUE(address.get("state").toBool()) << os::json::write(os::Value(address)).text;
      auto started = askSampleUser(server(), kUid, "live.startStop",
                                   {{"type", 1},
                                    {"cid", address.get("cid")},
                                    {"streamName", address.get("streamName")},
                                    {"title", "另一台手机"},
                                    {"isPush", 1}});
      ASSERT_TRUE(started.get("state").toBool()) << os::json::write(os::Value(started)).text;
      return;
    }
    // The other phone's messaging connection: the broker keeps one per account and
    // kind of client, and drops this app's.
    otherPhone = std::make_unique<RawConnection>(broker.port(), kUid,
                                                 std::string(kUid) + ":" + PXXMPPManager::kClientTag + ":otherphone");
    ASSERT_TRUE(otherPhone->connected());
  }
  // Her app shows that it heard: the end page over her screen, or the login screen
  // in place of the whole app.
  bool heard() {
    if (GetParam() == WorldEnd::StartFromAnotherApp) {
      auto live = screen.lock();
      auto nav = live ? live->navigationController() : nullptr;
      return nav && std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController()) != nullptr;
    }
    return rootAs<PXLoginRegController>() != nullptr && !PXUserInfoManager::instance()->userLogined();
  }

  std::unique_ptr<RawConnection> otherPhone;
};

TEST_P(EndedLivePushCases, HerAppStopsItsCameraAndPublish) {
  ASSERT_NO_FATAL_FAILURE(goOnTheAir());
  ASSERT_NO_FATAL_FAILURE(endHerLive());
  ASSERT_TRUE(waitFor([&] { return heard(); }, 30)) << broker.log();
  // At once: when her app shows the end, its engine has stopped already. Her app's
  // clock has not moved since the end came, so nothing was stopped by screens
  // closing over time (an end page left, a dismissal's animation run).
  EXPECT_TRUE(engineStopped()) << engineState();
  // And the origin hears the publish go within seconds, its camera stopped for good.
  EXPECT_TRUE(originLetsGo(30)) << engineState() << "\n" << origin.accessLog();
  EXPECT_TRUE(engineStopped()) << engineState();
}

INSTANTIATE_TEST_SUITE_P(WorldEnds, EndedLivePushCases,
                         ::testing::Values(WorldEnd::StartFromAnotherApp, WorldEnd::SignInOnAnotherPhone),
                         [](const auto& info) {
                           return std::string(info.param == WorldEnd::StartFromAnotherApp ? "StartFromAnotherApp"
                                                                                           : "SignInOnAnotherPhone");
                         });

// How her app, which did not hear her live's end, comes to ask the world.
enum class Missed {
  // The origin cuts her publish off at its next ask and refuses it from then on.
  OriginRefusesHerPublish,
  // The origin goes on taking her publish (it never asks); her app's messaging comes
  // back.
  MessagingComesBack,
};

void PrintTo(Missed how, std::ostream* os) {
  *os << (how == Missed::OriginRefusesHerPublish ? "the origin refuses her publish" : "her messaging comes back");
}

class MissedLiveEndCases : public EndedLivePushTest, public ::testing::WithParamInterface<Missed> {
 protected:
  // Her app's clock keeps pace with the wall's, as a phone's does.
  void keepPace() {
    const auto now = std::chrono::steady_clock::now();
    loop().advanceBesideRealTimeWork(std::chrono::duration<double>(now - paced).count());
    paced = now;
  }
  bool endPageShown() {
    auto live = screen.lock();
    auto nav = live ? live->navigationController() : nullptr;
    return nav && std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController()) != nullptr;
  }
  // The ends of a live asked of the world so far ("live.startStop" type 2).
  std::size_t endsAsked() {
    std::size_t n = 0;
    for (const auto& call : server().calls("live.startStop")) n += call.params.dict().get("type").toInt() == 2;
    return n;
  }
  std::chrono::steady_clock::time_point paced = std::chrono::steady_clock::now();
};

// Her live is ended from her other app while her app's messaging is away (the broker
// is down). Her app shows the end page within seconds, its push stopped, having tried
// only a few publishes of the ended live meanwhile.
TEST_P(MissedLiveEndCases, HerAppAsksTheWorldAndShowsTheEnd) {
  // An origin asking every second whether a publish may go on, or one that never asks
  // and so takes her publish of the ended live until her app stops it.
  StreamServer liveOrigin(liveOriginOptions(server(), GetParam() == Missed::OriginRefusesHerPublish ? "1s" : ""));
  ASSERT_TRUE(liveOrigin.running()) << liveOrigin.errorLog();
  devserver::world::configureLive(server(), livesFrom(server(), liveOrigin));
  ASSERT_NO_FATAL_FAILURE(goOnTheAir());
  broker.stop();
  auto xmpp = PXXMPPManager::instance();
  paced = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] {
    keepPace();
    return !xmpp->isConnected();
  }, 30));
  const std::size_t publishes = server().requestCount("/rtmp/publish");
  auto ended = askSampleUser(server(), kUid, "live.startStop", {{"type", 2}, {"id", lid}});
  ASSERT_TRUE(ended.get("state").toBool()) << os::json::write(os::Value(ended)).text;
  const std::size_t ends = endsAsked();
  if (GetParam() == Missed::MessagingComesBack) {
    // Nothing tells her app meanwhile: its publish goes on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    waitFor([&] {
      keepPace();
      return std::chrono::steady_clock::now() > until;
    }, 10);
    EXPECT_FALSE(endPageShown());
    EXPECT_TRUE(originHasIt()) << engineState();
    ASSERT_TRUE(broker.restart()) << broker.log();
  }
  EXPECT_TRUE(waitFor([&] {
    keepPace();
    return endPageShown();
  }, 45)) << engineState() << "\npublishes tried: " << server().requestCount("/rtmp/publish") - publishes;
  EXPECT_TRUE(engineStopped()) << engineState();
  EXPECT_TRUE(originLetsGo(30)) << engineState();
  // Tried again at growing waits until the world answered: a few, not one a packet.
  EXPECT_LE(server().requestCount("/rtmp/publish") - publishes, 4u);
  // Her app did not end it again: the world's answer brought the end.
  EXPECT_EQ(endsAsked(), ends);
}

INSTANTIATE_TEST_SUITE_P(Ways, MissedLiveEndCases,
                         ::testing::Values(Missed::OriginRefusesHerPublish, Missed::MessagingComesBack),
                         [](const auto& info) {
                           return std::string(info.param == Missed::OriginRefusesHerPublish ? "OriginRefusesHerPublish"
                                                                                            : "MessagingComesBack");
                         });

// Her sign-in ends while her app's messaging is away: she signs in on her other phone,
// and maybe goes on the air there too. Nothing tells her app, but the origin cuts her
// publish at its next ask, as no longer hers; her app, its publish refused, asks the
// world, which answers that her sign-in has ended: the forced sign-out (the login
// screen, "您的账号在另一台设备登录"), her push stopped, and no end page of zeros.
class EndedSignInCases : public EndedLivePushTest, public ::testing::WithParamInterface<bool> {
 protected:
  EndedSignInCases() { accounts->knownKeys = false; }
  ~EndedSignInCases() override { accounts->knownKeys = true; }
  // A sign-in of hers with her phone and password: its key.
  std::string signIn() {
    const std::string params = os::json::write(os::Value(os::Dictionary{{"number", devserver::world::kDemoPhone},
                                                                        {"pwd", "123456"}}))
                                   .text;
    return callDevServer(server(), "user.login", params).get("loginKey").plainText();
  }
  std::shared_ptr<devserver::world::Accounts> accounts = devserver::world::accountsOf(server());
};

TEST_P(EndedSignInCases, HerAppSignsOut) {
  const bool startsThere = GetParam();
  // An origin asking every second whether her publish may go on.
  StreamServer liveOrigin(liveOriginOptions(server(), "1s"));
  ASSERT_TRUE(liveOrigin.running()) << liveOrigin.errorLog();
  devserver::world::configureLive(server(), livesFrom(server(), liveOrigin));
  const std::string hers = signIn();
  ASSERT_FALSE(hers.empty());
  ASSERT_NO_FATAL_FAILURE(goOnTheAir(hers));
  broker.stop();
  // Nor does its messaging hear of the world by the way it signs its connects: they go
  // unanswered meanwhile.
  server().setReply("im.getChatSign", devserver::Reply::empty(503));
  auto xmpp = PXXMPPManager::instance();
  auto paced = std::chrono::steady_clock::now();
  auto keepPace = [&] {
    const auto now = std::chrono::steady_clock::now();
    loop().advanceBesideRealTimeWork(std::chrono::duration<double>(now - paced).count());
    paced = now;
  };
  ASSERT_TRUE(waitFor([&] {
    keepPace();
    return !xmpp->isConnected();
  }, 30));

  // Her other phone.
  const std::string other = signIn();
  ASSERT_FALSE(other.empty());
  ASSERT_NE(other, hers);
  if (startsThere) {
    const std::string common =
        os::json::write(os::Value(os::Dictionary{{"uid", kUid}, {"loginKey", other}, {"imei", "otherphone"}})).text;
    auto call = [&](const std::string& command, const os::Dictionary& params) {
      return callDevServer(server(), command, os::json::write(os::Value(params)).text, common);
    };
    auto address = call("live.pushAddress", {{"uid", kUid}});
    ASSERT_TRUE(address.get("state").toBool()) << os::json::write(os::Value(address)).text;
    auto started = call("live.startStop", {{"uid", kUid},
                                           {"type", 1},
                                           {"cid", address.get("cid")},
                                           {"streamName", address.get("streamName")},
                                           {"title", "另一台手机"},
                                           {"isPush", 1}});
    ASSERT_TRUE(started.get("state").toBool()) << os::json::write(os::Value(started)).text;
  }
  auto signedOut = [&] { return rootAs<PXLoginRegController>() != nullptr && !PXUserInfoManager::instance()->userLogined(); };
  EXPECT_TRUE(waitFor([&] {
    keepPace();
    return signedOut();
  }, 45)) << engineState();
  auto alert = shownOnWindow();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), PXXMPPManager::kSignedInElsewhereText);
  auto live = screen.lock();
  auto nav = live ? live->navigationController() : nullptr;
  EXPECT_FALSE(nav && std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController()))
      << "an end page of a live this sign-in has no figures of";
  EXPECT_TRUE(engineStopped()) << engineState();
  EXPECT_TRUE(originLetsGo(30)) << engineState();
}

INSTANTIATE_TEST_SUITE_P(OtherPhone, EndedSignInCases, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SignsInAndGoesOnTheAir" : "SignsIn");
});

}  // namespace ended_live_push_test
