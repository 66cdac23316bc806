// User search against the sample world: typing searches at once, nothing is
// cancelled and the list shows the reply that arrived last, empty text clears without
// a request, a row opens its user's home page with the row's header, following from a
// row.

#include "tests/feeds/FeedsFixture.h"
#include "app/base/PXAttentionCell.h"
#include "devserver/world/accounts.h"
#include "feeds/PXSearchController.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Escape.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/StatusBar.h"
#include "app/utils/PXAppUtils.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "app/session/PXUserInfo.h"
#include "tests/support/app/ReferencePicture.h"

using px::test::FeedsTest;

namespace search_test {
class SearchTest : public FeedsTest {
 protected:
  std::shared_ptr<PXSearchController> page() {
    launchHome();
    auto s = std::make_shared<PXSearchController>();
    s->view();
    return s;
  }
  // The page pushed over the home page, as its search button opens it.
  struct Pushed {
    std::shared_ptr<PXIndexController> index;
    os::ui::NavigationControllerRef nav;
    std::shared_ptr<PXSearchController> page;
  };
  Pushed pushedPage() {
    auto index = launchHome();
    auto nav = index->navigationController();
    auto s = std::make_shared<PXSearchController>();
    nav->pushViewController_animated(s, false);
    loop().advance(0.5);
    return {index, nav, s};
  }
  static os::Dictionary row(const char* uid, const char* name) {
    return os::Dictionary{{"uid", uid}, {"name", name}, {"value", 0}, {"result", 2}};
  }
};

TEST_F(SearchTest, TheReplyThatArrivesLastFillsTheListAndARowOpensItsUser) {
  auto s = page();
  // The reply to "1" is slow and arrives after the reply to "12": neither is dropped.
  server().wrapHandler("user.infoFree", [](devserver::CommandHandler) -> devserver::CommandHandler {
    return [](const devserver::CallRecord& call) {
      std::string name = call.params.dict()["name"].str();
      os::Dictionary r = row(name == "1" ? "10001" : "10012", name.c_str());
      r.set("head", "http://127.0.0.1/faces/" + name + ".png");
      r.set("level", 7);
      r.set("gender", 1);
      auto reply = devserver::Reply::json(devserver::world::ok({{"result", os::Array{r}}}));
      if (name == "1") reply.withDelay(0.4);
      return reply;
    };
  });
  s->searchBar()->setText("1");
  s->searchBar_textDidChange("1");
  s->searchBar()->setText("12");
  s->searchBar_textDidChange("12");
  ASSERT_TRUE(server().waitForCalls(2, 30, "user.infoFree"));
  ASSERT_TRUE(waitFor([&] { return !s->modelArray().empty() && s->modelArray()[0]->name.str() == "12"; }));
  ASSERT_TRUE(waitFor([&] { return !s->modelArray().empty() && s->modelArray()[0]->name.str() == "1"; }));
  settle();
  ASSERT_EQ(s->modelArray().size(), 1u);
  for (const auto& call : server().calls("user.infoFree")) EXPECT_EQ(call.params.dict()["type"].toInt(), 1);

  // A row opens its user's home page, which shows the row's user before it asks.
  auto nav = std::make_shared<os::ui::NavigationController>();
  nav->pushViewController_animated(s, false);
  s->tableView_didSelectRowAtIndexPath(*s->tableView(), os::ui::IndexPath::forRow(0, 0));
  ASSERT_EQ(routes_->homePageTids.size(), 1u);
  std::string openedTid = routes_->homePageTids[0];
  auto header = routes_->homePageHeads[0];
  EXPECT_EQ(openedTid, "10001");
  ASSERT_TRUE(header && header->userInfo);
  EXPECT_EQ(header->userInfo->uid, 10001);
  EXPECT_EQ(header->userInfo->name.str(), "1");
  EXPECT_EQ(header->userInfo->head.str(), "http://127.0.0.1/faces/1.png");
  EXPECT_EQ(header->userInfo->headHD.str(), "http://127.0.0.1/faces/1.png");
  EXPECT_EQ(header->userInfo->level, 7);
  EXPECT_EQ(header->userInfo->gender, 1);

  // Clearing the field empties the rows without a request.
  server().clearLog();
  s->searchBar()->setText("");
  s->searchBar_textDidChange("");
  settle();
  EXPECT_TRUE(s->modelArray().empty());
  EXPECT_TRUE(server().calls("user.infoFree").empty());
}

TEST_F(SearchTest, SampleWorldFindsByNameAndFollows) {
  auto s = page();
  s->searchBar()->setText("私房小厨");
  s->searchBar_textDidChange("私房小厨");
  ASSERT_TRUE(waitFor([&] { return !s->modelArray().empty(); }));
  settle();
  ASSERT_EQ(s->modelArray().size(), 1u);
  auto m = s->modelArray()[0];
  auto followShown = [&] {
    auto row = std::dynamic_pointer_cast<PXAttentionCell>(
        s->tableView_cellForRowAtIndexPath(*s->tableView(), os::ui::IndexPath::forRow(0, 0)));
    return row && !row->followButton->isHidden();
  };
  EXPECT_TRUE(followShown());
  std::string seenUid;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      "NotificationRelationChange",
      [&](const os::Notification& n) { seenUid = n.object().dict()["NotificationRelationChangeWithUidKey"].str(); });
  s->addFollow(m);
  ASSERT_TRUE(waitFor([&] { return s->isAddAttention(); }));
  EXPECT_EQ(m->value, 1);
  EXPECT_EQ(m->result, 2);
  EXPECT_FALSE(followShown());
  // The world's accounts now have the demo user following the anchor.
  EXPECT_TRUE(devserver::world::accountsOf(server())->follows(devserver::world::kDemoUid, m->uidText()));
  EXPECT_EQ(seenUid, m->uidText());
  EXPECT_TRUE(s->isAddAttention());
  EXPECT_EQ(server().lastCall("mobile.relationsHandle")->params.dict()["tid"].str(), m->uidText());
  os::NotificationCenter::defaultCenter().removeObserver(token.get());

