// The anchor's administrator list against the devserver: the count line before and
// after the reply, removal by a left swipe (no live id), and the empty notice.
#include <gtest/gtest.h>

#include "devserver/world/Moderation.h"
#include "os/core/Json.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "room/overlay/PXAdminListViewController.h"
#include "tests/room/cards/CardsFixture.h"
#include "tests/support/os/DevServerFixture.h"

namespace admin_list_test {

constexpr const char* kAnchor = "20001";

class AdminListTest : public px::test::CardsTest {
 protected:
  // Appoints through the server directly, not through the screen. A failed ASSERT here leaves only
  // this helper, and the test itself runs on.
  void appoint(const std::string& uid) {
    auto r = px::test::callSignedIn(server(), kAnchor, "admin.operate",
                                    {{"type", 1}, {"uid", kAnchor}, {"tid", uid}, {"lid", 1001}});
    ASSERT_TRUE(r.get("state").toBool()) << r.get("msg").str();
  }
  // Hands the table's delete commit straight to the controller. The row goes only after the server
  // agrees, so callers must wait before they look at adminArray.
  void swipeDelete(PXAdminListViewController& list, std::size_t row) {
    list.tableView_commitEditingStyle_forRowAtIndexPath(*list.tableView(), os::ui::TableViewCellEditingStyle::Delete,
                                                        os::ui::IndexPath{0, row});
  }
  // The texts of the labels in a view and below it.
  static std::vector<std::string> texts(const os::ui::ViewRef& v) {
    // Walks depth first, a view's own text before those of its subviews, so a label is found
    // however deeply it is nested. The view must not be null.
    std::vector<std::string> out;
    if (auto l = std::dynamic_pointer_cast<os::ui::Label>(v)) out.push_back(l->text());
    for (const auto& s : v->subviews())
      for (auto& t : texts(s)) out.push_back(t);
    return out;
  }
};

TEST_F(AdminListTest, CountsRemovesBySwipeAndShowsTheEmptyNotice) {
  // Both appointments come before the list loads, because it asks for its rows then. Their order
  // matters too: 10002 is expected in row 0 when the first swipe removes it.
  appoint("10002");
  appoint("10003");
  signIn(kAnchor, "夜猫主播");
  auto list = std::make_shared<PXAdminListViewController>();
  list->view();  // loads and asks; the reply can only land once the main loop runs
  EXPECT_EQ(list->headLabel->text(), "当前管理员（0/5）");
  showRoot(list);
  EXPECT_EQ(list->title(), "管理员列表");
  ASSERT_TRUE(waitFor([&] { return list->adminArray.size() == 2; }));
  EXPECT_EQ(list->headLabel->text(), "当前管理员（2/5）");
  // Any height below 1 passes, so the controller may return a tiny value instead of exactly zero.
  EXPECT_EQ(list->tableView_heightForFooterInSection(*list->tableView(), 0) < 1, true) << "no footer with rows";
  EXPECT_EQ(list->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*list->tableView(), {0, 0}), "删除");

  // Removing row 0 takes 10002 out and leaves 10003, so the count goes from 2/5 to 1/5.
  swipeDelete(*list, 0);
  ASSERT_TRUE(waitFor([&] { return list->adminArray.size() == 1; }));
  auto removal = server().lastCall("admin.operate")->params.dict();
  EXPECT_EQ(removal.get("type").toInt(), 2);
  EXPECT_EQ(removal.get("tid").str(), "10002");
  EXPECT_FALSE(removal.contains("lid")) << "the list removes outside any room";
  EXPECT_TRUE(toasted("撤销管理员成功"));
  EXPECT_EQ(list->headLabel->text(), "当前管理员（1/5）");

  // A refusal keeps the row.
  server().queueReply("admin.operate", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "稍后再试"}}));
  // The queued refusal answers this one call. The row must survive it, since the next swipe needs
  // 10003 still at row 0.
  swipeDelete(*list, 0);
  EXPECT_TRUE(waitForToast("稍后再试"));
  EXPECT_EQ(list->adminArray.size(), 1u);

  // With no scripted reply left, the devserver handles this removal itself, and the last row goes.
  swipeDelete(*list, 0);
  ASSERT_TRUE(waitFor([&] { return list->adminArray.empty(); }));
  EXPECT_EQ(list->headLabel->text(), "当前管理员（0/5）");
  // With no rows left the footer takes its full height, as it now carries the notice.
  EXPECT_EQ(list->tableView_heightForFooterInSection(*list->tableView(), 0), PXAdminListViewController::kEmptyHeight);
  auto notice = texts(list->tableView_viewForFooterInSection(*list->tableView(), 0));
  EXPECT_NE(std::find(notice.begin(), notice.end(), "还没有管理员哦"), notice.end());
  EXPECT_NE(std::find(notice.begin(), notice.end(),
                      "管理员可以帮助您更好地管理直播间秩序，包括对观众禁言和举报不当行为，快去设置吧"),
            notice.end());
}

}  // namespace admin_list_test
