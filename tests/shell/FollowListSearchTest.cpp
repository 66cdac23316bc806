// "添加" on the signed-in user's follow list opens the user search the shell makes;
// leaving the search after a follow made there refreshes the list, which then shows
// the new follow.

#include <gtest/gtest.h>

#include "accounts/relations/PXAttentionController.h"
#include "feeds/PXSearchController.h"
#include "tests/shell/AccountsShellFixture.h"

namespace FollowListSearchTest_ {

class FollowListSearchTest : public px::test::AccountsShellTest {};

TEST_F(FollowListSearchTest, AFollowFromTheSearchRefreshesTheList) {
  signInAs(devserver::world::kDemoUid);
  world().follow(devserver::world::kDemoUid, "10002");
  auto list = std::make_shared<PXAttentionController>();
  list->setSearchUid(devserver::world::kDemoUid);
  auto nav = show(list);
  waitForCommand("mobile.getRelations");
  ASSERT_TRUE(eventually([&] { return list->modelArray.size() == 1; }));
  ASSERT_TRUE(list->navigationItem()->rightBarButtonItem());

  list->addButtonClick();
  loop().advance(1);
  auto search = std::dynamic_pointer_cast<PXSearchController>(nav->topViewController());
  ASSERT_TRUE(search);
  search->searchBar()->setText("20005");
  search->searchBar_textDidChange("20005");
  ASSERT_TRUE(eventually([&] { return search->modelArray().size() == 1; }));
  search->addFollow(search->modelArray()[0]);
  ASSERT_TRUE(eventually([&] { return search->isAddAttention(); }));

  std::size_t loads = callCount("mobile.getRelations");
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  waitForCommand("mobile.getRelations", loads + 1);
  ASSERT_TRUE(eventually([&] { return list->modelArray.size() == 2; }));
}

}  // namespace FollowListSearchTest_