  // Every user of the world is found, not only the feeds' anchors: by nickname and by
  // a part of the number.
  for (const char* text : {"小青", "10002", "0002"}) {
    s->searchBar()->setText(text);
    s->searchBar_textDidChange(text);
    EXPECT_TRUE(waitFor([&] { return !s->modelArray().empty() && s->modelArray()[0]->uidText() == "10002"; }))
        << text;
    settle();
    ASSERT_FALSE(s->modelArray().empty()) << text;
    EXPECT_EQ(s->modelArray()[0]->name.str(), "小青") << text;
  }

  // A name nobody has: the "not found" notice.
  s->searchBar()->setText("zzz");
  s->searchBar_textDidChange("zzz");
  ASSERT_TRUE(waitFor([&] { return s->promptView()->superview() != nullptr; }));
  EXPECT_TRUE(s->modelArray().empty());
  EXPECT_EQ(s->promptView()->superview(), s->tableView());
}

TEST_F(SearchTest, TheBarTypesSearchesWithItsKeyAndItsCancelButtonPops) {
  auto [index, nav, s] = pushedPage();
  // Open: the keyboard is up on the field, the bar's colours are the page's.
  EXPECT_TRUE(s->searchBar()->isFirstResponder());
  EXPECT_EQ(nav->navigationBar()->barTintColor(), os::gfx::Color::rgb255(255, 255, 240));
  EXPECT_EQ(os::ui::StatusBar::style(), os::ui::StatusBarStyle::Default);
  auto cancel = s->cancelButton();
  EXPECT_EQ(cancel->currentTitle(), "  取消");
  EXPECT_EQ(cancel->frame().origin.x, s->searchBarView()->w() * 0.8);

  // What is typed starts where the placeholder did, off the field's edge.
  EXPECT_TRUE(px::test::textStartsWhereItsPlaceholderDid(*s->searchBar(), "小鹿"));

  // Typing searches at once; the search key puts the keyboard away and searches again.
  s->searchBar()->insertText("小鹿");
  settleCalls("user.infoFree", 1);
  EXPECT_TRUE(s->showsScopeBar());
  s->searchBar()->pressReturn();
  settleCalls("user.infoFree", 2);
  EXPECT_FALSE(s->searchBar()->isFirstResponder());
  EXPECT_FALSE(s->showsScopeBar());
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_EQ(server().lastCall("user.infoFree")->params.dict()["name"].str(), "小鹿");
  // A tap on the field begins the editing again through the bar's delegate, which
  // shows the scope bar (the page has no scopes: the bar keeps its one row).
  auto field = s->searchBar();
  window_->tap(field->convertPoint_toView({field->w() / 2, field->h() / 2}, nullptr));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(s->showsScopeBar());
  EXPECT_EQ(s->searchBarView()->h(), 44);
  field->insertText("呀");
  settleCalls("user.infoFree", 3);
  EXPECT_EQ(server().lastCall("user.infoFree")->params.dict()["name"].str(), "小鹿呀");
  // A tap on the page ends the editing.
  window_->tap({187, 400});
  EXPECT_FALSE(s->searchBar()->isFirstResponder());

  // The cancel button pops the page and the bar gets its green back.
  cancel->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  loop().advance(0.5);
  EXPECT_EQ(nav->topViewController(), index);
  EXPECT_EQ(nav->navigationBar()->barTintColor(), PXAppUtils::colorWithHexString("#22CF70"));
  EXPECT_EQ(os::ui::StatusBar::style(), os::ui::StatusBarStyle::LightContent);
}

// The desktop's Escape: first the keyboard goes down (the typed name stays), then the
// page leaves as its cancel button makes it.
TEST_F(SearchTest, EscapePutsTheKeyboardAwayThenLeavesAsCancelDoes) {
  auto [index, nav, s] = pushedPage();
  ASSERT_TRUE(s->searchBar()->isFirstResponder());
  s->searchBar()->insertText("小鹿");
  settleCalls("user.infoFree", 1);
  EXPECT_TRUE(os::ui::pressEscape(window_));
  loop().advance(0.5);
  EXPECT_FALSE(s->searchBar()->isFirstResponder());
  EXPECT_EQ(s->searchBar()->text(), "小鹿");
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_TRUE(os::ui::pressEscape(window_));
  loop().advance(0.5);
  EXPECT_EQ(nav->topViewController(), index);
  EXPECT_EQ(nav->navigationBar()->barTintColor(), PXAppUtils::colorWithHexString("#22CF70"));
}

}  // namespace search_test
