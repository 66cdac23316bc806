// Two app instances in one live room on real peers: the demo viewer in this process
// and an administrator of the room's anchor in a second process (this test binary,
// run as a peer with its own sandbox), both on the watching screen playing the live
// from nginx-rtmp, both in the room's conversation on mosquitto, one devserver and
// its relay for both. The administrator's entry plays its animation for the viewer;
// the viewer's chat line shows on both sides (echo and receive) and so does its
// danmaku; the administrator silences the viewer, whose next line is refused; the
// live ends from the server and both land on the live-end page without leaving the
// room themselves.

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "devserver/ImRelay.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/accounts.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/core/Json.h"
#include "os/gfx/Geometry.h"
#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"
#include "os/ui/AlertView.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "room/PXPlayerController.h"
#include "room/PXWatchController.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXEnterAnimate.h"
#include "room/overlay/PXEnterMessageLabel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayEntries.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "room/overlay/PXUserReveal.h"
#include "tests/shell/RoomFixture.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/PeerProcess.h"

namespace room_meeting_test {

namespace {

const char* env(const char* name) { return std::getenv(name); }

constexpr std::int64_t kLive = 1001;  // the sample world's live of anchor 20001
constexpr const char* kAnchorUid = "20001";
constexpr const char* kAdminUid = "10004";  // 木子, level 62: an entry with the big animation
constexpr const char* kAdminLoginKey = "demo-login-key-10004";
constexpr const char* kChatLine = "大家好，第一次来";
constexpr const char* kDanmaku = "一起飞";

class RoomMember : public px::test::RoomTest {
 protected:
  // Enters the live from the home screen as its list would, playing `stream`; returns
  // once the video is prepared and the overlay is in the room's conversation.
  std::shared_ptr<PXWatchController> enterTheRoom(const std::string& stream) {
    os::UserDefaults::standard().setBool_forKey(true, "SandBox_ClearTip");  // seen before
    // A person taps a live a while after the launch: messaging is connected by then.
    // (A room joined before that is joined again on the pump's 17th tick.)
    auto xmpp = PXXMPPManager::instance();
    EXPECT_TRUE(waitFor([&] { return xmpp->imClient()->status() == os::im::Status::Opened; }, 30));
    PXLiveManager::instance()->enterLiveWithId_currentController_type_secret_stream_anchor(
        kLive, home(), 1, false, stream, anchor(kAnchorUid, "夜猫主播"));
    auto watch = top<PXWatchController>();
    if (!watch) return nullptr;
    finishTransitions();
    auto overlay = watch->liveInteractionController();
    bool ready = waitFor([&] { return watch->playerController->isPreparedToPlay(); }, 30);
    EXPECT_TRUE(ready) << "the video plays";
    ready = ready && waitUntilInRoom(*overlay);
    EXPECT_TRUE(overlay->room().imConversation) << "the overlay is in the room's conversation";
    return ready ? watch : nullptr;
  }

  static bool danmakuFlying(PXLiveInteractionController& overlay, const std::string& body) {
    for (const auto& lane : {overlay.entries().danmakuAnimate01, overlay.entries().danmakuAnimate02, overlay.entries().danmakuAnimate03})
      if (lane && lane->isAnimating() && lane->liveMessage() && lane->liveMessage()->bodyText() == body) return true;
    return false;
  }
  static std::shared_ptr<PXLiveMessage> bufferedLine(PXLiveInteractionController& overlay, const std::string& body) {
    for (const auto& m : overlay.messages().bufferMessageArray)
      if (m->bodyText() == body) return m;
    for (const auto& m : overlay.messages().liveMessageArray)
      if (m->bodyText() == body) return m;
    return nullptr;
  }
};

// The second instance: the administrator. It enters, waits for the viewer's line and
// danmaku, silences the viewer from its user card, waits for the live's end and
// prints what it saw.
class MeetingPeer : public RoomMember {
 public:
  void TestBody() override {
    PXConfig::shared().set("net.apiHost", env("PX_MEETING_API"));
    PXConfig::shared().set("im.brokerPort", env("PX_MEETING_BROKER"));
    storeLogin(kAdminUid, "木子", kAdminLoginKey, "13800000013");
    launch();
    loop().advance(0.5);
    settle();
    auto watch = enterTheRoom(env("PX_MEETING_STREAM"));
    ASSERT_TRUE(watch);
    auto overlay = watch->liveInteractionController();
    std::ofstream(env("PX_MEETING_READY")) << "ready\n";

    ASSERT_TRUE(waitFor([&] { return bufferedLine(*overlay, kChatLine) && danmakuFlying(*overlay, kDanmaku); }, 30));
    auto line = bufferedLine(*overlay, kChatLine);
    std::printf("CHAT %s %d %s\n", line->uidText().c_str(), static_cast<int>(line->type), line->nameText().c_str());
    std::printf("DANMAKU %s\n", kDanmaku);

    // The viewer's card, then its manage menu: silence.
    overlay->cards().getUserRevealWithTid(devserver::world::kDemoUid);
    ASSERT_TRUE(waitFor([&] {
      auto card = overlay->cards().userReveal();
      return card && card->managerButton && !card->managerButton->isHidden();
    }));
    overlay->cards().userReveal()->managerButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    auto menu = shownOnWindow<os::ui::ActionSheet>();
    ASSERT_TRUE(menu);
    menu->tapButtonWithTitle("禁言");
    ASSERT_TRUE(waitFor([&] { return toasted("禁言成功"); }));
    std::printf("SILENCED\n");
    std::fflush(stdout);

    ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }, 30));
    std::printf("END %d\n", overlay->isClosed() ? 1 : 0);
    std::fflush(stdout);
  }
};

