// Moderation reaching a viewer's room on real peers: the anchor's commands go to the
// devserver, whose announcements come through mosquitto to the viewer's overlay; a
// silenced viewer cannot write until the silence is lifted, and an appointed one gets
// the manage button on the next card.
#include <gtest/gtest.h>

#include "devserver/world/Messaging.h"
#include "devserver/world/Moderation.h"
#include "os/core/Json.h"
#include "room/overlay/PXUserReveal.h"
#include "tests/room/lines/LinesFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayMessageList.h"

namespace room_moderation_test {

namespace world = devserver::world;

class RoomModerationTest : public px::test::LinesTest {
 protected:
  void SetUp() override {
    LinesTest::SetUp();
    world::linkModerationRelay(server(), *relay);
    world::addModeratedRoom(server(), kLiveId, kAnchorUid, kRoom);
  }
  // The anchor (another device) acts on the viewer.
  void anchorActs(int type) {
    auto r = px::test::callSignedIn(server(), kAnchorUid, "admin.operate",
                                    {{"type", type}, {"uid", kAnchorUid}, {"tid", kOwnUid}, {"lid", kLiveId}});
    ASSERT_TRUE(r.get("state").toBool()) << r.get("msg").str();
  }
  std::vector<std::shared_ptr<PXLiveMessage>> ofType(int type) {
    std::vector<std::shared_ptr<PXLiveMessage>> out;
    for (const auto& m : overlay->messages().bufferMessageArray)
      if (m->type == type) out.push_back(m);
    return out;
  }
  bool toasted(const std::string& text) {
    auto t = toasts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
};

TEST_F(RoomModerationTest, ASilencedViewerCannotWriteUntilTheSilenceIsLifted) {
  anchorActs(3);
  ASSERT_TRUE(waitFor([&] { return room->forbid; })) << broker.log();
  settle();
  auto notice = ofType(33);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(notice[0]->name.str(), "系统通知");
  EXPECT_EQ(notice[0]->uid.str(), "10000");

  auto sentBefore = server().calls("im.sendRoomMsg").size();
  overlay->chat().sendMessageBarAppear();
  EXPECT_TRUE(toasted(PXOverlayChat::kSilencedText));
  EXPECT_EQ(server().calls("im.sendRoomMsg").size(), sentBefore);

  anchorActs(4);
  ASSERT_TRUE(waitFor([&] { return !room->forbid; })) << broker.log();
}

TEST_F(RoomModerationTest, AnAppointedViewerManagesFromTheNextCard) {
  EXPECT_FALSE(overlay->cards().userReveal()->isManager);
  anchorActs(1);
  ASSERT_TRUE(waitFor([&] { return room->admin == 1; })) << broker.log();
  settle();
  EXPECT_EQ(buffered("恭喜您被主播设为管理员").size(), 1u);
  EXPECT_TRUE(overlay->cards().userReveal()->isManager);

  // Another viewer's card now offers the manage button.
  overlay->cards().getUserRevealWithTid("10003");
  ASSERT_TRUE(waitFor([&] { return overlay->cards().userReveal()->userRevealModel() != nullptr; }));
  EXPECT_FALSE(overlay->cards().userReveal()->managerButton->isHidden());
  EXPECT_TRUE(overlay->cards().userReveal()->reportButton->isHidden());

  anchorActs(2);
  ASSERT_TRUE(waitFor([&] { return room->admin == 0; })) << broker.log();
  EXPECT_FALSE(overlay->cards().userReveal()->isManager);
}

// The anchor's administrator list removes with "tid" and "uid" only: the world tells
// the room the anchor is live in, and the viewer's next card has no manage button.
TEST_F(RoomModerationTest, ARemovalFromTheAnchorsListTakesTheManageButtonAway) {
  anchorActs(1);
  ASSERT_TRUE(waitFor([&] { return room->admin == 1; })) << broker.log();
  auto removed = px::test::callSignedIn(server(), kAnchorUid, "admin.operate",
                                        {{"type", 2}, {"uid", kAnchorUid}, {"tid", kOwnUid}});
  ASSERT_TRUE(removed.get("state").toBool()) << removed.get("msg").str();
  ASSERT_TRUE(waitFor([&] { return room->admin == 0; })) << broker.log();
  settle();
  EXPECT_EQ(buffered("很遗憾，您已被主播撤销管理权限。").size(), 1u);
  EXPECT_FALSE(overlay->cards().userReveal()->isManager);

  overlay->cards().getUserRevealWithTid("10003");
  ASSERT_TRUE(waitFor([&] { return overlay->cards().userReveal()->userRevealModel() != nullptr; }));
  EXPECT_TRUE(overlay->cards().userReveal()->managerButton->isHidden());
  EXPECT_FALSE(overlay->cards().userReveal()->reportButton->isHidden());
}

}  // namespace room_moderation_test
