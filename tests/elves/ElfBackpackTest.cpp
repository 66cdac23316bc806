// The backpack against the devserver's elves world: feeding a grown elf from the food
// picker (only grown elves offered, one elf-list request per tap until it answers),
// the grid and the elf list refreshed when the last food is used and the picker
// closes, and the three texts of the composition question.

#include <gtest/gtest.h>

#include "elves/PXBagController.h"
#include "elves/PXElfBackModel.h"
#include "elves/PXElfController.h"
#include "elves/PXElfFoodCell.h"
#include "elves/PXElfFoodPromptView.h"
#include "elves/PXUpgradeConditionView.h"
#include "app/net/Api.h"
#include "tests/elves/ElvesFixture.h"

namespace ElfBackpackTest_ {

class ElfBackpackTest : public px::test::ElvesTest {
 protected:
  ElfBackpackTest() : ElvesTest(devserver::world::kElvesTrainerUid) {}
};

TEST_F(ElfBackpackTest, FoodFeedsOnlyGrownElvesAndTheLastOneClosesThePicker) {
  auto list = show(std::make_shared<PXElfController>());
  auto bag = show(std::make_shared<PXBagController>());
  bag->elfController = list;
  ASSERT_TRUE(waitFor([&] { return bag->myElfModelArr.size() == 3; }));
  auto food = bag->myElfModelArr[0];
  ASSERT_EQ(food->type, 4);
  ASSERT_EQ(food->num, 3);

  // Two quick taps while the elf list is asked for: one request.
  std::size_t asked = sent("live.pet", "loadUserPets").size();
  bag->collectionView_didSelectItemAtIndexPath(*bag->collectionView, os::ui::IndexPath::forItem(0, 0));
  EXPECT_TRUE(bag->hasClick);
  bag->collectionView_didSelectItemAtIndexPath(*bag->collectionView, os::ui::IndexPath::forItem(0, 0));
  settleAll();
  EXPECT_EQ(sent("live.pet", "loadUserPets").size(), asked + 1);
  EXPECT_FALSE(bag->hasClick);

  // Of the trainer's three elves and two eggs only the elves, in reply order.
  auto picker = bag->elfFoodPromptView;
  ASSERT_TRUE(picker);
  ASSERT_EQ(bag->allElfArr.size(), 3u);
  for (auto& e : bag->allElfArr) EXPECT_EQ(e->status, 2);
  EXPECT_EQ(picker->selectedElfModel, bag->allElfArr[0]);

  tapSending(picker->confirmBtn);
  auto used = sent("live.petbackpack", "petUseProp");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].get("userPetId").toInt(), bag->allElfArr[0]->ElfId);
  EXPECT_EQ(used[0].get("backPropId").toInt(), food->backPropId);
  EXPECT_FALSE(used[0].contains("uid"));
  EXPECT_EQ(food->num, 2);
  EXPECT_EQ(picker->label1->text(), "精灵口粮X2");
  EXPECT_EQ(bag->allElfArr[0]->currLevelExp, 140);

  // The last food: the picker closes, the grid reloads without it, the elf list reloads.
  tapSending(picker->confirmBtn);
  std::size_t gridLoads = sent("live.petbackpack", "loadBackProps").size();
  std::size_t listLoads = sent("live.pet", "loadUserPets").size();
  tapSending(picker->confirmBtn);
  loop().advance(1);
  settleAll();
  EXPECT_EQ(food->num, 0);
  EXPECT_FALSE(picker->superview());
  EXPECT_EQ(sent("live.petbackpack", "loadBackProps").size(), gridLoads + 1);
  EXPECT_GT(sent("live.pet", "loadUserPets").size(), listLoads);
  EXPECT_EQ(bag->myElfModelArr.size(), 2u);
  for (auto& item : bag->myElfModelArr) EXPECT_NE(item->type, 4);
}

// The demo user's first elf, fed to the advancing level on the backpack's three foods:
// the picker marks the carried elf with its carry mark; level 2 brings the slogan
// ability and its card, level 3 no new ability and no card. Advancing then lacks the
// item alone (three own pieces and a universal one make the four): the failure
// names the item.
class ElfFirstElfTest : public px::test::ElvesTest {};

