// The detail card of a grown elf and the advancing and sublimation flows it starts,
// against the devserver's elves world (a user who raised elves); the cards' and
// pop-ups' filling rules as tables.

#include <gtest/gtest.h>

#include "elves/PXElfAbilityView.h"
#include "elves/PXElfController.h"
#include "elves/PXElfInfoAndAbilityPromptView.h"
#include "elves/public/PXElfInfoView.h"
#include "elves/PXElfSublimationView.h"
#include "elves/PXElfUpgraedPromptView.h"
#include "elves/PXMyElfSectionView.h"
#include "elves/PXUpgradeConditionView.h"
#include "os/ui/Render.h"
#include "tests/elves/ElvesFixture.h"

namespace ElfAdvancingTest_ {

using os::ui::ControlStateNormal;

// A button with no title for the normal state reads as an empty string here, so a failed
// comparison shows plainly in the test output and nothing throws.
std::string title(const std::shared_ptr<os::ui::Button>& b) { return b->titleForState(ControlStateNormal).value_or(""); }

// Fixture for the controller-level tests, signed in as one fixed user of the elves world. A test
// opens the list with list(), picks a row with card() and moves to the abilities with
// abilityTab(); the requests sent on the way are read back with sent(). The ElfCards tests below
// need none of this and fill bare views from hand-made models.
class ElfAdvancingTest : public px::test::ElvesTest {
 protected:
  ElfAdvancingTest() : ElvesTest(devserver::world::kElvesTrainerUid) {}

