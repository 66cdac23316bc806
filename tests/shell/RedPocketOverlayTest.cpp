// The room overlay's red pockets in one app instance against the devserver (the
// sample world, or a scripted reply where the case needs one): the room's list with
// its button and badge, room messages 15 and 16, the state query's outcomes, the
// grab, the luck list's pages and the dispatch panel's editing rules and send.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/Wallet.h"
#include "gifts/public/PXGiftModel.h"
#include "gifts/public/PXGiftSheetView.h"
#include "gifts/public/PXChatRedpocketView.h"
#include "os/ui/AlertView.h"
#include "os/ui/Escape.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRedPockets.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveMessageCell.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

namespace red_pocket_overlay_test {

using namespace os::ui;
using devserver::Reply;

class RedPocketOverlayTest : public px::test::AppTest {
 protected:
  RedPocketOverlayTest() {
    routes_ = px::test::TestRoutes::install();
    if (!currentUserSession()) BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = 10001;
    user->userInfo->name = "演示用户";
    user->loginKey = "demo-login-key-10001";
    window_ = std::make_shared<Window>(Screen::main().bounds());
    window_->makeKeyAndVisible();
  }
  ~RedPocketOverlayTest() override {
    if (overlay) overlay->closeLiveRoomOperation();
  }

  // The overlay of live 1001, shown; `packets` scripts the room's list (type 5).
  void open(const std::vector<int>& packets = {}, bool anchor = false) {
    if (!packets.empty()) {
      os::Array list;
      for (int id : packets) list.push_back(os::Dictionary{{"id", id}, {"name", "小青"}});
      server().queueReply("live.packet", Reply::json(os::Dictionary{{"state", true}, {"packets", list}}));
    }
    auto room = std::make_shared<PXLiveRoomModel>();
    room->liveId = 1001;
    room->anchor = std::make_shared<PXAnchor>();
    room->anchor->uid = "10002";
    room->anchor->name = "小青";
    room->conversationId = "room-1001";
    overlay = PXLiveInteractionController::create();
    overlay->setAnchor(anchor);
    overlay->setLiveRoomModel(room);
    window_->addSubview(overlay->view());
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    settle();
  }
  static std::shared_ptr<PXLiveMessage> message(int type, const std::string& body) {
    auto m = std::make_shared<PXLiveMessage>();
    m->uid = "10002";
    m->name = "小青";
    m->type = type;
    m->body = body;
    return m;
  }
  // Scripts the next "live.packet" reply.
  void next(const os::Dictionary& reply) { server().queueReply("live.packet", Reply::json(reply)); }
  // The parameters of every "live.packet" call so far.
  std::vector<os::Dictionary> packetCalls() {
    std::vector<os::Dictionary> out;
    for (const auto& c : server().calls("live.packet")) out.push_back(c.params.dict());
    return out;
  }
  std::vector<std::string> toasts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window_->subviews())
      if (auto h = std::dynamic_pointer_cast<ProgressHUD>(v); h && h->isShowing()) {
        if (!h->labelText().empty()) out.push_back(h->labelText());
        if (!h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
      }
    return out;
  }
  bool toasted(const std::string& text) {
    auto t = toasts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  static void tap(const std::shared_ptr<Button>& b) { b->sendActionsForControlEvents(ControlEventTouchUpInside); }
  std::string badge() { return overlay->redPockets().pointBtn()->titleForState(ControlStateNormal).value_or(""); }
  // The texts of the alerts shown over the key window.
  static std::vector<std::string> alerts() {
    std::vector<std::string> out;
    std::function<void(const ViewRef&)> walk = [&](const ViewRef& v) {
      if (auto a = std::dynamic_pointer_cast<AlertView>(v); a && a->isVisible()) out.push_back(a->title() + "|" + a->message());
      for (const auto& sub : v->subviews()) walk(sub);
    };
    if (auto w = Window::keyWindow()) walk(w);
    return out;
  }

  std::shared_ptr<px::test::TestRoutes> routes_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<PXLiveInteractionController> overlay;
};

TEST_F(RedPocketOverlayTest, RoomListKeepsTheButtonAndBadgeInStepWithMessages) {
  open({5, 7, 9});
  ASSERT_EQ(packetCalls().size(), 1u);
  EXPECT_EQ(packetCalls()[0].get("type").toInt(), 5);
  EXPECT_EQ(packetCalls()[0].get("liveId").str(), "1001");
  EXPECT_EQ(overlay->redPockets().redPocketArray, (std::vector<std::string>{"5", "7", "9"}));
  EXPECT_FALSE(overlay->redPockets().redpocketBtn()->isHidden());
  EXPECT_EQ(badge(), "3");
  EXPECT_EQ(overlay->redPockets().redpocketBtn()->superview(), overlay->room().mainView);

  overlay->redPockets().redPocketEmptied(message(16, "7"));
  EXPECT_EQ(badge(), "2");
  overlay->redPockets().redPocketEmptied(message(16, "70"));  // not in the list
  EXPECT_EQ(badge(), "2");
  // Only an id leaves the list.
  for (const char* body : {"", "abc", "7x", "-5"}) overlay->redPockets().redPocketEmptied(message(16, body));
  EXPECT_EQ(overlay->redPockets().redPocketArray, (std::vector<std::string>{"5", "9"}));

  // An id listed twice leaves at once; the counter goes down once.
  overlay->redPockets().redPocketAnnounced(message(15, "5"));
  EXPECT_EQ(badge(), "3");
  overlay->redPockets().redPocketEmptied(message(16, "5"));
  EXPECT_EQ(overlay->redPockets().redPocketArray, std::vector<std::string>{"9"});
  EXPECT_EQ(overlay->redPockets().redpockCount(), 2);

  // The last one gone hides the button; the next announcement shows it again.
  overlay->redPockets().redPocketEmptied(message(16, "9"));
  EXPECT_TRUE(overlay->redPockets().redpocketBtn()->isHidden());
  EXPECT_TRUE(overlay->redPockets().pointBtn()->isHidden());
  overlay->redPockets().redPocketAnnounced(message(15, "11"));
  EXPECT_FALSE(overlay->redPockets().redpocketBtn()->isHidden());
  EXPECT_EQ(badge(), "1");

  // An announced id joins the list as the message carried it.
  overlay->redPockets().redPocketAnnounced(message(15, "0012"));
  EXPECT_EQ(overlay->redPockets().redPocketArray, (std::vector<std::string>{"11", "0012"}));
  EXPECT_EQ(badge(), "2");
}

TEST_F(RedPocketOverlayTest, APocketsChatRowShowsTheNoticeAndItsTapAsksForThatPocket) {
  open({5});
  auto pocket = message(15, "005");  // the id as the room message carried it
  pocket->name = "六个字的名字";
  overlay->messages().liveMessageArray.push_back(pocket);
  auto row = [&](std::size_t i) {
    return std::dynamic_pointer_cast<PXLiveMessageCell>(
        overlay->messages().tableView_cellForRowAtIndexPath(*overlay->messages().messageView, os::ui::IndexPath::forRow(i, 0)));
  };
  auto cell = row(overlay->messages().liveMessageArray.size() - 1);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->bodyLabel->isHidden());
  EXPECT_FALSE(cell->redpocket->isHidden());
  EXPECT_EQ(cell->redpocket->nameLabel->text(), "六个字的...发了一个红包");
  EXPECT_EQ(pocket->cellHeight(), 74);

