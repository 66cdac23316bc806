// Red pockets in one room across three app instances on the real broker and one
// devserver: this process (user 10001) puts a red pocket into live 1001 through the
// dispatch panel; a second instance (10002, a process of its own) sees the badge,
// opens the red pocket and grabs it (good luck); a third (10003) sees it announced,
// sees it go when it is emptied, and taps its chat notice: bad luck. The red pocket
// leaves every overlay. A red-pocket message written by a user into the room is not
// taken for the server's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/Wallet.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "os/system/Sandbox.h"
#include "os/ui/Window.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRedPockets.h"
#include "room/overlay/PXOverlayRoom.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/PeerProcess.h"
#include "tests/support/os/RawMqtt.h"

namespace red_pocket_room_test {

using namespace os::ui;

const char* env(const char* name) { return std::getenv(name); }

// One app instance in live 1001 as `uid`: signed in, messaging open, the overlay
// shown and in the room's conversation.
class RoomMember {
 public:
  RoomMember(px::test::MainLoop& loop, const std::string& apiHost, int brokerPort, const std::string& uid)
      : loop_(loop) {
    PXConfig::shared().set("net.apiHost", apiHost);
    PXConfig::shared().set("im.brokerPort", std::to_string(brokerPort));
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::provide<PXXMPPManager>();
    routes_ = px::test::TestRoutes::install();
    if (!currentUserSession()) BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = std::stoll(uid);
    user->userInfo->name = "用户" + uid;
    user->loginKey = "demo-login-key-" + uid;
    user->setUserLogined(true);
    window_ = std::make_shared<Window>(Screen::main().bounds());
    window_->makeKeyAndVisible();

    auto xmpp = PXXMPPManager::instance();
    xmpp->connectServer();
    loop_.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Opened; }, 15);

    auto room = std::make_shared<PXLiveRoomModel>();
    room->liveId = 1001;
    room->anchor = std::make_shared<PXAnchor>();
    room->anchor->uid = "10002";
    room->anchor->name = "小青";
    room->conversationId = "room-1001";
    overlay = PXLiveInteractionController::create();
    overlay->setLiveRoomModel(room);
    window_->addSubview(overlay->view());
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    overlay->liveInfoPrepare();
    overlay->userInteractionPrepared();
    loop_.runUntil([&] { return overlay->room().imConversation != nullptr; }, 15);
  }
  ~RoomMember() {
    overlay->closeLiveRoomOperation();
    if (auto xmpp = PXXMPPManager::instance()) {
      xmpp->disConnectServer();
      loop_.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 5);
    }
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset("im.brokerPort");
  }
  bool joined() const { return overlay->room().imConversation != nullptr; }
  bool waitFor(const std::function<bool()>& done, double seconds = 60) { return loop_.runUntil(done, seconds); }

  std::shared_ptr<PXLiveInteractionController> overlay;

 private:
  px::test::MainLoop& loop_;
  std::shared_ptr<px::test::TestRoutes> routes_;
  std::shared_ptr<Window> window_;
};

