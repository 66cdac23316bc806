// An elf egg given to a followed user, the whole way: the elf list's egg pop-up,
// "赠送", the follow list the shell opens in egg mode, the question, "petSend" to the
// world, and back on the elf list without the egg, which the receiver now holds.

#include <gtest/gtest.h>

#include "accounts/relations/PXAttentionController.h"
#include "app/net/Api.h"
#include "elves/PXElfController.h"
#include "elves/PXMyElfController.h"
#include "tests/shell/AccountsShellFixture.h"

namespace EggGiftRoadTest_ {

class EggGiftRoadTest : public px::test::AccountsShellTest {
 protected:
  // A toast on the key window (where the screens show theirs).
  bool keyWindowToast(const std::string& text) {
    loop().runUntilIdle();
    auto key = os::ui::Window::keyWindow();
    if (!key) return false;
    for (auto& v : key->subviews())
      if (auto hud = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v))
        if (hud->labelText() == text || hud->detailsLabelText() == text) return true;
    return false;
  }
  // The elves the world holds for `uid`, by nickname.
  std::vector<std::string> elvesOf(const std::string& uid) {
    std::vector<std::string> nicks;
    bool done = false;
    api::post("live.pet", os::Dictionary{{"uid", uid}, {"action", "loadUserPets"}, {"currPage", 1}},
              [&](const api::Reply& r) {
                for (const auto& e : r.dict.get("userPets").array()) nicks.push_back(e.dict().get("nick").str());
                done = true;
              });
    EXPECT_TRUE(eventually([&] { return done; }));
    return nicks;
  }
};

TEST_F(EggGiftRoadTest, AnEggGoesToAFollowedUserAndLeavesTheList) {
  signInAs(devserver::world::kDemoUid);
  world().follow(devserver::world::kDemoUid, "10002");
  auto page = std::make_shared<PXMyElfController>();
  auto nav = show(page);
  auto list = page->elfController;
  ASSERT_TRUE(list);
  ASSERT_TRUE(eventually([&] { return list->myElfModelArr.size() == 2; }));
  // The second egg: its name is its own ("神秘精灵蛋"), not the plain egg's.
  const std::int64_t egg = list->myElfModelArr[1]->ElfId;
  const std::string eggNick = list->myElfModelArr[1]->nick;

  // The egg's pop-up: "赠送" opens the signed-in user's follow list in egg mode.
  list->collectionView_didSelectItemAtIndexPath(*list->collectionView, os::ui::IndexPath::forItem(1, 0));
  ASSERT_TRUE(list->lastEggView);
  ASSERT_EQ(list->lastEggView->leftBtn->titleForState(os::ui::ControlStateNormal), "赠送");
  tap(list->lastEggView->leftBtn);
  loop().advance(1);
  auto follows = std::dynamic_pointer_cast<PXAttentionController>(nav->topViewController());
  ASSERT_TRUE(follows);
  EXPECT_TRUE(follows->isEnterFromElfController);
  EXPECT_EQ(follows->searchUid, devserver::world::kDemoUid);
  ASSERT_TRUE(eventually([&] { return follows->modelArray.size() == 1; }));

  // The question names the chosen egg and the user; cancelling sends nothing.
  follows->tableView_didSelectRowAtIndexPath(*follows->tableView(), os::ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title(), "赠送");
  EXPECT_EQ(eggNick, "神秘精灵蛋");
  EXPECT_EQ(alert()->message(), "确定把神秘精灵蛋赠送给小青？");
  alert()->tapButtonAtIndex(0);
  loop().advance(0.5);
  EXPECT_EQ(callCount("live.pet"), 1u);  // the list's own load only

  follows->tableView_didSelectRowAtIndexPath(*follows->tableView(), os::ui::IndexPath::forRow(0, 0));
  alert()->tapButtonAtIndex(1);
  ASSERT_TRUE(eventually([&] { return nav->topViewController() == page; }));
  std::vector<os::Dictionary> gifts;
  for (const auto& c : server().calls("live.pet"))
    if (c.params.dict().get("action").str() == "petSend") gifts.push_back(c.params.dict());
  ASSERT_EQ(gifts.size(), 1u);
  EXPECT_EQ(gifts[0].get("userPetId").toInt(), egg);
  EXPECT_EQ(gifts[0].get("targeId").str(), "10002");

  // Back on the elf list, reloaded: the egg is gone; the receiver holds it.
  ASSERT_TRUE(eventually([&] { return list->myElfModelArr.size() == 1; }));
  EXPECT_NE(list->myElfModelArr[0]->ElfId, egg);
  auto theirs = elvesOf("10002");
  EXPECT_EQ(std::count(theirs.begin(), theirs.end(), eggNick), 2) << "their own egg and the given one";
}

TEST_F(EggGiftRoadTest, TheWorldGivesOnlyAPlainEggOfTheSignedInSender) {
  signInAs(devserver::world::kDemoUid);
  struct Case {
    const char* uid;
    std::int64_t egg;
    const char* target;
    const char* refusal;
  } cases[] = {
      {devserver::world::kDemoUid, 101, "10002", nullptr},
      {devserver::world::kDemoUid, 101, "10002", "精灵蛋不存在"},  // already given
      {devserver::world::kDemoUid, 102, "99999", "用户不存在"},
      {devserver::world::kDemoUid, 102, devserver::world::kDemoUid, "用户不存在"},
      {"10003", 101, "10002", "登录已失效，请重新登录"},  // another user's eggs, with this session
      {devserver::world::kDemoUid, 102, "10002", "只能赠送未孵化的精灵蛋"},  // hatching by then
  };
  bool hatched = false;
  for (const auto& c : cases) {
    if (std::string(c.refusal ? c.refusal : "") == "只能赠送未孵化的精灵蛋" && !hatched) {
      api::post("live.pethatch", os::Dictionary{{"uid", c.uid}, {"action", "doHatch"}, {"userPetId", c.egg}},
                [&](const api::Reply&) { hatched = true; });
      ASSERT_TRUE(eventually([&] { return hatched; }));
    }
    SCOPED_TRACE(std::string(c.uid) + " " + std::to_string(c.egg) + " " + c.target);
    api::Reply reply;
    bool done = false;
    api::post("live.pet",
              os::Dictionary{{"uid", c.uid}, {"action", "petSend"}, {"userPetId", c.egg}, {"targeId", c.target}},
              [&](const api::Reply& r) {
                reply = r;
                done = true;
              });
    ASSERT_TRUE(eventually([&] { return done; }));
    EXPECT_EQ(reply.state, c.refusal == nullptr);
    if (c.refusal) {
      EXPECT_EQ(reply.msg, c.refusal);
    }
  }
}

}  // namespace EggGiftRoadTest_