TEST_F(ElfFirstElfTest, FedToTheAdvancingLevelThenTheFailureNamesWhatIsShort) {
  bool received = false;
  api::post("live.pet", os::Dictionary{{"uid", devserver::world::kDemoUid}, {"action", "petRece"}, {"petId", 1}},
            [&](const api::Reply& r) { received = r.state; });
  ASSERT_TRUE(waitFor([&] { return received; }));
  auto list = show(std::make_shared<PXElfController>());
  auto bag = show(std::make_shared<PXBagController>());
  bag->elfController = list;
  std::shared_ptr<PXElfBackModel> food;
  ASSERT_TRUE(waitFor([&] {
    for (auto& item : bag->myElfModelArr)
      if (item->type == 4) food = item;
    return food != nullptr;
  }));
  ASSERT_EQ(food->num, 3);
  std::size_t row = 0;
  while (bag->myElfModelArr[row] != food) ++row;
  sending([&] { bag->collectionView_didSelectItemAtIndexPath(*bag->collectionView, os::ui::IndexPath::forItem(row, 0)); });
  auto picker = bag->elfFoodPromptView;
  ASSERT_TRUE(picker);
  ASSERT_EQ(bag->allElfArr.size(), 1u);
  auto elf = bag->allElfArr[0];
  auto cell = std::dynamic_pointer_cast<PXElfFoodCell>(
      picker->collectionView->cellForItemAtIndexPath(os::ui::IndexPath::forItem(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->selectElfBtn->isHidden());  // the received elf is carried
  EXPECT_TRUE(cell->selectElfBtn->image()) << "the carry mark, not a plain square";

  tapSending(picker->confirmBtn);
  ASSERT_TRUE(bag->lastUpgradeModel);
  EXPECT_EQ(bag->lastUpgradeModel->currLevel, 2);
  EXPECT_EQ(bag->lastUpgradeModel->privilege, 1);
  auto announced = bag->lastUpgradeModel;
  tapSending(picker->confirmBtn);
  tapSending(picker->confirmBtn);
  EXPECT_EQ(elf->currLevel, 3);
  EXPECT_EQ(bag->lastUpgradeModel, announced) << "level 3 grants no ability to announce";

  // Advancing: the item is missing, the pieces are not.
  sending([&] { list->manualElfUpgradeWithElfId(elf->ElfId); });
  auto cond = list->UpgradeConditionView;
  ASSERT_TRUE(cond);
  EXPECT_EQ(cond->PropCountLabel->text(), "万能碎片：2");
  EXPECT_EQ(cond->propsProgressLabel->text(), "0/1");
  EXPECT_EQ(cond->piecesProgressLabel->text(), "3/4");
  cond->confirmBtn->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  settle();
  ASSERT_TRUE(list->lastAlert);
  EXPECT_EQ(list->lastAlert->title(), "合成失败");
  EXPECT_EQ(list->lastAlert->message(), "进阶石不足1");
}

TEST(ElfBackpack, TheCompositionQuestionNamesWhatItTakes) {
  struct Case {
    std::int64_t totalNeedPatch, petPatchNum, patchNum;
    const char* text;
  } cases[] = {
      {3, 5, 2, "消耗5个焰宝碎片，2个万能碎片合成焰宝"},
      {3, 5, 0, "消耗5个焰宝碎片合成焰宝"},
      {3, 0, 0, "焰宝碎片不足3"},
      {0, 5, 2, ""},  // nothing missing: the alert has its title only
      {3, 0, 2, ""},
  };
  for (const auto& c : cases) {
    PXElfBackModel r;
    r.totalNeedPatch = c.totalNeedPatch;
    r.petPatchNum = c.petPatchNum;
    r.patchNum = c.patchNum;
    r.targePetName = "焰宝";
    EXPECT_EQ(PXBagController::configPromptStr_withName(r, "焰宝碎片"), c.text)
        << c.totalNeedPatch << " " << c.petPatchNum << " " << c.patchNum;
  }
}

}  // namespace ElfBackpackTest_
