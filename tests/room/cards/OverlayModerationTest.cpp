// Moderation from the room overlay against the devserver: the manage menus by role,
// the commands they send, the administrator list they open, and what the room's
// announcements of types 31-34 change for the signed-in user and for others.
#include <gtest/gtest.h>

#include "devserver/DevServer.h"
#include "devserver/world/Moderation.h"
#include "os/ui/AlertView.h"
#include "room/overlay/PXAdminListViewController.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXUserReveal.h"
#include "tests/room/cards/CardsFixture.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayModeration.h"

namespace overlay_moderation_test {

namespace world = devserver::world;

// Drives the manage menu from a user's card and then the announcement step on its own. The first
// two tests load a card over "user.infoFree", tap its manage button, compare the sheet's titles
// and check what a tapped item sends or opens. The third passes messages straight to the
// moderation step, which rewrites the message and changes the room and the card. The steps of a
// test build on each other, because roles and silences set earlier stay in force, so their order
// matters.
class OverlayModerationTest : public px::test::CardsTest {
 protected:
  // The card of `tid` as the sample world answers it, then its manage menu.
  std::shared_ptr<os::ui::ActionSheet> manageMenuFor(PXLiveInteractionController& overlay, const std::string& tid) {
    // The count is taken before the request, so a second call for the same user waits for its own
    // answer and is not satisfied by an earlier one.
    auto before = server().calls("user.infoFree").size();
    overlay.cards().getUserRevealWithTid(tid);
    waitFor([&] { return server().calls("user.infoFree").size() > before; });
    settle();
    loop().advance(0.3);
    auto card = overlay.cards().userReveal();
    // An EXPECT, since gtest's ASSERT macros need a function returning void. A hidden button is
    // recorded as a failure and the helper still goes on, so callers check the returned sheet
    // themselves.
    EXPECT_FALSE(card->managerButton->isHidden());
    card->managerButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    return shown<os::ui::ActionSheet>();
  }
  static std::vector<std::string> items(os::ui::ActionSheet& sheet) {
    std::vector<std::string> out;
    for (long i = 0; i < sheet.numberOfButtons(); ++i) out.push_back(sheet.buttonTitleAtIndex(i));
    return out;
  }
  // Dereferences the newest recorded call, so a command must already have reached the server. The
  // tests wait for the toast first.
  os::Dictionary lastOperate() { return server().lastCall("admin.operate")->params.dict(); }
};

TEST_F(OverlayModerationTest, TheAnchorAppointsSilencesAndOpensTheList) {
  signIn("20001", "夜猫主播");
  auto overlay = openOverlay(room(), true);

  auto menu = manageMenuFor(*overlay, "10002");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->tag(), PXOverlayModeration::kAnchorMenuTag);
  // The order counts as well as the titles: further down, index 0 is read as appoint or remove and
  // index 2 as silence or lift.
  EXPECT_EQ(items(*menu), (std::vector<std::string>{"设为管理员", "管理员列表", "禁言", "举报", "返回"}));
  menu->tapButtonWithTitle("返回");
  loop().advance(0.3);
  EXPECT_FALSE(overlay->cards().userReveal()->isDismissed()) << "back closes the menu only";

  shown<os::ui::ActionSheet>();
  overlay->cards().userReveal()->managerButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  shown<os::ui::ActionSheet>()->tapButtonWithTitle("设为管理员");
  ASSERT_TRUE(waitForToast("设置管理员成功"));
  EXPECT_EQ(lastOperate().get("type").toInt(), 1);
  EXPECT_EQ(lastOperate().get("tid").str(), "10002");
  EXPECT_EQ(lastOperate().get("lid").toInt(), 1001);
  // Asks the server's own record, which shows that the command took effect and was not merely
  // sent.
  EXPECT_TRUE(world::isAdminOf(server(), "20001", "10002"));

  // The next card knows it: the first item removes.
  menu = manageMenuFor(*overlay, "10002");
  EXPECT_EQ(items(*menu)[0], "撤销管理员");
  menu->tapButtonWithTitle("禁言");
  ASSERT_TRUE(waitForToast("禁言成功"));
  // The room announces a command under its type plus 30: silencing is sent as 3 and arrives as 33.
  EXPECT_EQ(lastOperate().get("type").toInt(), 3);
  // Only a new card shows the lifted title; then lifting sends type 4.
  menu = manageMenuFor(*overlay, "10002");
  EXPECT_EQ(items(*menu)[2], "取消禁言");
  menu->tapButtonWithTitle("取消禁言");
  ASSERT_TRUE(waitForToast("解除禁言成功"));
  EXPECT_EQ(lastOperate().get("type").toInt(), 4);

