// The user card and the anchor bar as views: which buttons a card shows for whom,
// its texts, its heights, and its slide in and out on the manual clock.
#include <gtest/gtest.h>

#include "app/session/PXUserInfo.h"
#include "app/session/PXUserValue.h"
#include "os/ui/Window.h"
#include "models/PXAnchor.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXUserReveal.h"
#include "tests/room/cards/CardsFixture.h"

namespace user_card_view_test {

// Builds cards and the anchor bar directly, from models made in memory, with no overlay around
// them. A card gets the viewer's role and the anchor's uid, then the model, and its buttons and
// height follow from these. Showing puts it on a cover in the window and dismissing removes that
// cover. Both slides take time on the manual clock, so the tests advance it before they read
// positions or the dismissed state.
class UserCardViewTest : public px::test::CardsTest {
 protected:
  // Fills both the user and the values, so the card has a name, a uid and counts to read. Tests
  // that need more set it on the returned model.
  static std::shared_ptr<PXUserRevealModel> model(std::int64_t uid, const std::string& name = "用户") {
    auto m = std::make_shared<PXUserRevealModel>();
    m->user = std::make_shared<PXUserInfo>();
    m->user->uid = uid;
    m->user->name = name;
    m->userValue = std::make_shared<PXUserValue>();
    return m;
  }
};

TEST_F(UserCardViewTest, ReportOrManageByTheViewersRoleAndTheShownUser) {
  signIn("10001");
  // Report and manage are never both expected. The user's own card hides both and the whole row,
  // even for an administrator, and an administrator gets report, not manage, on the anchor's card.
  struct Case {
    const char* what;
    bool isAnchor, isManager;
    std::int64_t shown;
    bool report, manage, row;
  } cases[] = {
      {"own card", false, true, 10001, false, false, false},
      {"viewer sees a viewer", false, false, 10002, true, false, true},
      {"viewer sees the anchor", false, false, 20001, true, false, true},
      {"administrator sees a viewer", false, true, 10002, false, true, true},
      {"administrator sees the anchor", false, true, 20001, true, false, true},
      {"anchor sees a viewer", true, false, 10002, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = PXUserReveal::userReveal();
    card->setIsAnchor(c.isAnchor);
    card->setIsManager(c.isManager);
    card->setAnchorUid("20001");
    // The model comes last, after the role and the anchor's uid, so that everything the buttons
    // depend on is known when it is applied.
    card->setUserRevealModel(model(c.shown));
    EXPECT_EQ(!card->reportButton->isHidden(), c.report);
    EXPECT_EQ(!card->managerButton->isHidden(), c.manage);
    EXPECT_EQ(!card->bottomView->isHidden(), c.row);
    card->show();
    // The button row accounts for the difference of 44 points: 271 with it, 227 without.
    EXPECT_EQ(card->height(), c.row ? 271 : 227);
    loop().advance(0.3);
    // The card rests 10 points past the window's bottom edge, so a 271-point card shows 261 of
    // them.
    EXPECT_EQ(card->y(), window->height() - card->height() + 10);
    // Taken down and given time to slide out, so the next case starts without this card in the
    // window.
    card->dismiss();
    loop().advance(0.3);
  }
}

TEST_F(UserCardViewTest, TextsOfTheCardAndTheAnchorBar) {
  struct Count {
    std::int64_t n;
    const char* card;
    // Counts below 100000 are written in full. From there they are divided by 10000 and rounded to
    // two places: 123456 gives 12.3456, shown as 12.35.
    const char* watchers;
  } counts[] = {{99999, "99999", "99999人"}, {100000, "10.00万", "10.00万人"}, {123456, "12.35万", "12.35万人"}};
  auto barRef = std::make_shared<PXAnchorInfoView>(os::ui::makeRect(8, 26, 109, 36));
  auto& bar = *barRef;
  for (const auto& c : counts) {
    EXPECT_EQ(PXUserReveal::countText(c.n), c.card);
    bar.updateWatchCount(c.n);
    EXPECT_EQ(bar.watchCountLabel->text(), c.watchers);
  }
  EXPECT_EQ(PXUserReveal::shownName("一二三四五六七八九十壹贰"), "一二三四五六七八九十壹贰");
  // Twelve UTF-16 units fit uncut; the thirteenth is replaced by the dots.
  EXPECT_EQ(PXUserReveal::shownName("一二三四五六七八九十壹贰叁"), "一二三四五六七八九十壹贰...");
  // A cut never splits a character made of two UTF-16 units.
  EXPECT_EQ(PXUserReveal::shownName("一二三四五六七八九十壹😀叁"), "一二三四五六七八九十壹...");

  auto card = PXUserReveal::userReveal();
  auto m = model(10009, "小鱼");
  m->user->gender = 1;
  m->user->city = "杭州";
  m->userValue->fansNum = 120000;
  m->relation = true;
  card->setUserRevealModel(m);
  EXPECT_EQ(card->uidLabel->text(), "魅力值: 10009");
  // The escaped bytes are U+FFFC, the object replacement character that holds the place of an
  // attachment in attributed text.
  EXPECT_EQ(card->cityLabel->attributedText()->string(), "魅力值: 10009 ｜ \xEF\xBF\xBC 杭州");
  EXPECT_EQ(card->fansCountLabel->text(), "12.00万");
  EXPECT_TRUE(card->middleView_about->isHidden()) << "no signature";
  EXPECT_EQ(card->focusButton->titleForState(os::ui::ControlStateNormal).value_or(""), "已关注");

  // A long name is cut to 64 in the bar; following hides the button and narrows the bar.
  auto anchor = std::make_shared<PXAnchor>();
  anchor->uid = "20001";
  anchor->name = "一个名字非常非常非常非常长的主播";
  bar.setAnchorInfo(anchor);
  EXPECT_EQ(bar.nameLabel->width(), PXAnchorInfoView::kNameMaxWidth);
  EXPECT_FALSE(bar.focusButton->isHidden());
  // Kept for comparison. The name has its greatest width before and after, so the 43 points lost
  // below come from the button alone.
  double wide = bar.width();
  anchor->focus = true;
  bar.setAnchorInfo(anchor);
  EXPECT_TRUE(bar.focusButton->isHidden());
  EXPECT_EQ(wide - bar.width(), 43);
}

TEST_F(UserCardViewTest, ShowingDismissingAndTapsOnTheCover) {
  auto card = PXUserReveal::userReveal();
  card->setUserRevealModel(model(10002));
  EXPECT_TRUE(card->isDismissed());
  card->show();
  auto cover = card->backCoverView();
  ASSERT_TRUE(cover && cover->superview() == window);
  EXPECT_TRUE(card->isShowing());
  card->show();  // ignored while sliding in
  // The second call must not make another cover, or the first would be left in the window with
  // nothing to remove it.
  EXPECT_EQ(card->backCoverView(), cover);
  loop().advance(0.3);
  EXPECT_FALSE(card->isShowing());

  // A tap on the card keeps it; a tap on the cover above it closes it.
  window->tap({card->width() / 2, card->y() + 100});
  loop().advance(0.3);
  EXPECT_FALSE(card->isDismissed());
  // A point near the window's top left corner, which lies on the cover and outside the card.
  window->tap({10, 10});
  loop().advance(0.3);
  EXPECT_TRUE(card->isDismissed());
  EXPECT_FALSE(cover->superview());
  EXPECT_EQ(card->userRevealModel()->user->uid, 10002) << "the model stays for later commands";

  // Shown again while sliding out: it stays up over its new cover.
  card->show();
  loop().advance(0.3);
  card->dismiss();
  // Leaves the slide out unfinished. The half second after the new show runs past the moment when
  // that slide would have ended, so a late finish that closed the card again would be caught here.
  loop().advance(0.1);
  card->show();
  loop().advance(0.5);
  EXPECT_FALSE(card->isDismissed());
  ASSERT_TRUE(card->backCoverView());
  EXPECT_EQ(card->backCoverView()->superview(), window);
  // The card is a child of its cover, so removing a cover takes along whatever card is still on
  // it.
  EXPECT_EQ(card->superview(), card->backCoverView());
}

}  // namespace user_card_view_test