  next({{"state", true}, {"packetState", 1}, {"packet", os::Dictionary{{"id", 5}, {"name", "小青"}}}});
  cell->redpocket->clickImageView();
  settle();
  EXPECT_EQ(packetCalls().back().get("type").toInt(), 3);
  EXPECT_EQ(packetCalls().back().get("packetId").str(), "005");
  EXPECT_FALSE(overlay->redPockets().openView()->isHidden());
  overlay->redPockets().didClickCloseBtn();

  // A reused row shows a plain line's text again.
  overlay->messages().liveMessageArray.back() = message(1, "你好");
  cell = row(overlay->messages().liveMessageArray.size() - 1);
  EXPECT_FALSE(cell->bodyLabel->isHidden());
  EXPECT_TRUE(cell->redpocket->isHidden());
}

TEST_F(RedPocketOverlayTest, BadgeSizeFollowsTheNumberOfPockets) {
  open();
  struct Case {
    int n;
    const char* title;
    double width, height;
  };
  for (Case c : {Case{1, "1", 14, 14}, Case{9, "9", 14, 14}, Case{10, "10", 18, 14}, Case{98, "98", 18, 14},
                 Case{99, "99+", 25, 16}, Case{150, "99+", 25, 16}}) {
    overlay->redPockets().redPocketArray.assign(c.n, "1");
    overlay->redPockets().redpockCount();
    EXPECT_EQ(badge(), c.title) << c.n;
    EXPECT_EQ(overlay->redPockets().pointBtn()->frame().width(), c.width) << c.n;
    EXPECT_EQ(overlay->redPockets().pointBtn()->frame().height(), c.height) << c.n;
  }
}

