// The anchor's list of lives: paging through "user.infoFree" type 2, the empty
// placeholder, deleting, the count reported to the me tab, the row's content.

#include "tests/broadcast/screens/LiveScreenFixture.h"

#include "broadcast/screens/PXLiveCell.h"
#include "broadcast/screens/PXMyLiveController.h"
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "room/public/PXLiveManager.h"

namespace my_live_controller_test {

using namespace px::test;
using devserver::Reply;

// Builds one row as the server lists it. The id also shapes the title and the url, so entry(3, 0)
// has the title "第3场" and a url ending in "/live/a3". The type is 1 unless given, so entry(3, 1,
// 2) is a row of type 2 with status 1.
os::Dictionary entry(long long id, long long status, long long type = 1) {
  return os::Dictionary{{"id", id},       {"uid", "10001"},     {"name", "主播"},  {"title", "第" + std::to_string(id) + "场"},
                        {"status", status}, {"type", type},     {"watchCount", 12}, {"startTime", "2026-12-13 20:00:00"},
                        {"url", "rtmp://127.0.0.1:9/live/a" + std::to_string(id)}};
}
// Wraps the rows under "result" in a successful reply. With an empty array it is still a success,
// and that is how the tests mark the end of the list.
Reply page(const os::Array& rows) { return Reply::json(devserver::world::ok({{"result", rows}})); }

class MyLiveControllerTest : public LiveScreenTest {
 protected:
  // Sets the owner's id and the callback before the push, because the pushed screen asks for its
  // first page by itself. A test therefore queues its first reply before calling open().
  std::shared_ptr<PXMyLiveController> open() {
    lives = std::make_shared<PXMyLiveController>();
    lives->setTid(kOwnUid);
    // Each call is appended rather than overwriting a single number, so a second report would show
    // up as an extra element.
    lives->setUpdateMyLiveCount([this](std::int64_t n) { reported.push_back(n); });
    nav->pushViewController_animated(lives, false);
    loop().advance(0.5);
    return lives;
  }
  bool placeholderShown() { return lives->errorView()->superview() != nullptr; }
  std::shared_ptr<PXMyLiveController> lives;
  std::vector<std::int64_t> reported;
};

TEST_F(MyLiveControllerTest, RowsShowCountTimeAndTheRightTag) {
  struct Case {
    std::int64_t watchers;
    // The short form starts exactly at 100000: 99999 is still written out, while 123456 / 10000 =
    // 12.3456 becomes one decimal, 12.3万.
    std::string text;
  } counts[] = {{100000, "10.0万"}, {99999, "99999"}, {123456, "12.3万"}, {0, "0"}};
  for (const auto& c : counts) EXPECT_EQ(PXLiveCell::watchCountText(c.watchers), c.text);
  struct Tag {
    std::int64_t type, status;
    // Type 2 has an image for either status, type 1 only while its status is 1. The empty name
    // stands for no tag.
    std::string image;
  } tags[] = {{2, 1, "tag_simibo_on"}, {2, 0, "tag_simibo_off"}, {1, 1, "tag_zhiboing"}, {1, 0, ""}};
  for (const auto& t : tags) EXPECT_EQ(PXLiveCell::tagImageName(t.type, t.status), t.image) << t.type << "/" << t.status;
}

TEST_F(MyLiveControllerTest, PagesUntilAnEmptyPageAndAnEmptyFirstPageShowsThePlaceholder) {
  server().queueReply("user.infoFree", page(os::Array{}));
  open();
  ASSERT_TRUE(waitFor([&] { return placeholderShown(); }));
  // The label is held weakly by the error view, so it is locked before its text can be read.
  auto prompt = lives->errorView()->promptLabel.lock();
  EXPECT_EQ(prompt->text(), PXMyLiveController::kEmptyText);
  auto first = sent("user.infoFree").front().params.dict();
  EXPECT_EQ(first.get("type").toInt(), 2);
  EXPECT_EQ(first.get("page").toInt(), 1);
  EXPECT_EQ(first.get("tid").str(), kOwnUid);

  // These two rows replace the empty first page, and their arrival must also take the placeholder
  // down.
  server().queueReply("user.infoFree", page(os::Array{entry(3, 1, 2), entry(2, 0)}));
  lives->tableView()->refreshHeader()->beginRefreshing();
  ASSERT_TRUE(waitFor([&] { return lives->modelArray.size() == 2; }));
  EXPECT_FALSE(placeholderShown());
  server().queueReply("user.infoFree", page(os::Array{entry(1, 0)}));
  lives->loadMore();
  ASSERT_TRUE(waitFor([&] { return lives->modelArray.size() == 3; }));
  // Third page of the run: page 1 gave two rows, page 2 gave one, and this one gives none.
  server().queueReply("user.infoFree", page(os::Array{}));
  lives->loadMore();
  // An empty page leaves modelArray at 3, so there is no change in size to wait for; settle() lets
  // the reply arrive instead.
  settle();
  EXPECT_EQ(lives->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::NoMoreData);
  // The empty page still counts as loaded, so the counter stays at 3, the number the last request
  // carried.
  EXPECT_EQ(lives->pages.page(), 3);
  EXPECT_EQ(sent("user.infoFree").back().params.dict().get("page").toInt(), 3);
  // A refresh starts over and lets the footer load again.
  server().queueReply("user.infoFree", page(os::Array{entry(3, 1, 2)}));
  lives->refresh();
  settle();
  EXPECT_EQ(lives->pages.page(), 1);
  // One row rather than four shows that a refresh replaces the rows instead of adding to them.
  EXPECT_EQ(lives->modelArray.size(), 1u);
  EXPECT_EQ(lives->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::Idle);
}

TEST_F(MyLiveControllerTest, DeletedLivesAreReportedOnLeavingAndAFailedDeleteKeepsTheRow) {
  server().queueReply("user.infoFree", page(os::Array{entry(3, 0), entry(2, 0), entry(1, 0)}));
  open();
  ASSERT_TRUE(waitFor([&] { return lives->modelArray.size() == 3; }));
  server().setReply("live.deleteLive", Reply::json(devserver::world::ok()));
  auto table = lives->tableView();
  // Row 0 is deleted both times. The list closes up after each success, so the first pass removes
  // live 3 and the second live 2, leaving live 1.
  for (int i = 0; i < 2; ++i) {
    lives->tableView_commitEditingStyle_forRowAtIndexPath(*table, os::ui::TableViewCellEditingStyle::Delete,
                                                          os::ui::IndexPath::forRow(0, 0));
    // The row goes only when the reply is in. Without this wait the second pass could aim at live
    // 3 again.
    settle();
  }
  EXPECT_EQ(lives->modelArray.size(), 1u);
  EXPECT_EQ(lives->modelArray.front()->liveId, 1);
  EXPECT_EQ(sent("live.deleteLive").front().params.dict().get("lid").toInt(), 3);

  // No server: the platform's sentence, and the row stays.
  PXConfig::shared().set("net.apiHost", "127.0.0.1:9");
  lives->tableView_commitEditingStyle_forRowAtIndexPath(*table, os::ui::TableViewCellEditingStyle::Delete,
                                                        os::ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(waitFor([&] { return !toasts().empty(); }));
  // rfind with start 0 matches only at the beginning, so this is a prefix test and any detail
  // after the sentence is left open.
  EXPECT_EQ(toasts().front().rfind("The operation couldn’t be completed.", 0), 0u) << toasts().front();
  EXPECT_EQ(lives->modelArray.size(), 1u);

  nav->popViewControllerAnimated(false);
  loop().advance(0.5);
  // One report for the whole visit, with 2 in it: the third, failed delete is not counted.
  EXPECT_EQ(reported, std::vector<std::int64_t>{2});
}

TEST_F(MyLiveControllerTest, TheMeTabSetsItUpByName) {
  // Uses only the class name and key-value calls up to here, so renaming the class or either key
  // breaks this test even where the typed setters still compile.
  auto made = std::dynamic_pointer_cast<PXMyLiveController>(os::ClassInfo::named("PXMyLiveController")->create());
  ASSERT_TRUE(made);
  made->setValue_forKey(os::Value(std::string(kOwnUid)), "tid");
  std::int64_t told = -1;
  // The block writes to told by reference, and -1 marks both "not called" and "called without a
  // number".
  made->setValue_forKey(os::Value::block([&](const std::vector<os::Value>& a) {
                          told = a.empty() ? -1 : a[0].toInt();
                          return os::Value();
                        }),
                        "updateMyLiveCount");
  EXPECT_EQ(made->tid.plainText(), kOwnUid);
  // The counter is set by hand and viewWillDisappear called directly, so no list, server or
  // navigation is involved.
  made->hadDeletedLiveCount = 4;
  made->viewWillDisappear(false);
  EXPECT_EQ(told, 4);
  // Back from a replay opened from the list and away again: the deletions were already told.
  told = -1;
  made->viewWillDisappear(false);
  EXPECT_EQ(told, -1);
  // A new deletion after a report is told alone, as 1 and not as 4 + 1, so reporting must have
  // cleared the counter.
  made->hadDeletedLiveCount = 1;
  made->viewWillDisappear(false);
  EXPECT_EQ(told, 1);
}

}  // namespace my_live_controller_test