  // Returns once the five elves of this user have arrived, because card() indexes rows that must
  // exist by then.
  std::shared_ptr<PXElfController> list() {
    auto l = show(std::make_shared<PXElfController>());
    EXPECT_TRUE(waitFor([&] { return l->myElfModelArr.size() == 5; }));
    // The section view is set by the test itself. The shop branch of the failure alert is later
    // checked through its selectedSection, where index 2 is "商城".
    l->sectionView = PXMyElfSectionView::initWithTitles({"精灵", "背包", "商城"});
    return l;
  }
  // Taps the list's card at `row` and waits for the detail card's load.
  std::shared_ptr<PXElfInfoAndAbilityPromptView> card(PXElfController& l, std::size_t row) {
    // The controller keeps the card it opened, so the pointer returned below is the current one.
    // After a flow has closed a card, call this again and drop the old pointer.
    sending([&] { l.collectionView_didSelectItemAtIndexPath(*l.collectionView, os::ui::IndexPath::forItem(row, 0)); });
    return l.elfInfoAndAbilityPromptView;
  }
  void abilityTab(PXElfInfoAndAbilityPromptView& c) { sending([&] { c.sectionView->buttonClick(*c.sectionView->buttonArray[1]); }); }
  // A null view counts as not on the window, so a negative check passes for null too. That is why
  // the tests assert that most pop-ups exist before asking where they are.
  bool onWindow(const std::shared_ptr<os::ui::View>& v) { return v && v->superview() == window_; }
};

TEST_F(ElfAdvancingTest, DetailCardLoadsOnEveryTabAndCarriesOrPutsBack) {
  auto l = list();
  auto c = card(*l, 0);
  ASSERT_TRUE(c);
  EXPECT_TRUE(onWindow(c));
  auto loads = sent("live.pet", "loadUserPetInfo");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].get("userPetId").str(), "201");
  auto info = c->elfInfoView;
  EXPECT_EQ(info->superview(), c);
  EXPECT_EQ(info->nameLabel->text(), "焰宝");
  EXPECT_EQ(info->levelLabel->text(), "Lv.3");
  EXPECT_EQ(info->expLabel->text(), "40/300");
  EXPECT_EQ(info->rareIdLabel->text(), "普通");
  EXPECT_EQ(info->heightLabel->text(), "0.42m");
  EXPECT_EQ(info->weightLabel->text(), "6.50Kg");
  // The width follows the whole-number rate of 13 percent, not the label's 40/300. 13 percent of
  // the full 192 is 24.96, while the exact ratio would give 25.6, well outside the tolerance.
  EXPECT_NEAR(info->expProgressWidth(), 13 / 100.0 * 192, 0.01);
  EXPECT_EQ(title(info->confirmBtn), "放回");
  snapshot("elf-detail-card");

  abilityTab(*c);
  EXPECT_EQ(c->SectionType, 1);
  EXPECT_EQ(c->elfAbilityView->superview(), c);
  // Changing tab detaches the information view from the card, but the view itself lives on. The
  // same pointer is used again further down, after the first tab is back.
  EXPECT_EQ(info->superview(), nullptr);
  auto ab = c->elfAbilityView;
  EXPECT_FALSE(ab->abilityBtn[2]->isHidden());  // rarity 1: one exclusive slot
  EXPECT_TRUE(ab->abilityBtn[3]->isHidden());
  EXPECT_TRUE(ab->abilityBtn[4]->isHidden());
  EXPECT_TRUE(ab->abilityLevelBgView[0]->isHidden());   // slogan owned at level 2
  EXPECT_TRUE(ab->abilityBtn[0]->backgroundImageForState(ControlStateNormal)) << "an owned ability's tile";
  EXPECT_FALSE(ab->abilityLevelBgView[1]->isHidden());  // mount not yet
  EXPECT_EQ(ab->abilityLabel[1]->text(), "Lv.3");
  EXPECT_EQ(title(ab->confirBtn), "可进阶");
  EXPECT_TRUE(ab->confirBtn->isEnabled());
  snapshot("elf-detail-card-abilities");
  {
    // The owned tile's title reads: white letters on the coloured tile, none of them on
    // its outer 4 points.
    auto tile = os::ui::renderView(*ab->abilityBtn[0], 2);
    // Near-white pixels are counted in two groups: the side margins and the rest of the tile.
    int inside = 0, atEdges = 0;
    for (int y = 0; y < tile->pixelHeight(); ++y)
      for (int x = 0; x < tile->pixelWidth(); ++x) {
        auto p = tile->pixelAt(x, y);
        if (p.a < 0.9 || p.r < 0.97 || p.g < 0.97 || p.b < 0.97) continue;  // the tile's grey corners are not
        // The tile is rendered at scale 2, so 4 points are 8 pixels. The left and right margins
        // are tested, not the top and bottom.
        bool edge = x < 8 || x >= tile->pixelWidth() - 8;
        ++(edge ? atEdges : inside);
      }
    // Needed next to the margin check, since a tile with no title at all would also have zero
    // white pixels in its margins.
    EXPECT_GT(inside, 60) << "no white title on the owned tile";
    EXPECT_EQ(atEdges, 0) << "the title runs to the tile's edges";
  }
  sending([&] { c->sectionView->buttonClick(*c->sectionView->buttonArray[0]); });
  // One load for opening the card and one for each of the two tab changes: the card asks the
  // server again rather than reusing its first reply.
  EXPECT_EQ(sent("live.pet", "loadUserPetInfo").size(), 3u);

  // Putting the carried elf back: "isShow" 0, the list refreshes, the title flips.
  std::size_t refreshes = sent("live.pet", "loadUserPets").size();
  tapSending(info->confirmBtn);
  auto shows = sent("live.pet", "showPet");
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].get("isShow").toInt(), 0);
  EXPECT_EQ(shows[0].get("userPetId").toInt(), 201);
  EXPECT_EQ(title(info->confirmBtn), "携带");
  // Compared with the count taken before the tap, so the loads made while the list was opening
  // don't satisfy it.
  EXPECT_GT(sent("live.pet", "loadUserPets").size(), refreshes);
  EXPECT_FALSE(l->myElfModelArr[0]->isShow);
}

