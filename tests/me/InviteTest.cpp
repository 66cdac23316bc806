// Invitation rewards against the sample world: the reward page, binding an inviter's
// code (the inviter earns diamonds in the world's wallet), the list of invited users,
// the copy-link share, and the rules' HTML as text.

#include <gtest/gtest.h>

#include "devserver/world/Wallet.h"
#include "me/invite/PXMyRewardController.h"
#include "me/invite/PXRewardListController.h"
#include "os/system/Pasteboard.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "tests/me/SettingsFixture.h"

namespace invite_test {

using devserver::Reply;

// Each screen is opened on a fresh navigation controller over an empty root, so that it is pushed
// as in the app and can be returned to. The helpers wait for the screen's own "user.invite"
// request before handing it back, and the tests share one running count of those requests with
// them.
class InviteTest : public px::test::MeScreensTest {
 protected:
  // Replaces nav_, so a second call leaves the earlier stack behind and builds a new page that has
  // to ask the server afresh.
  std::shared_ptr<PXMyRewardController> openRewards() {
    auto root = std::make_shared<os::ui::ViewController>();
    nav_ = show(root);
    auto page = std::make_shared<PXMyRewardController>();
    push(nav_, page);
    waitForCommand("user.invite", ++inviteCalls_);
    return page;
  }
  std::shared_ptr<PXRewardListController> openList() {
    auto root = std::make_shared<os::ui::ViewController>();
    nav_ = show(root);
    auto list = std::make_shared<PXRewardListController>();
    push(nav_, list);
    waitForCommand("user.invite", ++inviteCalls_);
    return list;
  }
  // The prompt counts only while the error view is attached to a parent. A detached view or an
  // expired label gives an empty string, which is how a test sees that no placeholder shows.
  std::string placeholderText(const std::shared_ptr<PXRewardListController>& list) {
    auto label = list->errorView()->promptLabel.lock();
    return list->errorView()->superview() && label ? label->text() : std::string();
  }
  std::shared_ptr<os::ui::NavigationController> nav_;
  // Running total for the whole test, because waitForCommand takes the total number of calls and
  // not the new ones. In the binding test it goes 1 for the opening, 2 for the refused code, 3 for
  // the accepted one, 4 for the reopening. A request sent without raising it would let the next
  // wait end on an older call.
  std::size_t inviteCalls_ = 0;
};

TEST_F(InviteTest, BindingAnInvitersCodeRewardsTheInviterAndHidesTheButton) {
  signInAs("10002");
  // Read before the binding, so the check at the end is on the gain of 10 and does not depend on
  // the sample world's starting balance.
  long long before = devserver::world::walletOf(server()).diamonds("10003");
  auto page = openRewards();
  // The same command serves both steps: type 1 loads the reward page, type 2 further down binds a
  // code.
  EXPECT_EQ(lastParams("user.invite").get("type").toInt(), 1);
  EXPECT_FALSE(page->writeInviterAccount->isHidden());
  EXPECT_EQ(page->writeInviterAccount->titleForState(os::ui::ControlStateNormal), "填写邀请码");
  EXPECT_EQ(page->inviteCodeLabel->text(), "10002");
  EXPECT_EQ(page->rewardLabel->text(), "0");
  EXPECT_NE(page->inviteRuleTextView->text().find("每位用户只能填写一次邀请码"), std::string::npos);

  tap(page->writeInviterAccount);
  auto write = topAs<PXWriteInviteCodeController>(nav_);
  ASSERT_TRUE(write);
  EXPECT_FALSE(write->sumitButton->isEnabled());
  // 25 characters go in and 20 stay: the field cuts off the rest, and any accepted text enables
  // the button that was disabled while the field was empty.
  type(write->textField, std::string(25, '1'));
  EXPECT_EQ(write->textField->text(), std::string(20, '1'));
  EXPECT_TRUE(write->sumitButton->isEnabled());

  // A code nobody has: the reason shows and the screen stays with the code.
  clearAndType(write->textField, "99999");
  tap(write->sumitButton);
  waitForCommand("user.invite", ++inviteCalls_);
  EXPECT_TRUE(toastSoon("邀请码不存在"));
  EXPECT_EQ(nav_->topViewController(), write);
  EXPECT_EQ(write->textField->text(), "99999");

  clearAndType(write->textField, "10003");
  tap(write->sumitButton);
  waitForCommand("user.invite", ++inviteCalls_);
  auto p = lastParams("user.invite");
  EXPECT_EQ(p.get("type").toInt(), 2);
  EXPECT_EQ(p.get("inviteCode").toInt(), 10003);
  // Success closes the code screen, and the same page object underneath hides its button without
  // being reopened.
  EXPECT_EQ(nav_->topViewController(), page);
  EXPECT_TRUE(toastSoon("绑定成功"));
  EXPECT_TRUE(page->writeInviterAccount->isHidden());
  EXPECT_EQ(devserver::world::walletOf(server()).diamonds("10003"), before + 10);

  // The next opening asks again: the code is bound, the button stays hidden.
  auto again = openRewards();
  EXPECT_TRUE(again->writeInviterAccount->isHidden());
}

TEST_F(InviteTest, TheInvitersListShowsWhatEachInvitedUserBrought) {
  signInAs("10003");
  auto empty = openList();
  EXPECT_EQ(placeholderText(empty), "还没有奖励记录, 快去邀请朋友吧");

  signInAs("10002");
  // The code screen is shown by itself here, since binding does not need the reward page beneath
  // it. Its request still has to be counted in inviteCalls_.
  auto bind = std::make_shared<PXWriteInviteCodeController>();
  show(bind);
  type(bind->textField, "10003");
  tap(bind->sumitButton);
  waitForCommand("user.invite", ++inviteCalls_);

  signInAs("10003");
  // A new list is opened after signing back in, because the first one was filled before the
  // binding existed.
  auto list = openList();
  EXPECT_EQ(lastParams("user.invite").get("page").toInt(), 1);
  ASSERT_EQ(list->rewardArray.size(), 1u);
  EXPECT_EQ(list->rewardArray[0]->uid, 10002);
  EXPECT_EQ(placeholderText(list), "");
  // The cell is asked for from the data source directly, so the check does not depend on which
  // rows the table has laid out.
  auto cell = std::dynamic_pointer_cast<PXRewardCell>(
      list->tableView()->dataSource()->tableView_cellForRowAtIndexPath(*list->tableView(), os::ui::IndexPath::forRow(0, 0)));
  EXPECT_EQ(cell->detailTextLabel()->text(), "贡献 10 钻石");
  // rfind with position 0 can match at the very start alone, so this is a "starts with" test. What
  // follows the nickname and the space is left open.
  EXPECT_EQ(cell->textLabel()->text().rfind("小青 ", 0), 0u);

  // A later page without entries ends the list and keeps the rows.
  list->loadMore();
  waitForCommand("user.invite", ++inviteCalls_);
  EXPECT_EQ(lastParams("user.invite").get("page").toInt(), 2);
  EXPECT_EQ(list->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::NoMoreData);
  EXPECT_EQ(list->rewardArray.size(), 1u);

  selectRow(list->tableView(), 0);
  EXPECT_EQ(routes().homePageTids, std::vector<std::string>{"10002"});
  // The reward page of the inviter shows the diamonds earned.
  auto page = openRewards();
  EXPECT_EQ(page->rewardLabel->text(), "10");
}

TEST_F(InviteTest, AFailureWithoutRowsShowsTheNetworkPlaceholder) {
  signInAs("10003");
  // Queued before the list opens, since opening it sends the request that takes this reply.
  server().queueReply("user.invite", Reply::dropped());
  auto list = openList();
  EXPECT_EQ(placeholderText(list), "网络不给力, 请点击重试");
}

TEST_F(InviteTest, LongRulesGrowTheLabelAndCopyLinkCopiesTheInvitation) {
  signInAs("10004");
  std::string rules;
  // Twenty paragraphs make the text tall enough to need more than the 60 points checked below.
  for (int i = 1; i <= 20; ++i) rules += "<p>第" + std::to_string(i) + "条：邀请好友注册并填写你的邀请码即可获得奖励。</p>";
  server().queueReply("user.invite", Reply::json(os::Dictionary{
                                         {"state", true}, {"inviteJewel", 30}, {"inviteCode", 10004}, {"inviteRule", rules}}));
  auto page = openRewards();
  EXPECT_TRUE(page->writeInviterAccount->isHidden());  // no "inviteCanStr"
  EXPECT_GT(page->inviteRuleTextView->frame().height(), 60);
  // The scrollable height ends 24 points under the rules, so it has to be worked out after the
  // label has grown; otherwise the last paragraphs could not be scrolled to.
  EXPECT_DOUBLE_EQ(page->scrollView->contentSize().height, page->inviteRuleTextView->frame().maxY() + 24);

  tap(page->view2_button);
  ASSERT_TRUE(page->shareSheet());
  ASSERT_TRUE(page->shareContent());
  EXPECT_EQ(lastParams("mobile.getShareInfo").get("code").str(), "invite_code");
  page->shareInviteToTarget(32);
  // The expected link is put together from the running server's base URL, which the share text has
  // to use as well.
  EXPECT_EQ(os::Pasteboard::generalPasteboard().string(),
            "邀请你来玩Kelva直播" + server().baseURL() + "/mobile/invate/invate_index.jsp?uid=10004");
  EXPECT_TRUE(toastShown("复制成功"));
}

// Each row holds one rule: a break between paragraphs but none after the last, both spellings of
// br, named, decimal and hex entities (20320 and 0x597D are 你 and 好), runs of blanks and newlines
// shrunk to one space and trimmed at the ends, style content dropped, and an unfinished tag cut
// off without losing the text before it.
TEST(InviteRuleText, HtmlBecomesReadableText) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>一</p><p>二</p>", "一\n二"},
      {"a<br>b<br/>c", "a\nb\nc"},
      {"<b>粗</b> &amp; &lt;细&gt; &#20320;&#x597D;", "粗 & <细> 你好"},
      {"  many   \n blanks  ", "many blanks"},
      {"<style>p{color:red}</style><div>x</div>", "x"},
      {"unclosed <b", "unclosed"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PXPlainTextFromHTML(c.html), c.text) << c.html;
}