// The ids of the red pockets announced in the room's chat so far (waiting for the
// pump or shown).
std::vector<std::string> announced(const PXLiveInteractionController& overlay) {
  std::vector<std::string> out;
  auto collect = [&](const auto& lines) {
    for (const auto& m : lines)
      if (m->type == 15) out.push_back(m->bodyText());
  };
  collect(overlay.messages().bufferMessageArray);
  collect(overlay.messages().liveMessageArray);
  return out;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The other instances. They exist as tests only in the processes the room test
// starts (see the registration below).
void runPeer(px::test::MainLoop& loop) {
  const std::string uid = env("PX_POCKET_PEER");
  RoomMember me(loop, env("PX_PEER_API"), std::atoi(env("PX_PEER_BROKER")), uid);
  ASSERT_TRUE(me.joined());
  say("JOINED");
  auto overlay = me.overlay;
  ASSERT_TRUE(me.waitFor([&] { return !announced(*overlay).empty(); }));
  const std::string id = announced(*overlay).back();

  if (uid == "10002") {
    // Nobody else grabs it: it is on the button until this user does.
    ASSERT_FALSE(overlay->redPockets().redpocketBtn()->isHidden());
    say("BADGE " + overlay->redPockets().pointBtn()->titleForState(ControlStateNormal).value_or(""));
    // Opens it from the red-pocket button and grabs it.
    overlay->redPockets().redpocketBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(me.waitFor([&] { return !overlay->redPockets().openView()->isHidden(); }));
    overlay->redPockets().openView()->openButton->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(me.waitFor([&] { return !overlay->redPockets().goodLuckView()->isHidden(); }));
    say("GOOD " + overlay->redPockets().goodLuckView()->diamondCountLabel->text());
    // Its luck list: one record, this user's.
    overlay->redPockets().goodLuckView()->checkBtn->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(me.waitFor([&] { return overlay->redPockets().goodLuckView()->listArray().size() == 1; }));
    say("RECORD " + overlay->redPockets().goodLuckView()->listArray()[0]->name.str());
  } else {
    // Sees it go when it is emptied, then taps its notice in the chat.
    ASSERT_TRUE(me.waitFor([&] { return overlay->redPockets().redPocketArray.empty(); }));
    EXPECT_TRUE(overlay->redPockets().redpocketBtn()->isHidden());
    overlay->redPockets().redPocketNoticeDelegate()->didClickImageView(id);
    ASSERT_TRUE(me.waitFor([&] { return !overlay->redPockets().badLuckView()->isHidden(); }));
    say("BAD " + overlay->redPockets().badLuckView()->timeLabel->text());
  }
  ASSERT_TRUE(me.waitFor([&] { return overlay->redPockets().redPocketArray.empty(); }));
  say("GONE");
}

class RedPocketPeer : public px::test::AppTest {
 public:
  void TestBody() override { runPeer(loop()); }
};

// Registered only when this process is a peer, so a normal run lists no such test.
const bool kPeerRegistered = env("PX_POCKET_PEER") &&
                             (::testing::RegisterTest("RedPocketPeer", "Run", nullptr, nullptr, __FILE__, __LINE__,
                                                      []() -> ::testing::Test* { return new RedPocketPeer; }),
                              true);

// A peer process: this test binary, running RedPocketPeer.Run as `uid`.
struct Peer {
  Peer() = default;
  Peer(Peer&& o) noexcept : pid(std::exchange(o.pid, -1)), output(std::move(o.output)) {}
  Peer(const Peer&) = delete;
  // A peer still running when the test gives up is stopped.
  ~Peer() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  std::string output;
  std::string text() const { return px::test::readPeerOutput(output); }
  bool said(const std::string& line) const { return text().find(line + "\n") != std::string::npos; }
};

Peer startPeer(const std::string& uid, const std::string& home, const std::string& api, int brokerPort) {
  Peer peer;
  peer.output = home + "/out-" + uid + ".txt";
  peer.pid = px::test::startPeerProcess(
      "RedPocketPeer.Run",
      {"PX_POCKET_PEER=" + uid, "PX_PEER_API=" + api, "PX_PEER_BROKER=" + std::to_string(brokerPort)}, peer.output);
  return peer;
}

bool exitedCleanly(Peer& peer) {
  int status = 0;
  if (::waitpid(peer.pid, &status, 0) != peer.pid) return false;
  peer.pid = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RedPocketRoomTest : public px::test::AppTest {};

TEST_F(RedPocketRoomTest, OneDispatchesAnotherGrabsAThirdHasBadLuckAndThePocketLeavesEveryOverlay) {
  px::test::LiveBroker broker;
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start()) << broker.log();
  devserver::world::linkPocketsRelay(server(), relay);
  px::test::TempDir home;

  RoomMember me(loop(), server().hostPort(), broker.port(), "10001");
  ASSERT_TRUE(me.joined()) << broker.log();
  auto overlay = me.overlay;

  Peer lucky = startPeer("10002", home.path(), server().hostPort(), broker.port());
  Peer late = startPeer("10003", home.path(), server().hostPort(), broker.port());
  ASSERT_GT(lucky.pid, 0);
  ASSERT_GT(late.pid, 0);
  ASSERT_TRUE(me.waitFor([&] { return lucky.said("JOINED") && late.said("JOINED"); }, 60))
      << lucky.text() << late.text();

  // A user writing a red-pocket message into the room is not the server.
  px::test::RawConnection forger(broker.port(), "10009", "10009:PHONE:t");
  ASSERT_TRUE(forger.connected());
  std::string forged = os::json::write(os::Value(os::Dictionary{
      {"type", 30}, {"body", os::Dictionary{{"type", 15}, {"body", "999"}, {"uid", "10009"}, {"roomId", 1001}}}})).text;
  forger.publish(os::im::topics::roomFromUser("room-1001", "10009"), forged);

  // The minimum, sent from the dispatch panel: one share.
  overlay->redPockets().getPocketInfoRequestion();
  ASSERT_TRUE(me.waitFor([&] { return !overlay->redPockets().dispatchView()->isHidden(); }));
  EXPECT_EQ(overlay->redPockets().dispatchView()->diamondTF->text(), "100");
  overlay->redPockets().dispatchView()->sendRedpocketBtn->sendActionsForControlEvents(ControlEventTouchUpInside);
  ASSERT_TRUE(me.waitFor([&] { return overlay->redPockets().dispatchView()->isHidden(); }));
  EXPECT_EQ(devserver::world::walletOf(server()).diamonds("10001"), devserver::world::Wallet::kStartingDiamonds - 100);

  // The sender sees its own red pocket announced, and only that one.
  ASSERT_TRUE(me.waitFor([&] { return !announced(*overlay).empty(); })) << broker.log();
  auto ids = announced(*overlay);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_NE(ids[0], "999");

  // Emptied by the grab: gone from this overlay too.
  ASSERT_TRUE(me.waitFor([&] { return overlay->redPockets().redPocketArray.empty(); }, 60)) << lucky.text() << late.text();
  EXPECT_TRUE(overlay->redPockets().redpocketBtn()->isHidden());

  EXPECT_TRUE(exitedCleanly(lucky)) << lucky.text();
  EXPECT_TRUE(exitedCleanly(late)) << late.text();
  EXPECT_TRUE(lucky.said("BADGE 1")) << lucky.text();
  EXPECT_TRUE(lucky.said("GOOD 100")) << lucky.text();
  EXPECT_TRUE(lucky.said("RECORD 用户10002") || lucky.said("RECORD 小青")) << lucky.text();
  EXPECT_TRUE(lucky.said("GONE")) << lucky.text();
  EXPECT_NE(late.text().find("BAD "), std::string::npos) << late.text();
  EXPECT_NE(late.text().find("秒被抢光"), std::string::npos) << late.text();
  EXPECT_TRUE(late.said("GONE")) << late.text();
  EXPECT_EQ(devserver::world::walletOf(server()).diamonds("10002"), devserver::world::Wallet::kStartingDiamonds + 100);
  EXPECT_EQ(devserver::world::walletOf(server()).diamonds("10003"), devserver::world::Wallet::kStartingDiamonds);
}

}  // namespace red_pocket_room_test