TEST_F(ElfAdvancingTest, AdvanceWithEnoughAndWithTooFewPieces) {
  auto l = list();
  auto c = card(*l, 0);
  abilityTab(*c);
  tapSending(c->elfAbilityView->confirBtn);
  ASSERT_EQ(sent("live.petup", "petUpInfo").size(), 1u);
  auto cond = l->UpgradeConditionView;
  ASSERT_TRUE(cond);
  EXPECT_TRUE(onWindow(cond));
  // Moves the clock past the card's closing, which is not complete as soon as the conditions
  // appear.
  loop().advance(0.5);
  EXPECT_FALSE(onWindow(c));  // the detail card closed
  EXPECT_EQ(cond->PropCountLabel->text(), "万能碎片：2");
  EXPECT_EQ(cond->propsProgressLabel->text(), "1/1");
  EXPECT_EQ(cond->piecesProgressLabel->text(), "3/4");
  // Both bars are 170 wide when full: 1 of 1 fills the bar, and 3 of 4 gives 0.75 * 170 = 127.5.
  EXPECT_DOUBLE_EQ(cond->propsProgressWidth(), 170);
  EXPECT_DOUBLE_EQ(cond->piecesProgressWidth(), 127.5);
  snapshot("elf-advance-conditions");

  // Three own pieces and one universal: asked first; "取消" sends nothing.
  tap(cond->confirmBtn);
  ASSERT_TRUE(l->lastAlert);
  EXPECT_EQ(l->lastAlert->title(), "提示");
  // Four pieces are needed and three are the elf's own, so one of the two universal pieces makes
  // up the difference.
  EXPECT_EQ(l->lastAlert->message(), "需要1个进阶石，3个焰宝碎片，1个万能碎片");
  // Button 0 is the cancel and button 1 the confirming answer, here and in the other alerts of
  // these tests.
  l->lastAlert->tapButtonAtIndex(0);
  settleAll();
  EXPECT_TRUE(sent("live.petup", "doPetUp").empty());

  // Raises the same question again straight from the controller, using the condition model it
  // kept, so that this time it can be accepted.
  l->confirmUpgradeElf(l->elfUPgradeConditionModel);
  std::size_t refreshes = sent("live.pet", "loadUserPets").size();
  sending([&] { l->lastAlert->tapButtonAtIndex(1); });
  auto ups = sent("live.petup", "doPetUp");
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].get("userPetId").toInt(), 201);
  EXPECT_GT(sent("live.pet", "loadUserPets").size(), refreshes);
  auto result = l->elfUpgraedPromptView;
  ASSERT_TRUE(result);
  EXPECT_FALSE(onWindow(result));  // shown a tenth of a second after the reply
  loop().advance(0.1);
  EXPECT_TRUE(onWindow(result));
  EXPECT_EQ(result->label1->text(), "恭喜你获得");
  EXPECT_EQ(result->label2->text(), "拥有进阶能力");
  EXPECT_EQ(title(result->elfAbilityBtn), "精灵座驾");
  EXPECT_EQ(result->nameLabel->text(), "超级焰宝");
  // This panel belongs to the sublimation result. An advance shows its one ability on
  // elfAbilityBtn instead.
  EXPECT_TRUE(result->abilityBgView->isHidden());
  snapshot("elf-advanced");
  tap(result->confirmBtn);
  loop().advance(0.5);
  EXPECT_FALSE(onWindow(result));

  // The advanced elf waits for the sublimation level.
  auto again = card(*l, 0);
  abilityTab(*again);
  EXPECT_EQ(title(again->elfAbilityView->confirBtn), "5级可升华");
  EXPECT_FALSE(again->elfAbilityView->confirBtn->isEnabled());
  // Counts calls of every kind, so a request of any sort from the disabled button would be
  // noticed.
  std::size_t calls = server().calls().size();
  tap(again->elfAbilityView->confirBtn);
  EXPECT_EQ(server().calls().size(), calls);

  // The other elf finds no advancing item left and one universal piece of four: the
  // failure alert names both, and "购买碎片" opens the shop tab.
  sending([&] { l->manualElfUpgradeWithElfId(203); });
  ASSERT_TRUE(l->UpgradeConditionView);
  EXPECT_EQ(l->UpgradeConditionView->piecesProgressLabel->text(), "0/4");
  tap(l->UpgradeConditionView->confirmBtn);
  EXPECT_EQ(l->lastAlert->title(), "合成失败");
  // The numbers in the message are the full requirements, 1 and 4, not what is still lacking: with
  // one universal piece in hand the real gap would be 3.
  EXPECT_EQ(l->lastAlert->message(), "进阶石不足1，芽芽碎片不足4");
  l->lastAlert->tapButtonAtIndex(1);
  settleAll();
  EXPECT_EQ(l->sectionView->selectedSection, 2u);
  // Still the single advance from earlier in this test, so the failed attempt sent nothing.
  EXPECT_EQ(sent("live.petup", "doPetUp").size(), 1u);
}

