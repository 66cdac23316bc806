// An anchor and a viewer meeting for real. This process is the anchor (the demo
// user): it opens the broadcast screen from the tab bar and starts a public live with
// the synthetic camera, published to nginx-rtmp at the address the devserver hands
// out. A second app instance (this test binary in a process of its own, signed in as
// another user, with its own sandbox) finds the live in the hot feed, enters it and
// plays it over the devserver's HTTP-FLV relay (the camera's burnt-in frame number
// advancing), writes a chat line that reaches the anchor's overlay over the broker,
// and sends a gift. A second viewer (through the API) comes and leaves, and the
// anchor's header counts her in and out. The anchor ends the live and the viewer lands
// on the live-end page. Both screens are drawn to PNG and checked by their pixels.

#include "tests/shell/RoomFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "app/net/Api.h"
#include "os/core/Json.h"
#include "shell/PXTabBarController.h"
#include "broadcast/engine/InputSource/PXCameraSource.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/accounts.h"
#include "gifts/public/PXGiftModel.h"
#include "gifts/public/PXGiftSheetView.h"
#include "os/media/CaptureSource.h"
#include "os/system/Sandbox.h"
#include "models/PXJSONModel.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveModel.h"
#include "room/PXWatchController.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "tests/support/media/LiveOrigin.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/PeerProcess.h"
#include "tests/support/os/RawMqtt.h"
#include "messaging/chat/PXChatController.h"
#include "messaging/public/PXMessage.h"
#include "messaging/public/SimpleUserInfo.h"

namespace anchor_viewer_road_test {

using namespace px::test;

const char* env(const char* name) { return std::getenv(name); }
constexpr const char* kViewerUid = "10003";
constexpr const char* kChatLine = "主播晚上好";

std::int64_t shownFrame(const os::media::MediaPlayer& p) {
  auto s = os::media::CaptureSource::readStamp(p.currentVideoFrame());
  return s ? s->frame : -1;
}

// Pixels of a picture that differ from its first one (a flat picture has none).
int busyPixels(const os::gfx::Image& image, const os::Rect& r) {
  int n = 0;
  auto first = image.pixelAt(static_cast<int>(r.minX()), static_cast<int>(r.minY()));
  for (double y = r.minY(); y < r.maxY(); y += 4)
    for (double x = r.minX(); x < r.maxX(); x += 4) {
      auto p = image.pixelAt(static_cast<int>(x), static_cast<int>(y));
      if (std::abs(p.r - first.r) + std::abs(p.g - first.g) + std::abs(p.b - first.b) > 0.1) ++n;
    }
  return n;
}

// ---------------------------------------------------------------- the viewer

class ViewerPeer : public RoomTest {
 protected:
  void storeViewerLogin() {
    BaseUserSession::newSession();
    auto user = PXUserInfoManager::instance();
    user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", kViewerUid}, {"nickName", "阿杰"}, {"level", 18}}, os::Dictionary{{"diamond", 50}},
        os::Dictionary{{"fansNum", 1}}, std::string("demo-login-key-") + kViewerUid, "13800000012", os::Array{});
    user->writeToSandBox();
    user->setUserLogined(true);
    relaunch();
  }

