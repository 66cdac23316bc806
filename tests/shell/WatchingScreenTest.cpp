// The watching screen with its room overlay against real peers: nginx-rtmp with a
// publisher, the devserver, mosquitto and the server's relay. Room lines the server
// publishes to the room reach the chat list through the pump; the screen's picture
// shows the video, the chat lines and the bottom bar.

#include <gtest/gtest.h>

#include "devserver/ImRelay.h"
#include "os/core/Json.h"
#include "os/gfx/Geometry.h"
#include "os/media/MediaPlayer.h"
#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"
#include "models/PXLiveRoomModel.h"
#include "room/PXWatchController.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "tests/shell/RoomFixture.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/BrokerFixture.h"

namespace watching_screen_test {

namespace {

// The broker is a member and the port is set in the constructor body, so the broker already exists
// when its port is read. On the way out the destructor body removes the setting before the broker
// member is destroyed, so the configuration does not name a broker that is gone.
class WatchingScreenTest : public px::test::RoomTest {
 protected:
  WatchingScreenTest() { PXConfig::shared().set("im.brokerPort", std::to_string(broker.port())); }
  ~WatchingScreenTest() override { PXConfig::shared().unset("im.brokerPort"); }
  px::test::LiveBroker broker;
};

// Builds one room line as JSON in two layers: an outer record of type 30 whose body is the chat
// line itself, with its own type and a fixed level of 20. For example, roomLine(2, "30001", "观众1",
// "x") gives type 30 outside and type 2, uid 30001 inside.
std::string roomLine(int type, const std::string& uid, const std::string& name, const std::string& body) {
  os::Dictionary line{{"type", type}, {"uid", uid}, {"name", name}, {"level", 20}, {"body", body}};
  return os::json::write(os::Value(os::Dictionary{{"type", 30}, {"body", line}})).text;
}

TEST_F(WatchingScreenTest, ServerLinesReachTheChatListAndTheScreenShowsVideoLinesAndBar) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  px::test::TestStreamPublisher publisher(rtmp.rtmpURL("s501"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  // The relay takes the port of the fixture's broker, the same one written to im.brokerPort, so
  // what it publishes and what the application listens to meet at one broker.
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start()) << broker.log();
  launchSignedIn();
  os::UserDefaults::standard().setBool_forKey(true, "SandBox_ClearTip");  // seen before
  // Queued before the room is entered, so it is waiting when the request comes. The conversationId
  // here must match the room name given to publishToRoom below, or the lines would go to another
  // room.
  server().queueReply("live.enterLeave", devserver::Reply::json(os::Dictionary{
                                             {"state", true},
                                             {"status", true},
                                             {"conversationId", "room-501"},
                                             {"num", 12},
                                             {"anchor", os::Dictionary{{"uid", "20001"}, {"name", "夜猫主播"}, {"level", 33}}}}));
  auto a = anchor("20001", "夜猫主播");
  PXLiveManager::instance()->enterLiveWithId_currentController_type_secret_stream_anchor(501, home(), 1, false,
                                                                                         rtmp.rtmpURL("s501"), a);
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  auto player = watch->playerController;
  auto overlay = watch->liveInteractionController();
  finishTransitions();
  ASSERT_TRUE(waitFor([&] { return player->isPreparedToPlay(); }, 30));
  // Publishing waits until the overlay has joined, so the lines go to a room that already has its
  // listener.
  ASSERT_TRUE(waitUntilInRoom(*overlay)) << broker.log();

  for (int i = 1; i <= 3; ++i)
    relay.publishToRoom("room-501", roomLine(2, "3000" + std::to_string(i), "观众" + std::to_string(i),
                                             "第" + std::to_string(i) + "条弹幕之外的聊天"));
  ASSERT_TRUE(waitFor([&] { return overlay->messages().bufferMessageArray.size() >= 3; }, 10));
  // The pump shows them one per tick, in order.
  std::size_t before = overlay->messages().liveMessageArray.size();
  // The counts are taken relative to the lines already in the list. An advance of 0.3 brings one
  // line and a further 0.6 brings two more, so three ticks fit in 0.9.
  loop().advance(0.3);
  EXPECT_EQ(overlay->messages().liveMessageArray.size(), before + 1);
  loop().advance(0.6);
  ASSERT_EQ(overlay->messages().liveMessageArray.size(), before + 3);
  EXPECT_EQ(overlay->messages().liveMessageArray.back()->bodyText(), "第3条弹幕之外的聊天");
  loop().advance(1);

  // The player's view is clear until its first picture: compare once the video shows.
  ASSERT_TRUE(waitFor(
      [&] {
        // A missing snapshot counts as not ready yet. An alpha above 0.99 at this one point is
        // taken as the sign that a picture covers the view.
        auto shown = player->view()->snapshotImage(1);
        return shown && shown->pixelAt(187, 300).a > 0.99;
      },
      30));
  auto snap = watch->view()->snapshotImage(1);
  auto video = player->view()->snapshotImage(1);
  ASSERT_TRUE(snap && video);
  std::string dir = os::Sandbox::temporaryDirectory();
  // Written before the comparisons, so the picture is on disk to look at when one of them fails.
  snap->writePNG(dir + "/watching-screen.png");
  // Counts the pixels in a rectangle that differ between the whole screen and the player's view
  // alone. Both pictures are read at the same coordinates, so the player's view has to line up
  // with the screen's origin.
  auto differs = [&](const os::Rect& r) { return differingPixels(*snap, *video, r); };
  EXPECT_EQ(differs(os::gfx::makeRect(20, 200, 330, 200)), 0) << "the video between the top strip and the chat";
  // The list's bounds are converted to the screen's coordinates first, since differs reads the
  // picture of the whole screen.
  auto list = overlay->messages().messageView->convertRect_toView(overlay->messages().messageView->bounds(), watch->view().get());
  EXPECT_GT(differs(list), 50) << "chat lines drawn over the video";
  for (const auto& b : {overlay->room().messageButton, overlay->room().privateMessageButton, overlay->room().giftButton, overlay->closeButton()}) {
    auto r = b->convertRect_toView(b->bounds(), watch->view().get());
    EXPECT_GT(differs(r), 20) << "a bottom bar button is drawn";
  }
  // Leaves the room while the publisher, the relay and the stream server are still up; they are
  // locals and go away when the test returns.
  watch->leaveLiveRoom();
  finishTransitions();
}

}  // namespace

}  // namespace watching_screen_test