TEST_F(RedPocketOverlayTest, StateQueryShowsTheCardItsStateCallsFor) {
  open({5, 7});
  // The button asks for the newest red pocket.
  next({{"state", true}, {"packetState", 1}, {"yesTop", 520}, {"userName", "小青"}, {"packet", os::Dictionary{{"id", 7}, {"name", "阿杰"}}}});
  tap(overlay->redPockets().redpocketBtn());
  settle();
  auto asked = packetCalls().back();
  EXPECT_EQ(asked.get("type").toInt(), 3);
  EXPECT_EQ(asked.get("packetId").str(), "7");
  EXPECT_FALSE(asked.contains("currPage"));
  EXPECT_FALSE(overlay->redPockets().openView()->isHidden());
  EXPECT_EQ(overlay->redPockets().openView()->nameLabel->text(), "阿杰");
  EXPECT_EQ(overlay->redPockets().openView()->lastDayTopLabel->text(), "昨日最高: 小青 (520钻石)");
  EXPECT_EQ(overlay->redPockets().redPocketArray.size(), 2u);
  overlay->redPockets().didClickCloseBtn();

  // Timed out: "超时", the red pocket stays listed.
  next({{"state", true}, {"packetState", 3}, {"packet", os::Dictionary{{"id", 7}}}});
  overlay->redPockets().didClickImageView("7");
  settle();
  EXPECT_TRUE(toasted("超时"));
  EXPECT_EQ(badge(), "2");

  // All gone: bad luck, and it leaves the list.
  next({{"state", true}, {"packetState", 2}, {"endSec", 12}, {"packet", os::Dictionary{{"id", 7}}}});
  overlay->redPockets().didClickImageView("7");
  settle();
  EXPECT_FALSE(overlay->redPockets().badLuckView()->isHidden());
  EXPECT_EQ(overlay->redPockets().badLuckView()->timeLabel->text(), "12秒被抢光");
  EXPECT_EQ(overlay->redPockets().redPocketArray, std::vector<std::string>{"5"});
  overlay->redPockets().didClickCloseBtn();

  // Grabbed before: good luck with what was grabbed then.
  next({{"state", true}, {"packetState", 4}, {"myBonus", 66}, {"packet", os::Dictionary{{"id", 5}}}});
  overlay->redPockets().didClickImageView("5");
  settle();
  EXPECT_FALSE(overlay->redPockets().goodLuckView()->isHidden());
  EXPECT_EQ(overlay->redPockets().goodLuckView()->diamondCountLabel->text(), "66");
  EXPECT_TRUE(overlay->redPockets().redPocketArray.empty());
  overlay->redPockets().didClickCloseBtn();

  // A refused query shows nothing; a notice's id goes out as the room carried it.
  next({{"state", false}, {"msg", "红包不存在"}});
  overlay->redPockets().didClickImageView("5");
  settle();
  EXPECT_FALSE(toasted("红包不存在"));
  next({{"state", false}, {"msg", "红包不存在"}});
  overlay->redPockets().didClickImageView("x5");
  settle();
  EXPECT_EQ(packetCalls().back().get("packetId").str(), "x5");
}

