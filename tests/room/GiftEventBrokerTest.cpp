// Gift events through the real broker: the devserver's storm publishes them to the
// room from the server's topic and the overlay shows them (lines, banners, the feeder
// on the manual clock); a member who writes a gift event into the room is not heard.

#include "tests/room/lines/LinesFixture.h"

#include "devserver/world/GiftEvents.h"
#include "gifts/public/PXGiftAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/RawMqtt.h"
#include "room/overlay/PXOverlayGifts.h"

namespace gift_event_broker_test {

using px::test::LinesTest;

devserver::world::SampleGiftEvent rose(const char* from, long long num) {
  return {.fromUid = from, .fromName = "观众", .fromHead = "http://x/head.png", .level = 12, .toUid = "10002",
          .toName = "主播", .name = "玫瑰", .icon = "http://x/rose.png", .price = 1, .giftCode = 7, .giftNum = num};
}

std::size_t queued(PXLiveInteractionController& o) { return o.gifts().giftMessageArray01.size() + o.gifts().giftMessageArray02.size(); }

TEST_F(LinesTest, AStormFromTheServerReachesTheTracksInOrder) {
  // Two quantities of 520 from one sender and a single from another.
  long long kernix = devserver::world::playGiftStorm(server(), *relay, kRoom, rose("10005", 520), 2);
  devserver::world::playGiftStorm(server(), *relay, kRoom, rose("10006", 1), 1);
  EXPECT_EQ(kernix, 1040);
  settle();
  ASSERT_EQ(buffered("赠送了520个玫瑰").size(), 2u);
  ASSERT_EQ(buffered("赠送了1个玫瑰").size(), 1u);
  EXPECT_EQ(buffered("赠送了520个玫瑰")[0]->url.str(), "http://x/rose.png");
  // Both runs of 52 wait on track 1 behind each other; the other sender got track 2.
  EXPECT_EQ(overlay->gifts().giftMessageArray01.size(), 104u);
  EXPECT_EQ(overlay->gifts().giftMessageArray02.size(), 1u);
  EXPECT_EQ(overlay->gifts().giftMessageArray01.front()->bgColorStr.str(), "bg_sms_gift_520");

  loop().advance(0.5);
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftMessage()->giftNum, 10);
  EXPECT_EQ(overlay->gifts().giftAnimate02->giftMessage()->fromUid.str(), "10006");
  for (int tick = 2; tick <= 52; ++tick) loop().advance(0.5);
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftMessage()->giftNum, 520);
  loop().advance(0.5);  // the second run starts over on the same banner
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftMessage()->giftNum, 10);
}

TEST_F(LinesTest, AGiftEventWrittenByAMemberIsNotHeard) {
  px::test::RawConnection writer(broker.port(), "10005", "10005:W:gift");
  ASSERT_TRUE(writer.connected());
  auto forged = rose("10005", 1314);
  forged.total = 999999;
  EXPECT_GE(writer.publish(os::im::topics::roomFromUser(kRoom, "10005"), forged.envelope()), 0);
  settle();
  EXPECT_TRUE(buffered("赠送了1314个玫瑰").empty());
  EXPECT_EQ(queued(*overlay), 0u);
}

}  // namespace gift_event_broker_test