TEST_F(ElfAdvancingTest, SublimateWithEnoughAndTooFewDiamonds) {
  auto l = list();
  int jewelScreens = 0;
  // Replaces the opening of the recharge screen with a counter, which the end of the test reads.
  l->openJewelHandler = [&] { ++jewelScreens; };
  auto c = card(*l, 1);
  abilityTab(*c);
  auto ab = c->elfAbilityView;
  for (int i = 2; i < 5; ++i) {  // rarity 3 without a bonus: three locked slots
    EXPECT_FALSE(ab->abilityBtn[i]->isHidden());
    EXPECT_FALSE(ab->abilityLevelBgView[i]->isHidden());
    EXPECT_EQ(ab->abilityLabel[i]->text(), "Lv.5");
  }
  EXPECT_TRUE(ab->abilityLevelBgView[1]->isHidden());  // the mount is owned
  EXPECT_EQ(title(ab->confirBtn), "可升华");
  tapSending(ab->confirBtn);
  auto offer = l->elfSublimationView;
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->conditionLabel->text(), "花费150钻石升华精灵，获得以下随机2种能力：");
  EXPECT_TRUE(onWindow(c));  // the offer opens over the card

  tapSending(offer->confirmBtn);
  auto asc = sent("live.petup", "doPetAscend");
  ASSERT_EQ(asc.size(), 1u);
  EXPECT_EQ(asc[0].get("userPetId").toInt(), 202);
  auto result = l->elfUpgraedPromptView;
  ASSERT_TRUE(result);
  // No clock step comes before this check, unlike the advance result, which needs a tenth of a
  // second.
  EXPECT_TRUE(onWindow(result));  // at once
  EXPECT_EQ(result->label1->text(), "恭喜你：超级泡泡已升华");
  EXPECT_EQ(result->label2->text(), "获得专属能力");
  EXPECT_TRUE(result->abilityBtn1->isHidden() == false && result->abilityBtn3->isHidden());
  EXPECT_EQ(title(result->abilityBtn1), "经验5.0%加成");
  EXPECT_EQ(title(result->abilityBtn2), "充值3.0%加成");
  // With two bonuses the trailing distance drops from 20 by kPairShift. With a single bonus it
  // stays at 20, as ResultPopUpByPath checks.
  EXPECT_DOUBLE_EQ(result->abilityBtn3Trailing, 20 - PXElfUpgraedPromptView::kPairShift);
  snapshot("elf-sublimated");
  loop().advance(0.5);
  EXPECT_FALSE(onWindow(c));
  EXPECT_FALSE(onWindow(offer));

  // The card now shows the two bonuses and "已升华".
  auto again = card(*l, 1);
  abilityTab(*again);
  EXPECT_EQ(title(again->elfAbilityView->abilityBtn[2]), "经验5.0%加成");
  EXPECT_EQ(title(again->elfAbilityView->abilityBtn[3]), "充值3.0%加成");
  // Once bonuses are owned, a slot without one is hidden rather than drawn locked, even though
  // this rarity showed three locked slots before.
  EXPECT_TRUE(again->elfAbilityView->abilityBtn[4]->isHidden());
  EXPECT_EQ(title(again->elfAbilityView->confirBtn), "已升华");
  EXPECT_FALSE(again->elfAbilityView->confirBtn->isEnabled());

  // 50 diamonds left: the recharge alert, whatever the server said.
  sending([&] { l->manualElfSublimationWithElfId(202); });
  EXPECT_EQ(l->lastAlert->message(), "钻石不足，请充值");
  l->lastAlert->tapButtonAtIndex(1);
  EXPECT_EQ(jewelScreens, 1);
}

// Runs the confirmation on hand-made models. The alert depends on universal pieces being spent:
// with patchNum 0 the advance goes out at once, and with a positive patchNum it waits for the
// answer.
TEST_F(ElfAdvancingTest, ConfirmationOfAnAdvanceByWhatItUses) {
  auto l = list();
  struct Case {
    std::int64_t needProp, petPatchNum, patchNum;
    bool asks;
    std::string text;
  } cases[] = {
      {1, 3, 0, false, ""},
      {1, 3, 2, true, "需要1个进阶石，3个焰宝碎片，2个万能碎片"},
      {1, 0, 5, true, "需要1个进阶石，5个万能碎片进阶"},
      {0, 3, 2, true, ""},
  };
  for (const auto& k : cases) {
    auto m = std::make_shared<PXMyElfInfoModel>();
    m->userPetId = 203;
    m->needProp = k.needProp;
    m->petPatchNum = k.petPatchNum;
    m->patchNum = k.patchNum;
    m->propName = "进阶石";
    m->pieceName = "焰宝碎片";
    // Cleared for every row, otherwise the alert of an earlier row could pass for one raised by
    // this row.
    l->lastAlert = nullptr;
    // Requests pile up over the rows, so each row is measured against its own starting count.
    std::size_t before = sent("live.petup", "doPetUp").size();
    // A row that asks has sent nothing yet, so it just settles. A row that doesn't ask sends its
    // request inside this very call and has to be wrapped in sending().
    if (k.asks) {
      l->confirmUpgradeElf(m);
      settle();
    } else {
      sending([&] { l->confirmUpgradeElf(m); });
    }
    if (!k.asks) {
      EXPECT_FALSE(l->lastAlert) << k.needProp << k.petPatchNum << k.patchNum;
      EXPECT_EQ(sent("live.petup", "doPetUp").size(), before + 1);
      continue;
    }
    ASSERT_TRUE(l->lastAlert);
    EXPECT_EQ(l->lastAlert->message(), k.text);
    sending([&] { l->lastAlert->tapButtonAtIndex(1); });
    EXPECT_EQ(sent("live.petup", "doPetUp").size(), before + 1);
  }
}