  // A refusal shows the server's text.
  world::addModeratedRoom(server(), 1001, "20009", "room-1001");
  menu = manageMenuFor(*overlay, "10003");
  menu->tapButtonWithTitle("禁言");
  EXPECT_TRUE(waitForToast("您没有管理权限"));
  // Makes 20001 the room's anchor again. With 20009 registered in that place the server refused
  // the silence, although the overlay still offered the anchor's menu.
  world::addModeratedRoom(server(), 1001, "20001", "room-1001");

  // "管理员列表" closes the card and pushes the list on the host's stack.
  menu = manageMenuFor(*overlay, "10003");
  menu->tapButtonWithTitle("管理员列表");
  loop().advance(0.5);
  EXPECT_TRUE(overlay->cards().userReveal()->isDismissed());
  EXPECT_TRUE(std::dynamic_pointer_cast<PXAdminListViewController>(nav->topViewController()));
}

TEST_F(OverlayModerationTest, AnAdministratorsMenuHasSilenceAndReport) {
  signIn("10002");
  auto r = room();
  // The role is put on the room before the overlay opens. The test appoints nobody on the server,
  // so the menu follows from this field.
  r->admin = 1;
  auto overlay = openOverlay(r);
  auto menu = manageMenuFor(*overlay, "10003");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->tag(), PXOverlayModeration::kManagerMenuTag);
  EXPECT_EQ(items(*menu), (std::vector<std::string>{"禁言", "举报", "返回"}));
  // "举报" closes the card and opens the report sheet.
  menu->tapButtonWithTitle("举报");
  loop().advance(0.3);
  EXPECT_TRUE(overlay->cards().userReveal()->isDismissed());
  // The report choice is an action sheet too, so the tag is what tells it from the manage menu
  // just closed.
  auto report = shown<os::ui::ActionSheet>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->tag(), PXOverlayModeration::kReportSheetTag);
}

TEST_F(OverlayModerationTest, AnnouncementsChangeTheRoomForTheUserTheyAreAbout) {
  signIn("10002");
  auto r = room();
  auto overlay = openOverlay(r);
  auto card = overlay->cards().userReveal();
  // The rows run in order on one room, and admin and forbid hold the state left after each. In the
  // third row another user loses the role, so admin stays 1 from the second; the fourth is about
  // the signed-in 10002 and brings it to 0. Moving a row changes what the later ones must expect.
  struct Case {
    int type;
    const char* uid;
    const char* name;  // after the step
    const char* bodyIn;
    const char* body;
    const char* uidAfter;
    std::int64_t admin;
    bool forbid;
  } cases[] = {
      {31, "10003", "系统通知", "小杰被主播设为管理员", "小杰被主播设为管理员", "10000", 0, false},
      {31, "10002", "系统通知", "看客被主播设为管理员", "恭喜您被主播设为管理员", "10000", 1, false},
      {32, "10003", "小杰", "小杰被主播撤销管理员", "小杰被主播撤销管理员", "10003", 1, false},
      {32, "10002", "系统通知", "看客被主播撤销管理员", "很遗憾，您已被主播撤销管理权限。", "10000", 0, false},
      {33, "10002", "系统通知", "看客被禁言", "看客被禁言", "10000", 0, true},
      {33, "10003", "系统通知", "小杰被禁言", "小杰被禁言", "10000", 0, true},
      {34, "10002", "系统通知", "看客被解除禁言", "看客被解除禁言", "10000", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " about " + c.uid);
    PXLiveMessage m;
    m.type = c.type;
    m.uid = c.uid;
    m.name = std::string(c.uid) == "10002" ? "看客" : "小杰";
    m.level = 70;
    m.body = c.bodyIn;
    overlay->moderation().moderationStepForMessage(m);
    EXPECT_EQ(m.name.str(), c.name);
    // A text is reworded just for types 31 and 32 about the signed-in user: "看客被主播设为管理员" becomes
    // "恭喜您被主播设为管理员". The same news about 10003 keeps its words.
    EXPECT_EQ(m.body.str(), c.body);
    EXPECT_EQ(m.uid.str(), c.uidAfter);
    EXPECT_EQ(r->admin, c.admin);
    // The card was fetched before the loop, so this shows that an existing card follows the role
    // without being loaded again.
    EXPECT_EQ(card->isManager, c.admin != 0);
    EXPECT_EQ(r->forbid, c.forbid);
  }
  EXPECT_TRUE(r->black == 0);
}

}  // namespace overlay_moderation_test