TEST_F(RedPocketOverlayTest, GrabOutcomes) {
  open({7});
  // Nothing left, even with "state" false: the bad-luck card, not a toast.
  const auto balance = overlay->gifts().giftSheetView()->balance();
  overlay->redPockets().openView()->setHidden(false);
  // ("result" read as an integer, whether it comes as a number or as text.)
  next({{"state", false}, {"result", "-2"}, {"msg", "红包已被抢光"}, {"endSec", 3}, {"packet", os::Dictionary{{"id", 7}}}});
  overlay->redPockets().didClickOpenRedPocketBtn(7);
  settle();
  EXPECT_EQ(packetCalls().back().get("type").toInt(), 4);
  EXPECT_EQ(packetCalls().back().get("packetId").str(), "7");
  EXPECT_TRUE(overlay->redPockets().openView()->isHidden());
  EXPECT_FALSE(overlay->redPockets().badLuckView()->isHidden());
  EXPECT_FALSE(toasted("红包已被抢光"));
  EXPECT_TRUE(overlay->redPockets().redPocketArray.empty());
  EXPECT_EQ(overlay->gifts().giftSheetView()->balance(), balance);
  overlay->redPockets().didClickCloseBtn();

  // Refused: the reply's text; the open card stays.
  overlay->redPockets().redPocketAnnounced(message(15, "8"));
  overlay->redPockets().openView()->setHidden(false);
  next({{"state", false}, {"msg", "你已经抢过这个红包了"}});
  overlay->redPockets().didClickOpenRedPocketBtn(8);
  settle();
  EXPECT_TRUE(toasted("你已经抢过这个红包了"));
  EXPECT_FALSE(overlay->redPockets().openView()->isHidden());
  EXPECT_EQ(overlay->redPockets().redPocketArray, std::vector<std::string>{"8"});

  // Grabbed: the good-luck card with what was grabbed, added to the sheet's balance.
  overlay->gifts().giftSheetView()->setBalance(100);
  next({{"state", true}, {"jewelGet", 30}, {"packet", os::Dictionary{{"id", 8}, {"name", "阿杰"}}}});
  overlay->redPockets().didClickOpenRedPocketBtn(8);
  settle();
  EXPECT_EQ(overlay->gifts().giftSheetView()->balance(), 130);
  EXPECT_TRUE(overlay->redPockets().openView()->isHidden());
  EXPECT_FALSE(overlay->redPockets().goodLuckView()->isHidden());
  EXPECT_EQ(overlay->redPockets().goodLuckView()->diamondCountLabel->text(), "30");
  EXPECT_TRUE(overlay->redPockets().redPocketArray.empty());
}

TEST_F(RedPocketOverlayTest, LuckListPagesRestartAtOneAndRepeatAPageThatDidNotCome) {
  open();
  auto page = [](int n) {
    os::Array records;
    for (int i = 0; i < n; ++i) records.push_back(os::Dictionary{{"name", "观众"}, {"jewel", 10}});
    return os::Dictionary{{"state", true}, {"packetRecords", records}};
  };
  auto pagesAsked = [&] {
    std::vector<long long> out;
    for (const auto& p : packetCalls())
      if (p.contains("currPage")) out.push_back(p.get("currPage").toInt());
    return out;
  };
  next(page(10));
  overlay->redPockets().didClickCheckBtn(7);
  settle();
  next(page(10));
  overlay->redPockets().loadMoreData(7);
  settle();
  next(page(3));
  overlay->redPockets().loadMoreData(7);
  settle();
  EXPECT_EQ(overlay->redPockets().redPocketRecordArray.size(), 23u);
  EXPECT_EQ(overlay->redPockets().goodLuckView()->listArray().size(), 23u);
  EXPECT_EQ(overlay->redPockets().badLuckView()->listArray().size(), 23u);

  // A new first page replaces the list and the count starts again.
  next(page(2));
  overlay->redPockets().didClickCheckBtn(7);
  settle();
  next(page(1));
  overlay->redPockets().loadMoreData(7);
  settle();
  EXPECT_EQ(overlay->redPockets().redPocketRecordArray.size(), 3u);

  // Refused, failed, or without records: the same page is asked again.
  next({{"state", false}, {"msg", "稍后再试"}});
  overlay->redPockets().loadMoreData(7);
  settle();
  EXPECT_TRUE(toasted("稍后再试"));
  server().queueReply("live.packet", Reply::empty(500));
  overlay->redPockets().loadMoreData(7);
  settle();
  next({{"state", true}});
  overlay->redPockets().loadMoreData(7);
  settle();
  next(page(1));
  overlay->redPockets().loadMoreData(7);
  settle();
  EXPECT_EQ(pagesAsked(), (std::vector<long long>{1, 2, 3, 1, 2, 3, 3, 3, 3}));
  EXPECT_EQ(overlay->redPockets().redPocketRecordArray.size(), 4u);
}