TEST(ElfCards, InformationBarsAndTexts) {
  auto info = PXElfInfoView::createView();
  auto m = std::make_shared<PXElfInfoAndAbilityModel>();
  m->currLevelExp = 40;
  m->nextLevelExp = 0;
  m->rate = 50;
  m->rareId = 9;
  // Set beforehand so that the check below can tell a label left alone from one that was cleared.
  info->rareIdLabel->setText("稀有");
  info->setElfInfoModel(m);
  // With no experience given for the next level, the label drops the slash and shows the current
  // value alone.
  EXPECT_EQ(info->expLabel->text(), "40");
  EXPECT_DOUBLE_EQ(info->expProgressWidth(), 96);
  EXPECT_EQ(info->rareIdLabel->text(), "稀有");  // unknown rarity: kept
  EXPECT_EQ(info->confirmBtn->titleForState(ControlStateNormal), "携带");
  m->rate = 150;
  info->setElfInfoModel(m);
  // The bar is not capped at 100 percent: 1.5 * 192 = 288. The negative rate that follows leaves
  // this width as it was.
  EXPECT_DOUBLE_EQ(info->expProgressWidth(), 288);
  m->rate = -1;
  info->setElfInfoModel(m);
  EXPECT_DOUBLE_EQ(info->expProgressWidth(), 288);
}

// Fills the ability card with combinations of the three bonuses. The order is not fixed:
// experience comes first alone or beside recharge, but last when all three are present.
TEST(ElfCards, ExclusiveBonusSlots) {
  struct Case {
    double e, p, b;
    std::vector<std::string> shown;  // titles of slots 3-5 shown, in order
  } cases[] = {
      {5, 0, 0, {"经验5.0%加成"}},
      {0, 2.5, 0, {"收益2.5%加成"}},
      {5, 0, 3, {"经验5.0%加成", "充值3.0%加成"}},
      {0, 2, 3, {"收益2.0%加成", "充值3.0%加成"}},
      {1, 2, 3, {"收益2.0%加成", "充值3.0%加成", "经验1.0%加成"}},
  };
  for (const auto& k : cases) {
    auto ab = PXElfAbilityView::createView();
    auto info = std::make_shared<PXElfInfoAndAbilityModel>();
    auto ability = std::make_shared<PXElfInfoAndAbilityModel>();
    info->rareId = 3;
    info->canUp = 7;  // unknown: the button is kept
    ability->expIncrease = k.e;
    ability->profitIncrease = k.p;
    ability->buyIncrease = k.b;
    // A marker title, so that an unknown canUp value can be seen to leave the button untouched.
    ab->confirBtn->setTitle_forState("kept", ControlStateNormal);
    ab->configElfAbilityWithAbilityModel_infoModel(ability, info);
    std::vector<std::string> shown;
    for (int i = 2; i < 5; ++i) {
      // One positive bonus is enough to lift the lock overlay from all three slots, including
      // those that stay hidden.
      EXPECT_TRUE(ab->abilityLevelBgView[i]->isHidden());
      // Collecting just the visible titles checks their number and their order in one comparison.
      if (!ab->abilityBtn[i]->isHidden()) shown.push_back(title(ab->abilityBtn[i]));
    }
    EXPECT_EQ(shown, k.shown) << k.e << " " << k.p << " " << k.b;
    EXPECT_EQ(title(ab->confirBtn), "kept");
  }
  // A negative bonus matches no row: the slots stay locked.
  auto ab = PXElfAbilityView::createView();
  auto info = std::make_shared<PXElfInfoAndAbilityModel>();
  auto ability = std::make_shared<PXElfInfoAndAbilityModel>();
  info->rareId = 2;
  ability->expIncrease = -1;
  ability->buyIncrease = 3;
  ab->configElfAbilityWithAbilityModel_infoModel(ability, info);
  // Rarity 2 has two slots, and both remain locked although the recharge bonus of 3 is valid by
  // itself.
  EXPECT_FALSE(ab->abilityLevelBgView[2]->isHidden());
  EXPECT_FALSE(ab->abilityLevelBgView[3]->isHidden());
  EXPECT_TRUE(ab->abilityBtn[4]->isHidden());
}

