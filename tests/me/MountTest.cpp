// Mounts: the list from the sample world, choosing one (the mark follows the
// server), choosing the one in use again, replies without a list, and how a row shows
// each rarity.

#include <gtest/gtest.h>

#include "me/mount/PXRideManagementController.h"
#include "tests/me/SettingsFixture.h"

namespace mount_test {

using devserver::Reply;

class MountTest : public px::test::MeScreensTest {
 protected:
  MountTest() { signInAs("10001"); }
  std::shared_ptr<PXRideManagementController> open() {
    auto screen = std::make_shared<PXRideManagementController>();
    show(screen);
    waitForCommand("live.mount", ++calls_);
    return screen;
  }
  // Collects every marked code instead of checking one, so a mark left behind on the former mount
  // would show up as a second entry.
  static std::vector<std::int64_t> inUse(const std::shared_ptr<PXRideManagementController>& s) {
    std::vector<std::int64_t> codes;
    for (auto& m : s->rideArray)
      if (m->status != 0) codes.push_back(m->code);
    return codes;
  }
  std::size_t calls_ = 0;
};

TEST_F(MountTest, ChoosingAMountMovesTheMarkThroughTheServer) {
  auto s = open();
  EXPECT_EQ(lastParams("live.mount").get("action").str(), "loadMounts");
  ASSERT_EQ(s->rideArray.size(), 4u);
  EXPECT_TRUE(inUse(s).empty());
  EXPECT_EQ(s->tableView_titleForHeaderInSection(*s->tableView(), 0), "可使用的座驾");

  std::int64_t code = s->rideArray[2]->code;
  // Called directly because selectRow also advances the loop, and the next check needs the table
  // as it is before the reply.
  s->tableView_didSelectRowAtIndexPath(*s->tableView(), os::ui::IndexPath::forRow(2, 0));
  EXPECT_FALSE(s->tableView()->isUserInteractionEnabled());  // until the list is back
  // One choice makes two requests, the setMount and then the reload. After the one call from open
  // the total becomes 3, so index 3 - 2 = 1 is the setMount.
  waitForCommand("live.mount", calls_ += 2);
  auto set = server().calls("live.mount")[calls_ - 2].params.dict();
  EXPECT_EQ(set.get("action").str(), "setMount");
  EXPECT_EQ(set.get("code").toInt(), code);
  EXPECT_EQ(inUse(s), std::vector<std::int64_t>{code});
  EXPECT_TRUE(s->tableView()->isUserInteractionEnabled());
  auto cell = std::dynamic_pointer_cast<PXRideManagementCell>(
      s->tableView()->dataSource()->tableView_cellForRowAtIndexPath(*s->tableView(), os::ui::IndexPath::forRow(2, 0)));
  EXPECT_FALSE(cell->tickView->isHidden());
  EXPECT_FALSE(cell->usingLabel->isHidden());

  // The mount in use is sent again all the same, and the list reloads.
  selectRow(s->tableView(), 2);
  waitForCommand("live.mount", calls_ += 2);
  EXPECT_EQ(inUse(s), std::vector<std::int64_t>{code});

  // A refusal shows its reason and gives the list back to the touch.
  server().queueReply("live.mount", Reply::json(os::Dictionary{{"state", false}, {"msg", "等级不够"}}));
  selectRow(s->tableView(), 3);
  // The total grows by one here, for the refused setMount alone.
  waitForCommand("live.mount", ++calls_);
  EXPECT_TRUE(toastSoon("等级不够"));
  EXPECT_TRUE(s->tableView()->isUserInteractionEnabled());
  EXPECT_EQ(inUse(s), std::vector<std::int64_t>{code});
}

TEST_F(MountTest, AnEmptyListHasNoTitleAndAReplyWithoutAListKeepsTheRows) {
  auto s = open();
  ASSERT_EQ(s->rideArray.size(), 4u);
  // Has to be queued before refresh, since it answers the next live.mount request in place of the
  // sample world.
  server().queueReply("live.mount", Reply::json(os::Dictionary{{"state", true}}));
  s->refresh();
  waitForCommand("live.mount", ++calls_);
  EXPECT_EQ(s->rideArray.size(), 4u);

  server().queueReply("live.mount", Reply::json(os::Dictionary{{"state", true}, {"mounts", os::Array{}}}));
  s->refresh();
  waitForCommand("live.mount", ++calls_);
  EXPECT_TRUE(s->rideArray.empty());
  EXPECT_EQ(s->tableView()->numberOfRowsInSection(0), 0u);
  EXPECT_FALSE(s->tableView_titleForHeaderInSection(*s->tableView(), 0));
}

TEST_F(MountTest, ARowShowsItsRarity) {
  struct Case {
    std::int64_t rareId;
    bool badge;
    os::gfx::Color name;
  } cases[] = {{0, false, os::gfx::Color::rgb255(51, 51, 51)},
               {1, true, os::gfx::Color::rgb255(51, 51, 51)},
               {2, true, os::gfx::Color::rgb255(142, 61, 0)},
               {3, true, os::gfx::Color::rgb255(173, 39, 167)}};
  // One cell serves all four cases, as a reused row would, so each model has to overwrite the
  // badge and colour left by the one before.
  auto cell = std::make_shared<PXRideManagementCell>();
  cell->initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle::Default, "PXRideManagementCell");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rareId);
    auto m = KRModel::modelWithDictionary<PXMountsModel>(
        os::Dictionary{{"title", "跑车"}, {"remark", "轰鸣而至"}, {"rareId", c.rareId}, {"status", 0}, {"code", 7}});
    cell->setMountsModel(m);
    EXPECT_EQ(cell->nameLabel->text(), "跑车");
    EXPECT_EQ(cell->remarkLabel->text(), "轰鸣而至");
    EXPECT_EQ(!cell->rareView->isHidden(), c.badge);
    // Rarity 1 gets the badge yet keeps the plain colour of rarity 0; among these cases the name
    // changes colour from 2 on.
    EXPECT_EQ(cell->nameLabel->textColor(), c.name);
    EXPECT_TRUE(cell->tickView->isHidden());
  }
}

}  // namespace mount_test