 public:
  void TestBody() override {
    PXConfig::shared().set("net.apiHost", env("PX_PEER_API"));
    PXConfig::shared().set("im.brokerPort", env("PX_PEER_BROKER"));
    const std::int64_t lid = std::atoll(env("PX_PEER_LID"));
    const std::string dir = env("PX_PEER_HOME");
    storeViewerLogin();
    launch();
    loop().advance(0.5);
    settle();

    // The live as the hot feed lists it, entered as a tap on its card would.
    std::shared_ptr<PXLiveModel> entry;
    api::post("live.liveList", os::Dictionary{{"uid", kViewerUid}, {"type", 1}, {"pageIndex", 1}},
              [&](const api::Reply& r) {
                for (const auto& e : r.dict.get("list").array())
                  if (e.dict().get("id").toInt() == lid) entry = PXJSONModel::modelWithJSON<PXLiveModel>(e);
              });
    ASSERT_TRUE(waitFor([&] { return entry != nullptr; }));
    auto a = anchor(entry->uid.str(), entry->name.str());
    PXLiveManager::instance()->enterLiveWithId_currentController_type_secret_stream_anchor(
        lid, home(), 1, false, entry->StreamUrl().str(), a);
    finishTransitions();
    auto watch = top<PXWatchController>();
    ASSERT_TRUE(watch);
    auto player = watch->playerController;
    auto overlay = watch->liveInteractionController();
    // A stream the relay cannot serve yet fails to open; the viewer pulls it again
    // as the screen's re-pull tick does, at its 2.0 s interval.
    auto realNow = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    double lastPull = realNow();
    ASSERT_TRUE(waitFor([&] {
      if (shownFrame(*player) >= 0) return true;
      if (player->loadState() == os::media::LoadStateStalled && !player->error().empty() &&
          realNow() - lastPull >= PXWatchController::kRepullInterval) {
        lastPull = realNow();
        watch->repullStream();
      }
      return false;
    }, 40)) << player->error();
    ASSERT_TRUE(waitUntilInRoom(*overlay));
    std::int64_t first = shownFrame(*player);
    ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= first + 5; }, 10));
    std::printf("FRAMES %lld %lld\n", static_cast<long long>(first), static_cast<long long>(shownFrame(*player)));
    finishTransitions();

    // A chat line and a gift.
    overlay->chat().sendMessageBar()->textField->setText(kChatLine);
    overlay->chat().sendMessageStep();
    ASSERT_TRUE(waitFor([&] { return !overlay->gifts().giftSheetView()->giftArray().empty(); }));
    auto gift = overlay->gifts().giftSheetView()->giftArray().front();
    const long long before = overlay->gifts().giftSheetView()->balance();
    overlay->gifts().sendGift_type(gift, 0);
    ASSERT_TRUE(waitFor([&] { return overlay->gifts().giftSheetView()->balance() < before; }));

    auto snap = watch->view()->snapshotImage(1);
    ASSERT_TRUE(snap);
    snap->writePNG(dir + "/viewer.png");
    std::printf("VIDEO %d\n", busyPixels(*snap, os::gfx::makeRect(20, 200, 330, 200)) > 50 ? 1 : 0);
    std::fflush(stdout);
    std::ofstream(dir + "/sent") << "sent\n";

    // The anchor ends the live: the room hears it and the end page takes the screen.
    ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }, 60));
    std::printf("END %d\n", overlay->isClosed() ? 1 : 0);
    std::fflush(stdout);
    finishTransitions();
  }
};

const bool kPeerRegistered =
    env("PX_ANCHOR_VIEWER_PEER") &&
    (::testing::RegisterTest("AnchorViewerPeer", "Run", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new ViewerPeer; }),
     true);

// ---------------------------------------------------------------- the anchor

class AnchorViewerRoadTest : public RoomTest {
 protected:
  AnchorViewerRoadTest() {
    PXConfig::shared().set("im.brokerPort", std::to_string(broker.port()));
    PXReachabilityManager::setProbeHost("127.0.0.1");
    PXCameraSource::setCamera("synthetic");
  }
  ~AnchorViewerRoadTest() override { PXConfig::shared().unset("im.brokerPort"); }
  LiveBroker broker;
};