TEST_F(RedPocketOverlayTest, DispatchPanelEditingRules) {
  open();
  auto panel = overlay->redPockets().dispatchView();
  EXPECT_TRUE(panel->isHidden());
  overlay->redPockets().getPocketInfoRequestion();
  settle();
  EXPECT_EQ(packetCalls().back().get("type").toInt(), 1);
  ASSERT_FALSE(panel->isHidden());
  EXPECT_EQ(panel->minHiltLabel->text(), "根据目前的人气, 金额不少于100钻");
  EXPECT_EQ(panel->diamondTF->text(), "100");
  EXPECT_EQ(panel->diamondCountLabel->text(), "100");
  EXPECT_EQ(panel->diamondTF->rightView()->frame().width(), 32);

  auto field = panel->diamondTF;
  field->becomeFirstResponder();  // empties the field (it clears on editing)
  EXPECT_EQ(field->text(), "");
  field->insertText("1234567");
  EXPECT_EQ(field->text(), "12345");
  EXPECT_EQ(panel->diamondCountLabel->text(), "12345");
  EXPECT_TRUE(panel->sendRedpocketBtn->isEnabled());

  while (field->textLength() > 2) field->deleteBackward();
  EXPECT_FALSE(panel->sendRedpocketBtn->isEnabled());  // 12 is below the minimum

  // Emptied and left empty for 30 s: the minimum comes back.
  while (field->textLength() > 0) field->deleteBackward();
  loop().advance(29.9);
  EXPECT_EQ(field->text(), "");
  loop().advance(0.1);
  EXPECT_EQ(field->text(), "100");
  EXPECT_EQ(panel->diamondCountLabel->text(), "100");
  EXPECT_TRUE(panel->sendRedpocketBtn->isEnabled());

  // Typing within the 30 s keeps what was typed.
  while (field->textLength() > 0) field->deleteBackward();
  loop().advance(10);
  field->insertText("8");
  loop().advance(25);
  EXPECT_EQ(field->text(), "8");

  // The first tap with the keyboard up only closes it; then the minimum is checked
  // and nothing is posted.
  std::size_t calls = packetCalls().size();
  overlay->redPockets().didClickSendRedPocketBtn();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(toasted("金额不少于100钻"));
  overlay->redPockets().didClickSendRedPocketBtn();
  EXPECT_TRUE(toasted("金额不少于100钻"));
  settle();
  EXPECT_EQ(packetCalls().size(), calls);

  // A backdrop tap never closes the panel.
  overlay->redPockets().didClickMaskView();
  EXPECT_FALSE(panel->isHidden());
}

TEST_F(RedPocketOverlayTest, SendingTakesTheCheckedAmountAndClosesTheViews) {
  open();
  overlay->redPockets().getPocketInfoRequestion();
  settle();
  auto panel = overlay->redPockets().dispatchView();
  auto field = panel->diamondTF;
  field->becomeFirstResponder();
  field->insertText("0150");
  field->resignFirstResponder();
  overlay->redPockets().didClickSendRedPocketBtn();
  EXPECT_FALSE(panel->sendRedpocketBtn->isEnabled());
  settle();
  auto sent = packetCalls().back();
  EXPECT_EQ(sent.get("type").toInt(), 2);
  EXPECT_EQ(sent.get("jewel").str(), "0150") << "the amount as the panel shows it";
  EXPECT_EQ(sent.get("uid").str(), "10001");
  EXPECT_EQ(sent.get("packetType").toInt(), 0);
  EXPECT_TRUE(sent.get("packetType").isNumber());
  EXPECT_TRUE(panel->isHidden());
  EXPECT_TRUE(panel->sendRedpocketBtn->isEnabled());
  EXPECT_EQ(devserver::world::walletOf(server()).diamonds("10001"), devserver::world::Wallet::kStartingDiamonds - 150);
  EXPECT_EQ(overlay->gifts().giftSheetView()->balance(), devserver::world::Wallet::kStartingDiamonds - 150);
  // The red pocket joins the list only through the room's message.
  EXPECT_TRUE(overlay->redPockets().redPocketArray.empty());

  // Refused: the reply's text; the panel stays open with its amount.
  overlay->redPockets().getPocketInfoRequestion();
  settle();
  next({{"state", false}, {"result", 3}, {"msg", "红包发送过于频繁"}});
  overlay->redPockets().didClickSendRedPocketBtn();
  settle();
  EXPECT_TRUE(toasted("红包发送过于频繁"));
  EXPECT_FALSE(panel->isHidden());
  EXPECT_TRUE(panel->sendRedpocketBtn->isEnabled());
  EXPECT_TRUE(alerts().empty());

  // Short of diamonds (the server's judgement): the recharge offer with its text.
  devserver::world::walletOf(server()).setDiamonds("10001", 50);
  overlay->redPockets().didClickSendRedPocketBtn();
  settle();
  EXPECT_EQ(alerts(), std::vector<std::string>{"提示|钻石余额不足，请充值"});
  EXPECT_FALSE(panel->isHidden());
  EXPECT_TRUE(panel->sendRedpocketBtn->isEnabled());
}

