// The road of a gift: a viewer sends a combo and a quantity of 520 in a live room, and
// a second app instance in the same room (this test binary in a process of its own,
// signed in as another viewer, with its own sandbox) shows the gift lines, the banners
// counting up on their track and the Kernix counter. Real peers: mosquitto with the
// auth plugin, the devserver with its relay and its gifts world.

#include "tests/room/lines/LinesFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "devserver/world/Gifts.h"
#include "gifts/public/PXGiftAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXGiftModel.h"
#include "gifts/public/PXGiftSheetView.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/PeerProcess.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"

namespace gift_road_test {

using namespace px::test;

const char* env(const char* name) { return std::getenv(name); }

std::size_t giftLines(PXLiveInteractionController& overlay) {
  std::size_t n = 0;
  for (const auto& m : overlay.messages().bufferMessageArray) n += m->bodyText().rfind("赠送了", 0) == 0 ? 1 : 0;
  return n;
}

// The second instance: another viewer in room-1001. It waits for the expected gift
// lines, then runs its feeder tick by tick and prints what it showed.
void runPeer() {
  os::Sandbox::setDataRoot(env("PX_PEER_HOME"));
  MainLoop loop;
  PXConfig::shared().set("net.apiHost", env("PX_PEER_API"));
  PXConfig::shared().set("im.brokerPort", env("PX_PEER_BROKER"));
  BaseUserSession::provide<DatabaseManager>();
  BaseUserSession::provide<PXXMPPManager>();
  auto routes = TestRoutes::install();
  auto window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  signInAsSampleUser("10003", "阿杰");
  auto xmpp = PXXMPPManager::instance();
  xmpp->connectServer();
  ASSERT_TRUE(loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Opened; }));

  auto room = std::make_shared<PXLiveRoomModel>();
  room->liveId = 1001;
  room->conversationId = std::string("room-1001");
  room->anchor = std::make_shared<PXAnchor>();
  room->anchor->uid = std::string("20001");  // the live's anchor
  auto host = std::make_shared<os::ui::ViewController>();
  auto nav = os::ui::NavigationController::make(host);
  window->setRootViewController(nav);
  auto overlay = PXLiveInteractionController::create();
  overlay->setLiveRoomModel(room);
  overlay->setCurrentController(host);
  host->view()->addSubview(overlay->view());
  overlay->viewWillAppear(false);
  overlay->viewDidAppear(false);
  overlay->liveInfoPrepare();
  ASSERT_TRUE(loop.runUntil([&] { return overlay->room().imConversation != nullptr; }));
  std::ofstream(env("PX_PEER_READY")) << "ready\n";

  const std::size_t expected = std::atoi(env("PX_PEER_LINES"));
  ASSERT_TRUE(loop.runUntil([&] { return giftLines(*overlay) >= expected; }, 60));
  std::printf("LINES");
  for (const auto& m : overlay->messages().bufferMessageArray)
    if (m->bodyText().rfind("赠送了", 0) == 0) std::printf("|%s", m->bodyText().c_str());
  std::printf("\nTRACK1");
  while (!overlay->gifts().giftMessageArray01.empty() || !overlay->gifts().giftMessageArray02.empty()) {
    loop.advance(PXOverlayGifts::kGiftFeederInterval);
    if (auto shown = overlay->gifts().giftAnimate01->giftMessage())
      std::printf(" x%lld", static_cast<long long>(shown->giftStartNum + shown->giftNum));
  }
  std::printf("\nTRACK2SHOWN %d\nKERNIX %lld\n", overlay->gifts().giftAnimate02->isHidden() ? 0 : 1,
              static_cast<long long>(overlay->gifts().kernixCount()));
  loop.advance(3);
  std::printf("HIDDEN %d\n", overlay->gifts().giftAnimate01->isHidden() ? 1 : 0);
  std::fflush(stdout);
  overlay->closeLiveRoomOperation();
  xmpp->disConnectServer();
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 10);
}

class GiftPeer : public ::testing::Test {
 public:
  void TestBody() override { runPeer(); }
};

// Registered only when this process is the peer, so a normal run lists no such test.
const bool kPeerRegistered = env("PX_GIFT_PEER") &&
                             (::testing::RegisterTest("GiftPeer", "Run", nullptr, nullptr, __FILE__, __LINE__,
                                                      []() -> ::testing::Test* { return new GiftPeer; }),
                              true);

class GiftRoadTest : public LinesTest {};

TEST_F(GiftRoadTest, AComboAndA520ReachASecondInstanceAsLinesBannersAndTheCounter) {
  devserver::world::linkGiftsRelay(server(), *relay);
  // A gift goes to the live's anchor: the world's 1001 is 20001's.
  room->anchor->uid = std::string("20001");

  // The second instance, as a process of its own; the sender waits until it is in the room.
  TempDir peerHome;
  std::string output = peerHome.path() + "/out.txt", ready = peerHome.path() + "/ready";
  pid_t pid = startPeerProcess("GiftPeer.Run",
                               {"PX_GIFT_PEER=1", "PX_PEER_HOME=" + peerHome.path(), "PX_PEER_API=" + server().hostPort(),
                                "PX_PEER_BROKER=" + std::to_string(broker.port()), "PX_PEER_READY=" + ready,
                                "PX_PEER_LINES=6"},
                               output);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitFor([&] { return std::ifstream(ready).good(); }, 60)) << broker.log();

  // The sender: the catalogue's first gift, sent once and pressed four times in a
  // combo, then a quantity of 520.
  ASSERT_TRUE(waitFor([&] { return !overlay->gifts().giftSheetView()->giftArray().empty(); }));
  auto gift = overlay->gifts().giftSheetView()->giftArray().front();
  ASSERT_EQ(gift->giftCode, 1);
  const long long before = overlay->gifts().giftSheetView()->balance();
  // One at a time, as a finger would: each reply (the new balance) before the next.
  for (int press = 0; press < 5; ++press) {
    overlay->gifts().sendGift_type(gift, press == 0 ? 0 : 1);
    ASSERT_TRUE(waitFor([&] { return overlay->gifts().giftSheetView()->balance() == before - press - 1; }));
  }
  overlay->gifts().sendGift_type_num(gift, 0, 520);
  ASSERT_TRUE(waitFor([&] { return overlay->gifts().giftSheetView()->balance() == before - 525 && giftLines(*overlay) >= 6; }, 30));
  loop().drainQueues();
  // The sender sees its own gifts like everyone else.
  EXPECT_EQ(overlay->gifts().kernixCount(), 525);

  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string out = readPeerOutput(output);
  EXPECT_NE(out.find("LINES|赠送了1个棒棒糖|赠送了1个棒棒糖|赠送了1个棒棒糖|赠送了1个棒棒糖|赠送了1个棒棒糖|赠送了520个棒棒糖\n"),
            std::string::npos)
      << out;
  std::string track = "TRACK1 x1 x2 x3 x4 x5";
  for (int n = 10; n <= 520; n += 10) track += " x" + std::to_string(n);
  EXPECT_NE(out.find(track + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TRACK2SHOWN 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KERNIX 525\n"), std::string::npos) << out;
  EXPECT_NE(out.find("HIDDEN 1\n"), std::string::npos) << out;
}

}  // namespace gift_road_test