TEST(InviteRuleText, HtmlRunsKeepTheirLook) {
  using os::gfx::Color;
  // The look of text without styling of its own; tags and inline styles change parts of it.
  const auto base = os::gfx::TextAttributes::withFontAndColor(os::gfx::Font::systemFont(13), Color::rgb255(102, 102, 102));
  auto text = PXAttributedTextFromHTML(
      "<p>规则<b>加粗</b><i>斜</i><u>线</u></p><font color=\"#ff0000\">红</font>"
      "<span style=\"color: rgb(0,0,255); font-size: 20px; font-weight: bold\">蓝</span>",
      base);
  ASSERT_EQ(text.string(), "规则加粗斜线\n红蓝");
  // Indexes count characters of the plain string, not bytes or HTML positions: 规 0, 则 1, 加 2, 粗 3,
  // 斜 4, 线 5, the line break 6, 红 7, 蓝 8.
  auto at = [&](std::size_t i) { return text.attributesAtIndex(i); };
  EXPECT_FALSE(at(0).font->isBold());
  EXPECT_EQ(at(0).foregroundColor, Color::rgb255(102, 102, 102));
  EXPECT_DOUBLE_EQ(at(0).font->pointSize(), 13);
  EXPECT_TRUE(at(2).font->isBold());
  EXPECT_TRUE(at(3).font->isBold());
  EXPECT_TRUE(at(4).font->isItalic());
  // Bold has to end with its closing tag and not run on into the italic that follows directly.
  EXPECT_FALSE(at(4).font->isBold());
  EXPECT_EQ(at(5).underlineStyle, os::gfx::UnderlineStyle::Single);
  EXPECT_EQ(at(7).foregroundColor, Color::rgb255(255, 0, 0));
  EXPECT_EQ(at(8).foregroundColor, Color::rgb255(0, 0, 255));
  EXPECT_DOUBLE_EQ(at(8).font->pointSize(), 20);
  EXPECT_TRUE(at(8).font->isBold());
}

}  // namespace invite_test