// The send's "result" -1 is read as an integer also when it comes as text.
TEST_F(RedPocketOverlayTest, AShortBalanceGivenAsTextStillOffersTheRecharge) {
  open();
  overlay->redPockets().getPocketInfoRequestion();
  settle();
  next({{"state", false}, {"result", "-1"}, {"msg", "钻石不够了"}});
  overlay->redPockets().didClickSendRedPocketBtn();
  settle();
  EXPECT_EQ(alerts(), std::vector<std::string>{"提示|钻石不够了"});
}

TEST_F(RedPocketOverlayTest, SheetRedPocketEntryOpensTheDispatchPanel) {
  open();
  auto entry = std::make_shared<PXGiftModel>();
  entry->giftType = PXGiftModel::kRedPocketType;
  std::size_t gifts = server().calls("gift.sendGift").size();
  overlay->gifts().sendGift_num_flag(entry, 1, 1);
  settle();
  EXPECT_FALSE(overlay->redPockets().dispatchView()->isHidden());
  EXPECT_EQ(packetCalls().back().get("type").toInt(), 1);
  EXPECT_EQ(server().calls("gift.sendGift").size(), gifts);

  // A refused request for the terms leaves the panel closed.
  overlay->redPockets().didClickCloseBtn();
  next({{"state", false}, {"msg", "直播间暂不支持红包"}});
  overlay->gifts().sendGift_num_flag(entry, 1, 1);
  settle();
  EXPECT_TRUE(overlay->redPockets().dispatchView()->isHidden());
  EXPECT_TRUE(toasted("直播间暂不支持红包"));
}

TEST_F(RedPocketOverlayTest, AnchorsRedPocketButtonShowsThePanelAtOnce) {
  open({}, true);
  ASSERT_TRUE(overlay->redPockets().anchorRedPocketButton);
  EXPECT_EQ(overlay->redPockets().anchorRedPocketButton->superview(), overlay->room().bottomView);
  tap(overlay->redPockets().anchorRedPocketButton);
  EXPECT_FALSE(overlay->redPockets().dispatchView()->isHidden());
  settle();
  EXPECT_EQ(packetCalls().back().get("type").toInt(), 1);
  EXPECT_EQ(overlay->redPockets().dispatchView()->diamondTF->text(), "100");
}

// The desktop's Escape closes a red pocket's card, or the panel that sends one, as its
// ✕ does, and the room stays; with none shown it goes on as before (the room's close).
TEST_F(RedPocketOverlayTest, EscapeClosesACardOrThePanelAsItsCrossDoesAndTheRoomStays) {
  open({7});
  int closes = 0;
  overlay->setCloseBlock([&] { ++closes; });
  auto& pockets = overlay->redPockets();
  for (ViewRef card : {ViewRef(pockets.dispatchView()), ViewRef(pockets.openView()), ViewRef(pockets.goodLuckView()),
                       ViewRef(pockets.badLuckView())}) {
    SCOPED_TRACE(card->className());
    card->setHidden(false);
    EXPECT_TRUE(pressEscape(window_));
    settle();
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(closes, 0) << "Escape left the room under the card";
  }
  EXPECT_TRUE(pressEscape(window_));
  EXPECT_EQ(closes, 1);
}

}  // namespace red_pocket_overlay_test