// While the camera runs, the engine's queues work in real time and a busy machine may
// never see them idle together, so the anchor's clock moves without waiting for them.
TEST_F(AnchorViewerRoadTest, AViewerWatchesTalksAndGivesUntilTheAnchorEndsTheLive) {
  // The origin tells the devserver of the publish, which it relays only while it lasts.
  StreamServer rtmp(px::test::liveOriginOptions(server()));
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  devserver::world::LiveOptions options;
  options.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live";
  devserver::world::configureLive(server(), options);
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start()) << broker.log();
  devserver::world::linkGiftsRelay(server(), relay);
  devserver::world::linkBroadcastRelay(server(), relay);
  devserver::world::linkRoomChatRelay(server(), relay);
  // The viewer has a session of the world's accounts.
  auto accounts = devserver::world::accountsOf(server());
  auto viewer = accounts->user(kViewerUid);
  viewer->signedIn(std::string("demo-login-key-") + kViewerUid);
  accounts->addUser(*viewer);

  launchSignedIn();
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
  ASSERT_TRUE(waitFor([&] { return live->isLiving(); })) << rtmp.errorLog();
  auto overlay = live->interactionControllerIfAny();
  ASSERT_TRUE(waitFor([&] { return overlay->room().imConversation != nullptr; })) << broker.log();
  // The viewer comes once the publish has reached the origin: the relay serves the
  // live's first bytes (the engine connects on its own threads, later than the
  // screen says it is living on a busy machine).
  std::string relayURL;
  for (const auto& r : devserver::world::anchorLiveRooms(server().baseURL()))
    if (r.live.id == live->lid) relayURL = r.live.httpUrl;
  ASSERT_FALSE(relayURL.empty());
  TempDir relayed;
  std::future<bool> served;
  ASSERT_TRUE(waitFor([&] {
    if (served.valid() && served.wait_for(std::chrono::seconds(0)) == std::future_status::ready && served.get())
      return true;
    if (!served.valid())
      served = std::async(std::launch::async,
                          [&] { return saveStreamPrefix(relayURL, relayed.path() + "/first.flv", 1024); });
    return false;
  }, 60)) << rtmp.errorLog();

  // The viewer, as a process of its own.
  TempDir peerHome;
  std::string output = peerHome.path() + "/out.txt";
  pid_t pid = startPeerProcess("AnchorViewerPeer.Run",
                               {"PX_ANCHOR_VIEWER_PEER=1", "PX_PEER_HOME=" + peerHome.path(),
                                "PX_PEER_API=" + server().hostPort(), "PX_PEER_BROKER=" + std::to_string(broker.port()),
                                "PX_PEER_LID=" + std::to_string(live->lid)},
                               output);
  ASSERT_GT(pid, 0);
  int status = 0;
  bool exited = false;
  auto peerDone = [&] {
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    return exited;
  };
  auto peerOutput = [&] { return readPeerOutput(output); };

  // The viewer's chat line and gift reach the anchor's overlay.
  auto hasLine = [&](const std::function<bool(const std::string&)>& match) {
    for (const auto& m : overlay->messages().bufferMessageArray)
      if (match(m->bodyText())) return true;
    for (const auto& m : overlay->messages().liveMessageArray)
      if (match(m->bodyText())) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return std::ifstream(peerHome.path() + "/sent").good() || peerDone(); }, 60))
      << peerOutput();
  ASSERT_FALSE(exited) << peerOutput();
  ASSERT_TRUE(waitFor([&] {
    return hasLine([](const std::string& t) { return t == kChatLine; }) &&
           hasLine([](const std::string& t) { return t.rfind("赠送了", 0) == 0; });
  }, 20)) << peerOutput();
  loop().advanceBesideRealTimeWork(1.2);  // the pump shows the lines

  auto snap = live->view()->snapshotImage(1);
  ASSERT_TRUE(snap);
  snap->writePNG(peerHome.path() + "/anchor.png");
  EXPECT_GT(busyPixels(*snap, os::gfx::makeRect(20, 200, 330, 200)), 50) << "the camera's picture under the overlay";
  EXPECT_FALSE(live->prepareView()->superview());

  // A second viewer comes in and leaves by ✕: the anchor's header counts her in and
  // out again, told by the room.
  auto header = [&] { return overlay->cards().anchorInfoView()->watchCountLabel->text(); };
  auto enterLeave = [&](int type) {
    return askSampleUser(server(), "10004", "live.enterLeave", {{"type", type}, {"lid", live->lid}}).get("state").toBool();
  };
  ASSERT_TRUE(waitFor([&] { return header() == "1人"; }, 20)) << header();
  ASSERT_TRUE(enterLeave(1));
  EXPECT_TRUE(waitFor([&] { return header() == "2人"; }, 20)) << header();
  ASSERT_TRUE(enterLeave(2));
  EXPECT_TRUE(waitFor([&] { return header() == "1人"; }, 20)) << header();

  // The anchor ends the live.
  live->stopLive();
  std::shared_ptr<os::ui::AlertView> confirm;
  std::function<void(const os::ui::ViewRef&)> find = [&](const os::ui::ViewRef& v) {
    if (auto a = std::dynamic_pointer_cast<os::ui::AlertView>(v); a && a->isVisible()) confirm = a;
    for (const auto& s : v->subviews()) find(s);
  };
  loop().runUntilIdle();
  find(app_->window);
  ASSERT_TRUE(confirm);
  confirm->tapButtonWithTitle("确定");
  ASSERT_TRUE(waitFor([&] {
    return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController()) != nullptr;
  }, 30));
  loop().advanceBesideRealTimeWork(0.5);
  int endPages = 0;
  for (const auto& vc : live->navigationController()->viewControllers())
    endPages += std::dynamic_pointer_cast<PXLiveEndController>(vc) ? 1 : 0;
  EXPECT_EQ(endPages, 1) << "the stop's reply and the room's end message show one page";
  ASSERT_TRUE(waitFor(peerDone, 80)) << peerOutput();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peerOutput();
  std::string out = peerOutput();
  EXPECT_NE(out.find("FRAMES "), std::string::npos) << out;
  EXPECT_NE(out.find("VIDEO 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("END 1\n"), std::string::npos) << out;
  // The live is over: the hot feed no longer lists it.
  EXPECT_TRUE(devserver::world::anchorLiveRooms(server().baseURL()).empty());
}

// From a private chat: the broadcast screen opens for a private live only; once the
// live runs, the server sends the partner the invitation (type 5) from its own topic
// and the anchor's chat shows it too.
TEST_F(AnchorViewerRoadTest, APrivateLiveStartedFromAChatInvitesThePartner) {
  PXCameraSource::setManualDeliveryForTesting(true);
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start()) << broker.log();
  devserver::world::linkBroadcastRelay(server(), relay);
  px::test::RawConnection partner(broker.port(), "10002", "10002:PHONE:t");
  int granted = partner.subscribe("im/in/10002/#");
  ASSERT_TRUE(granted == 0 || granted == 1) << granted << broker.log();

  launchSignedIn();
  auto tabs = app_->tabViewController.lock();
  auto front = std::dynamic_pointer_cast<os::ui::NavigationController>(tabs->selectedViewController());
  auto who = std::make_shared<SimpleUserInfo>();
  who->uid = std::string("10002");
  who->name = std::string("小青");
  auto chat = std::make_shared<PXChatController>();
  chat->setToUserInfo(who);
  front->pushViewController_animated(chat, false);
  finishTransitions();
  os::ui::Button tap;
  chat->privateLiveButtonClick(tap);
  finishTransitions();
  auto live = std::dynamic_pointer_cast<PXLiveController>(front->topViewController());
  ASSERT_TRUE(live);
  EXPECT_EQ(live->tid, "10002");
  EXPECT_TRUE(live->publicLiveButton->isHidden());

  live->liveInfo->pwd = std::string("2468");
  live->secretLiveButton->setSelected(true);
  live->startLiveButtonClick();
  ASSERT_TRUE(waitFor([&] { return live->isLiving(); }));
  auto start = sent("live.startStop").front().params.dict();
  EXPECT_EQ(start.get("tid").str(), "10002");
  EXPECT_EQ(start.get("pwd").str(), "2468");

  ASSERT_TRUE(partner.waitForMessages(1, 10)) << broker.log();
  auto invitation = partner.received().front();
  EXPECT_EQ(invitation.topic.rfind("im/in/10002/", 0), 0u) << invitation.topic;
  EXPECT_NE(invitation.payload.find("我发起了私密播"), std::string::npos) << invitation.payload;
  EXPECT_NE(invitation.payload.find(std::to_string(live->lid)), std::string::npos) << invitation.payload;
  // Like every private message it carries the sender's level and gender, which the
  // partner's conversation row shows.
  auto envelope = os::json::parse(invitation.payload);
  ASSERT_TRUE(envelope.ok()) << invitation.payload;
  auto body = envelope.value.dict().get("body").dict();
  EXPECT_EQ(body.get("level").toInt(), 12);
  EXPECT_EQ(body.get("gender").toInt(), 1);
  auto own = chat->messageArray().back();
  EXPECT_EQ(own->type, 5);
  ASSERT_TRUE(own->PrivateLiveMessage);
  EXPECT_EQ(own->PrivateLiveMessage->lid, live->lid);

  live->stopLiveStream();
  ASSERT_TRUE(waitFor([&] { return sent("live.startStop").size() == 2; }));
  settle();
  PXCameraSource::setManualDeliveryForTesting(false);
}

}  // namespace anchor_viewer_road_test