// Registered only when this process is the peer, so a normal run lists no such test.
const bool kPeerRegistered = env("PX_MEETING_PEER") &&
                             (::testing::RegisterTest("MeetingPeer", "Run", nullptr, nullptr, __FILE__, __LINE__,
                                                      []() -> ::testing::Test* { return new MeetingPeer; }),
                              true);

class RoomMeetingTest : public RoomMember {
 protected:
  RoomMeetingTest() { PXConfig::shared().set("im.brokerPort", std::to_string(broker.port())); }
  ~RoomMeetingTest() override { PXConfig::shared().unset("im.brokerPort"); }

  px::test::LiveBroker broker;
};

TEST_F(RoomMeetingTest, AViewerAndAnAdministratorChatAreSilencedAndSeeTheLiveEnd) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  const std::string stream = rtmp.rtmpURL("s1001");
  px::test::TestStreamPublisher publisher(stream);
  ASSERT_TRUE(publisher.start()) << publisher.error();
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start()) << broker.log();
  devserver::world::linkRoomChatRelay(server(), relay);
  devserver::world::linkModerationRelay(server(), relay);
  devserver::world::appointAdministrator(server(), kAnchorUid, kAdminUid);
  // The administrator signed in on its phone before.
  auto accounts = devserver::world::accountsOf(server());
  auto admin = accounts->user(kAdminUid);
  ASSERT_TRUE(admin);
  accounts->addUser(admin->signedIn(kAdminLoginKey));

  // The viewer is in the room first.
  launchSignedIn();
  auto watch = enterTheRoom(stream);
  ASSERT_TRUE(watch) << broker.log();
  auto overlay = watch->liveInteractionController();
  auto room = overlay->liveRoomModel();

  px::test::TempDir peerHome;
  std::string output = peerHome.path() + "/out.txt", ready = peerHome.path() + "/ready";
  pid_t pid = px::test::startPeerProcess(
      "MeetingPeer.Run",
      {"PX_MEETING_PEER=1", "PX_MEETING_API=" + server().hostPort(), "PX_MEETING_BROKER=" + std::to_string(broker.port()),
       "PX_MEETING_STREAM=" + stream, "PX_MEETING_READY=" + ready},
      output);
  ASSERT_GT(pid, 0);
  auto peerSaid = [&] { return px::test::readPeerOutput(output); };
  ASSERT_TRUE(waitFor([&] { return std::ifstream(ready).good(); }, 60)) << peerSaid();

  // The administrator's entry, announced by the server: at level 62 the big animation
  // plays it, and the entry line does not show it a second time.
  ASSERT_TRUE(waitFor([&] {
    auto big = overlay->entries().enterAnimate();
    return big && big->animating && big->liveMessage() && big->liveMessage()->uidText() == kAdminUid;
  }, 20));
  EXPECT_EQ(overlay->entries().enterAnimate()->liveMessage()->nameText(), "木子");
  for (const auto& waiting : overlay->entries().enterMessageArray) EXPECT_NE(waiting->uidText(), kAdminUid);
  loop().advance(0.3);
  auto entryLine = overlay->entries().enterLabel;
  EXPECT_FALSE(entryLine && entryLine->enterMessage() && entryLine->enterMessage()->uidText() == kAdminUid);

  // A chat line: the viewer's own echo, and the administrator receives it.
  overlay->chat().sendMessageBarAppear();
  auto bar = overlay->chat().sendMessageBar();
  bar->textField->insertText(kChatLine);
  overlay->chat().sendMessageStep();
  ASSERT_TRUE(waitFor([&] { return bufferedLine(*overlay, kChatLine) != nullptr; }));
  EXPECT_EQ(bufferedLine(*overlay, kChatLine)->uidText(), devserver::world::kDemoUid);
  // A danmaku, paid and announced by the server to both.
  bar->barrageSwitch->switchValueChange();
  bar->textField->insertText(kDanmaku);
  overlay->chat().sendMessageStep();
  ASSERT_TRUE(waitFor([&] { return danmakuFlying(*overlay, kDanmaku); }));
  bar->barrageSwitch->switchValueChange();

  // The screen: the video, the chat lines over it and the bottom bar.
  ASSERT_TRUE(waitFor([&] {
    loop().advance(0.3);
    return overlay->messages().bufferMessageArray.empty();
  }));
  watch->view()->endEditing(true);
  loop().advance(1);
  auto snap = watch->view()->snapshotImage(1);
  auto video = watch->playerController->view()->snapshotImage(1);
  ASSERT_TRUE(snap && video);
  snap->writePNG(os::Sandbox::temporaryDirectory() + "/room-meeting.png");
  EXPECT_EQ(differingPixels(*snap, *video, os::gfx::makeRect(20, 200, 330, 120)), 0) << "the video shows";
  auto list = overlay->messages().messageView->convertRect_toView(overlay->messages().messageView->bounds(), watch->view().get());
  EXPECT_GT(differingPixels(*snap, *video, list), 50) << "chat lines drawn over the video";
  for (const auto& b : {overlay->room().messageButton, overlay->room().giftButton, overlay->closeButton()})
    EXPECT_GT(differingPixels(*snap, *video, b->convertRect_toView(b->bounds(), watch->view().get())), 20)
        << "a bottom bar button is drawn";

  // The administrator silences the viewer: the room says so and the next line stays.
  ASSERT_TRUE(waitFor([&] { return room->forbid; }, 30)) << broker.log();
  EXPECT_TRUE(devserver::world::isSilenced(server(), kLive, devserver::world::kDemoUid));
  const auto mirrorsBefore = sent("im.sendRoomMsg").size();
  overlay->chat().sendMessageBarAppear();  // refused: no keyboard
  bar->textField->setText("还能说话吗");
  overlay->chat().sendMessageStep();
  EXPECT_EQ(bar->textField->text(), "还能说话吗");
  EXPECT_TRUE(toasted(PXOverlayChat::kSilencedText));
  loop().advance(1);
  EXPECT_EQ(bufferedLine(*overlay, "还能说话吗"), nullptr);
  EXPECT_EQ(sent("im.sendRoomMsg").size(), mirrorsBefore);

  // The live ends from the server: the end page with the live's figures, and nobody
  // reports leaving.
  auto leaves = [&] {
    std::size_t n = 0;
    for (const auto& c : sent("live.enterLeave")) n += c.params.dict().get("type").toInt() == 2;
    return n;
  };
  devserver::world::publishRoomMessage(
      relay, "room-1001",
      {{"type", 9}, {"uid", "10000"}, {"roomId", kLive},
       {"body", os::json::write(os::Value(os::Dictionary{{"watchCount", 321}, {"income", 88}, {"timeLong", 3600}})).text}});
  ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }, 20));
  EXPECT_TRUE(overlay->isClosed());
  EXPECT_EQ(room->num, 321);

  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string out = peerSaid();
  EXPECT_NE(out.find(std::string("CHAT ") + devserver::world::kDemoUid + " 1 " + devserver::world::kDemoNickName + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string("DANMAKU ") + kDanmaku + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SILENCED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("END 1\n"), std::string::npos) << out;
  loop().advance(1);
  EXPECT_EQ(leaves(), 0u);
}

}  // namespace

}  // namespace room_meeting_test
