// The level page: filled from the sample world's "user.level" and drawn; the level
// bands, the ring's share and the texts as a table; the rules prompt.

#include <gtest/gtest.h>

#include "me/level/PXMyLevelController.h"
#include "os/ui/NavigationBar.h"
#include "tests/me/SettingsFixture.h"

namespace level_page_test {

// Adds nothing to the shared fixture and serves to group the level page's tests under a name of
// their own. They fill the page in two ways: through the server's "user.level" reply, or by
// handing a reply straight to configUI.
class LevelPageTest : public px::test::MeScreensTest {};

TEST_F(LevelPageTest, ThePageShowsTheWorldsLevelAndIsDrawn) {
  signInAs("10001");  // level 12 in the sample world
  auto root = std::make_shared<os::ui::ViewController>();
  auto nav = show(root);
  auto page = std::make_shared<PXMyLevelController>();
  push(nav, page);
  waitForCommand("user.level");
  EXPECT_EQ(lastParams("user.level").get("type").toInt(), 1);
  EXPECT_EQ(page->levelLabel->text(), "12");
  // Level 12 ends at 100 * 12 * 12 = 14400 and begins at 100 * 11 * 11 = 12100, a span of 2300.
  // With 1725 of it gathered, 575 are missing.
  EXPECT_EQ(page->upgradeLockLabel->text(), "距离升级还差:" + std::to_string(100 * 12 * 12 - 100 * 11 * 11 - 1725));
  EXPECT_EQ(page->defeatRateLabel->text(), "击败了46%用户");
  // The bar's background is see-through while the page shows.
  auto barImage = nav->navigationBar()->backgroundImage();
  ASSERT_TRUE(barImage);
  EXPECT_EQ(barImage->pixelAt(0, 0).a, 0);
  drawScreen("level-page");
  EXPECT_TRUE(page->cycleView->progressLayer());
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  // The see-through image belongs to this page alone. If it stayed after the pop, the screens
  // below would keep a bar without a background.
  EXPECT_FALSE(nav->navigationBar()->backgroundImage());
}

// The missing amount is next minus value and the ring is value divided by next: 400 - 300 = 100
// and 300 / 400 = 0.75. The levels 15 and 16, and 95 and 96, sit on both sides of a change of
// background. With next at 0 there is nothing to divide by, so the ring is full while the text
// still shows 0 - 5 = -5.
TEST_F(LevelPageTest, RepliesFillThePageByLevelBandAndShare) {
  struct Case {
    std::int64_t level;
    double value, next;
    std::int64_t lead;
    const char* background;
    const char* missing;
    double progress;
  } cases[] = {
      {15, 300, 400, 35, "bg_level1", "距离升级还差:100", 0.75},
      {16, 0, 400, 0, "bg_level2", "距离升级还差:400", 0},
      {59, 400, 400, 99, "bg_level3", "距离升级还差:0", 1},
      {79, 10, 20, 50, "bg_level4", "距离升级还差:10", 0.5},
      {95, 1, 4, 1, "bg_level5", "距离升级还差:3", 0.25},
      {96, 5, 0, 100, "bg_level6", "距离升级还差:-5", 1},  // no next level: a full ring
  };
  // One page takes all the rows in turn, so each reply also has to replace everything the one
  // before it left.
  auto page = std::make_shared<PXMyLevelController>();
  show(page);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    page->configUI(os::Dictionary{
        {"state", true},
        {"userLevel", os::Dictionary{{"level", c.level}, {"value", c.value}, {"today", 3}, {"week", 21}}},
        {"valueNext", c.next},
        {"leadRate", c.lead}});
    EXPECT_EQ(page->levelLabel->text(), std::to_string(c.level));
    EXPECT_EQ(page->defeatRateLabel->text(), "击败了" + std::to_string(c.lead) + "%用户");
    EXPECT_EQ(page->upgradeLockLabel->text(), c.missing);
    EXPECT_EQ(page->todayExperienceLabel->text(), "3");
    EXPECT_EQ(page->weekExperienceLabel->text(), "21");
    EXPECT_EQ(PXMyLevelController::configLevelBG(c.level), c.background);
    EXPECT_DOUBLE_EQ(page->cycleView->progress(), c.progress);
  }
}

TEST_F(LevelPageTest, TheRulesPromptIsEmptyBeforeAReplyAndClosesOnATap) {
  // No session: the server refuses, and nothing of the page changes.
  auto root = std::make_shared<os::ui::ViewController>();
  auto nav = show(root);
  auto page = std::make_shared<PXMyLevelController>();
  push(nav, page);
  waitForCommand("user.level");
  EXPECT_EQ(page->levelLabel->text(), "0");
  page->upgradeRule();
  std::shared_ptr<PXPromptView> prompt;
  // The prompt is added to the navigation controller's view, not to the page's, so it is looked
  // for there by type.
  for (auto& v : nav->view()->subviews())
    if (auto p = std::dynamic_pointer_cast<PXPromptView>(v)) prompt = p;
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->titleLabel->text(), "如何升级");
  // The rules text comes with the reply, so after a refusal the prompt opens with its title and an
  // empty body.
  EXPECT_EQ(prompt->contentLabel->text(), "");
  // The tap goes through the window at a point near the corner, so it reaches whatever lies on top
  // there, which has to be the prompt.
  window()->tap({10, 10});
  loop().runUntilIdle();
  EXPECT_FALSE(prompt->superview());
}

}  // namespace level_page_test