TEST(ElfCards, ConditionBarsNeverDivideByZero) {
  auto v = PXBasePromptView::createView<PXUpgradeConditionView>();
  auto m = std::make_shared<PXMyElfInfoModel>();
  m->currPetPatchNum = 6;
  m->totalNeedPatch = 4;
  v->setElfInfoModel(m);
  // The bar stops at its full 170 when more pieces are owned than needed, while the label keeps
  // the true 6/4.
  EXPECT_DOUBLE_EQ(v->piecesProgressWidth(), 170);
  EXPECT_EQ(v->piecesProgressLabel->text(), "6/4");
  m->currPetPatchNum = 1;
  m->totalNeedPatch = 4;
  v->setElfInfoModel(m);
  EXPECT_DOUBLE_EQ(v->piecesProgressWidth(), 42.5);
  m->currPetPatchNum = 0;
  m->totalNeedPatch = 0;
  v->setElfInfoModel(m);
  // Zero of zero has no ratio, so the width from the 1 of 4 case, 170 / 4 = 42.5, is left in
  // place.
  EXPECT_DOUBLE_EQ(v->piecesProgressWidth(), 42.5);  // kept
  EXPECT_DOUBLE_EQ(v->propsProgressWidth(), 0);      // 0 of 0 items: kept
  m->currPetPatchNum = 2;
  v->setElfInfoModel(m);
  // Some pieces with none required counts as complete and fills the bar, unlike zero of zero
  // above.
  EXPECT_DOUBLE_EQ(v->piecesProgressWidth(), 170);
}

// Path 0 is the level-up result and path 2 the sublimation result. One view is refilled for both,
// so the checks also cover what the change of path shows and hides.
TEST(ElfCards, ResultPopUpByPath) {
  auto v = PXBasePromptView::createView<PXElfUpgraedPromptView>();
  auto m = std::make_shared<PXMyElfInfoModel>();
  m->elfUpgradePath = 0;
  m->nick = "焰宝";
  m->currLevel = 2;
  m->privilege = 3;
  m->plus = 5;
  m->rate = 50;
  v->setElfInfoModel(m);
  EXPECT_EQ(v->label1->text(), "恭喜你！焰宝达到2级");
  EXPECT_EQ(v->label2->text(), "拥有专属能力");
  EXPECT_EQ(title(v->elfAbilityBtn), "经验5%加成");
  EXPECT_FALSE(v->elfAbilityBtn->isHidden());
  // Half of the full bar, for the rate of 50. The full width is a fraction of the screen's width,
  // so the expected value is computed rather than written as a constant.
  EXPECT_NEAR(v->levelProgressImage->width(), os::ui::Screen::main().bounds().width() * 0.25333333333333335 / 2, 1e-9);
  // A sublimation's fill does nothing on another path; one bonus takes the middle button.
  auto ability = std::make_shared<PXElfInfoAndAbilityModel>();
  ability->profitIncrease = 4;
  // The model still has path 0 here, so the panel must stay hidden even though the ability carries
  // a bonus.
  v->configElfSublimationWithModel_abilityModel(m, ability);
  EXPECT_TRUE(v->abilityBgView->isHidden());
  m->elfUpgradePath = 2;
  v->configElfSublimationWithModel_abilityModel(m, ability);
  EXPECT_FALSE(v->abilityBgView->isHidden());
  EXPECT_TRUE(v->abilityBtn1->isHidden());
  EXPECT_FALSE(v->abilityBtn2->isHidden());
  EXPECT_TRUE(v->abilityBtn3->isHidden());
  EXPECT_EQ(title(v->abilityBtn2), "收益4.0%加成");
  EXPECT_DOUBLE_EQ(v->abilityBtn3Trailing, 20);
}

}  // namespace ElfAdvancingTest_
