// The overlay's room conversation on a real broker: joined at the first prepare, a
// failed join retried every 17th tick until the broker is back, quit on closing.

#include "devserver/ImRelay.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "tests/messaging/MessagingFixture.h"
#include "tests/support/os/WaitUntil.h"

namespace room_rejoin_test {

namespace {

class RoomRejoinTest : public px::test::MessagingTest {
 protected:
  std::shared_ptr<PXLiveInteractionController> makeOverlay() {
    auto room = std::make_shared<PXLiveRoomModel>();
    room->liveId = 501;
    room->anchor = std::make_shared<PXAnchor>();
    room->anchor->uid = "20001";
    room->conversationId = "room-501";
    auto overlay = PXLiveInteractionController::create();
    overlay->setLiveRoomModel(room);
    overlay->view();
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    return overlay;
  }
};

TEST_F(RoomRejoinTest, AJoinThatFailedWhileTheBrokerWasDownIsRetriedEverySeventeenthTick) {
  auto xmpp = connect();
  auto overlay = makeOverlay();
  EXPECT_EQ(xmpp->liveMessageManager(), overlay) << "the overlay is the room receiver";

  broker.kill();
  ASSERT_TRUE(loop.runUntil([&] { return xmpp->imClient()->status() != os::im::Status::Opened; }, 10));
  overlay->liveInfoPrepare();
  overlay->liveInfoPrepare();  // the second prepare changes nothing
  loop.runUntilIdle();
  EXPECT_FALSE(overlay->room().imConversation) << "no join without the broker";

  ASSERT_TRUE(broker.restart()) << broker.log();
  // The client reconnects on its own delays, which run on the clock: the clock moves a
  // tick at a time while the client waits to try again, and stands while it connects
  // (the broker's work, in wall time), until the client is back.
  auto client = xmpp->imClient();
  ASSERT_TRUE(px::test::waitUntil([&] {
    if (client->status() == os::im::Status::Paused) loop.advance(PXOverlayMessageList::kPumpInterval);
    loop.runUntil([&] { return client->status() == os::im::Status::Opened; }, 0.2);
    return client->status() == os::im::Status::Opened;
  })) << os::im::statusName(client->status()) << "\n" << broker.log();
  // From then on the overlay retries by its pump's ticks: the retry is due by the 17th
  // tick. Past it, only the broker's answer to the join is waited for, in wall time,
  // the clock standing.
  for (int tick = 0; tick < PXOverlayMessageList::kWatcherRefreshTicks; ++tick) {
    loop.advance(PXOverlayMessageList::kPumpInterval);
  }
  loop.runUntil([&] { return overlay->room().imConversation && overlay->room().imConversation->isJoined(); }, 60);
  ASSERT_TRUE(overlay->room().imConversation) << broker.log();
  EXPECT_EQ(overlay->room().imConversation->conversationId(), "room-501");
  EXPECT_TRUE(overlay->room().imConversation->isJoined());

  overlay->closeLiveRoomOperation();
  loop.runUntil([&] { return !xmpp->imClient()->conversationForId("room-501")->isJoined(); }, 5);
  EXPECT_FALSE(xmpp->imClient()->conversationForId("room-501")->isJoined());
  EXPECT_FALSE(xmpp->liveMessageManager()) << "the room receiver is cleared";
  EXPECT_FALSE(overlay->messages().messgeLink()) << "the pump stopped";
}

}  // namespace

}  // namespace room_rejoin_test
