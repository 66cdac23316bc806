// Writing in a room on real peers: a chat line goes to the room's conversation, comes
// back as the sender's own line and is mirrored to the server; a danmaku is paid
// through the devserver's wallet and announced by the server; the refusals keep the
// text; the bar and the overlay follow the keyboard.

#include "tests/room/lines/LinesFixture.h"

#include <algorithm>
#include <future>
#include <utility>

#include "app/utils/PXAppUtils.h"
#include "devserver/world/Wallet.h"
#include "framework/screen/KRKeyboardManager.h"
#include "gifts/public/PXGiftSheetView.h"
#include "gifts/public/PXDispatchRedPocketView.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "os/im/Topics.h"
#include "os/system/Application.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "tests/support/os/RawMqtt.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayEntries.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRedPockets.h"
#include "room/overlay/PXOverlayRoom.h"

namespace room_chat_test {

using px::test::LinesTest;

namespace {

std::string placeholderOf(const PXLiveSendMessageBar& bar) {
  auto p = bar.textField->attributedPlaceholder();
  return p ? p->string() : "";
}

}  // namespace

TEST_F(LinesTest, AChatLineReachesTheRoomComesBackOnceAndIsMirrored) {
  // Another member of the room, listening on the broker.
  px::test::RawConnection other(broker.port(), "10009", "10009:PHONE:test");
  ASSERT_TRUE(other.connected());
  ASSERT_EQ(other.subscribe(os::im::topics::roomFilter(kRoom)), 1);

  // Banned words are masked in a chat line.
  PXAppUtils::setYellowStrArrProvider([] { return os::Array{"赌博"}; });
  overlay->chat().sendMessageBarAppear();
  auto bar = overlay->chat().sendMessageBar();
  ASSERT_TRUE(bar->textField->isFirstResponder());
  bar->textField->insertText("不赌博");
  overlay->chat().sendMessageStep();
  bar->textField->insertText("大家好<b>x</b>");
  bar->sendButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_EQ(bar->textField->text(), "");
  EXPECT_FALSE(bar->sendButton->isEnabled());

  ASSERT_TRUE(waitFor([&] { return !buffered("大家好<b>x</b>").empty() && !server().calls("im.sendRoomMsg").empty(); }));
  auto line = buffered("大家好<b>x</b>")[0];
  EXPECT_EQ(line->uidText(), kOwnUid);
  EXPECT_EQ(line->nameText(), "看客");
  EXPECT_EQ(line->type, 1);
  // Shown as typed: a member's line is never read as markup.
  EXPECT_EQ(line->attributedString().string().find("大家好<b>x</b>") != std::string::npos, true);

  ASSERT_TRUE(waitFor([&] { return server().calls("im.sendRoomMsg").size() >= 2; }));
  os::Dictionary mirror;
  for (const auto& call : server().calls("im.sendRoomMsg"))
    if (call.params.dict().get("MsgRoom").dict().get("body").str() == "大家好<b>x</b>") mirror = call.params.dict();
  EXPECT_EQ(mirror.get("MsgRoom").dict().get("body").str(), "大家好<b>x</b>");
  EXPECT_EQ(mirror.get("MsgRoom").dict().get("roomId").toInt(), kLiveId);
  EXPECT_EQ(mirror.get("MsgRoom").dict().get("conversationId").str(), kRoom);

  ASSERT_TRUE(other.waitForMessages(2, 10));
  for (const auto& m : other.received()) EXPECT_EQ(m.topic, os::im::topics::roomFromUser(kRoom, kOwnUid));
  settle();
  EXPECT_EQ(buffered("大家好<b>x</b>").size(), 1u);  // once
  EXPECT_EQ(buffered("不**").size(), 1u);
  PXAppUtils::setYellowStrArrProvider(nullptr);
}

// The sender's own line takes the road of everyone else's: a line that reached this
// phone before the send was confirmed is shown before the own line, even while the
// room queue is still busy with it.
TEST_F(LinesTest, TheOwnLineKeepsItsPlaceAmongLinesThatArrivedBeforeIt) {
  overlay->chat().sendMessageBarAppear();
  overlay->chat().sendMessageBar()->textField->insertText("我的");
  overlay->chat().sendMessageStep();  // built on the room queue, then sent
  // The room queue is held up; another member's line arrives meanwhile.
  auto release = std::make_shared<std::promise<void>>();
  xmpp->liveMessageQueue()->async([gate = release->get_future().share()] { gate.wait(); });
  struct Release {
    std::shared_ptr<std::promise<void>> p;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) p->set_value();
    }
    ~Release() { (*this)(); }
  } releaseQueue{release};
  xmpp->xmppStreamConversation_didReceiveMessage(
      overlay->room().imConversation, R"({"type":30,"body":{"type":2,"uid":"10003","body":"先到"}})");
  // The send is confirmed (the mirror follows the echo's hand-over) while the queue
  // still holds the earlier line.
  ASSERT_TRUE(waitFor([&] { return !server().calls("im.sendRoomMsg").empty(); }));
  loop().runUntilIdle();
  EXPECT_TRUE(buffered("我的").empty());
  releaseQueue();
  ASSERT_TRUE(waitFor([&] { return !buffered("我的").empty() && !buffered("先到").empty(); }));
  auto at = [&](const std::string& body) {
    auto& b = overlay->messages().bufferMessageArray;
    return std::find_if(b.begin(), b.end(), [&](const auto& m) { return m->bodyText() == body; }) - b.begin();
  };
  EXPECT_LT(at("先到"), at("我的"));
}

TEST_F(LinesTest, RefusedSendsKeepTheTextAndSayWhy) {
  struct Case {
    const char* what;
    std::int64_t black;
    bool forbid;
    bool disconnect;
    std::string toast;  // "" sends
  };
  for (const Case& c : {Case{"blacklisted by the user only", 1, false, false, ""},
                        Case{"blacklisted by the anchor", 2, false, false, PXLiveRoomModel::kBlockedText},
                        Case{"blacklisted both ways", 3, false, false, PXLiveRoomModel::kBlockedText},
                        Case{"silenced in the room", 0, true, false, PXOverlayChat::kSilencedText},
                        Case{"disconnected", 0, false, true, PXOverlayChat::kDisconnectedText}}) {
    room->black = c.black;
    room->forbid = c.forbid;
    if (c.disconnect) xmpp->disConnectServer();
    auto bar = overlay->chat().sendMessageBar();
    bar->textField->setText(c.what);
    overlay->chat().sendMessageStep();
    if (c.toast.empty()) {
      EXPECT_EQ(bar->textField->text(), "") << c.what;
      EXPECT_TRUE(waitFor([&] { return !buffered(c.what).empty(); })) << c.what;
    } else {
      EXPECT_EQ(bar->textField->text(), c.what) << c.what;
      EXPECT_EQ(toasts(), std::vector<std::string>{c.toast}) << c.what;
      loop().advance(3);  // the toast goes
    }
  }
}

TEST_F(LinesTest, ASilencedOrBlockedUserGetsNoKeyboard) {
  room->forbid = true;
  overlay->chat().sendMessageBarAppear();
  EXPECT_FALSE(os::ui::Keyboard::shared().isVisible());
  EXPECT_EQ(toasts(), std::vector<std::string>{PXOverlayChat::kSilencedText});
  room->forbid = false;
  overlay->chat().sendMessageBarAppear();
  EXPECT_TRUE(os::ui::Keyboard::shared().isVisible());
}

TEST_F(LinesTest, ADanmakuIsPaidAndFliesWhenTheServerAnnouncesIt) {
  auto& wallet = devserver::world::walletOf(server());
  wallet.setDiamonds(kOwnUid, 5);
  overlay->chat().sendMessageBarAppear();
  auto bar = overlay->chat().sendMessageBar();
  EXPECT_EQ(placeholderOf(*bar), PXOverlayChat::kChatPlaceholder);
  bar->barrageSwitch->switchValueChange();
  EXPECT_EQ(placeholderOf(*bar), PXOverlayChat::kDanmakuPlaceholder);

  // A danmaku goes to the server as typed (the server masks what it announces).
  PXAppUtils::setYellowStrArrProvider([] { return os::Array{"起来"}; });
  bar->textField->insertText("飞起来");
  overlay->chat().sendMessageStep();
  PXAppUtils::setYellowStrArrProvider(nullptr);
  EXPECT_EQ(bar->textField->text(), "");
  ASSERT_TRUE(waitFor([&] { return overlay->entries().danmakuAnimate01 && overlay->entries().danmakuAnimate01->isAnimating(); }));
  EXPECT_EQ(overlay->entries().danmakuAnimate01->liveMessage()->bodyText(), "飞起来");
  EXPECT_EQ(overlay->entries().danmakuAnimate01->liveMessage()->uidText(), kOwnUid);
  EXPECT_EQ(wallet.diamonds(kOwnUid), 4);
  auto call = server().calls("msg.sendDanmaku").at(0).params.dict();
  EXPECT_EQ(call.get("liveId").str(), "1001");
  EXPECT_EQ(call.get("body").str(), "飞起来");
  EXPECT_TRUE(bar->barrageSwitch->isOn());  // kept between sends

  // Too few diamonds: the text goes, the keyboard goes, the recharge alert comes.
  wallet.setDiamonds(kOwnUid, 0);
  bar->textField->insertText("没钱了");
  overlay->chat().sendMessageStep();
  EXPECT_EQ(bar->textField->text(), "");
  ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
  EXPECT_EQ(alerts(), (std::vector<std::pair<std::string, std::string>>{
                          {"提示", devserver::world::kNotEnoughDiamondsText}}));
  EXPECT_FALSE(os::ui::Keyboard::shared().isVisible());
  EXPECT_EQ(wallet.diamonds(kOwnUid), 0);
}

TEST_F(LinesTest, TheBarAndTheOverlayFollowTheKeyboard) {
  EXPECT_FALSE(os::ui::Keyboard::shared().isAvoidanceEnabled());  // while the overlay is on screen
  double H = overlay->view()->height();
  overlay->chat().sendMessageBarAppear();
  auto bar = overlay->chat().sendMessageBar();
  loop().advance(0.4);
  double top = os::ui::Keyboard::shared().frame().origin.y;
  auto anchorBar = overlay->cards().anchorInfoView();
  EXPECT_DOUBLE_EQ(bar->y(), top - 44);
  EXPECT_DOUBLE_EQ(overlay->room().mainView->y(), -(H - top));
  EXPECT_DOUBLE_EQ(anchorBar->y(), -(H - top));
  EXPECT_DOUBLE_EQ(overlay->room().bottomView->y(), H);

  overlay->view()->endEditing(true);
  loop().advance(0.4);
  EXPECT_DOUBLE_EQ(bar->y(), H);
  EXPECT_DOUBLE_EQ(overlay->room().mainView->y(), 0);
  EXPECT_DOUBLE_EQ(anchorBar->y(), 26);
  EXPECT_DOUBLE_EQ(overlay->room().bottomView->y(), H - overlay->room().bottomView->height());

  // The red-pocket panel's amount field lifts the panel by a third of the keyboard,
  // so its send button stays above it; it comes back when the keyboard goes.
  auto panel = overlay->redPockets().dispatchView();
  panel->setHidden(false);
  panel->diamondTF->becomeFirstResponder();
  loop().advance(0.4);
  double keyboard = os::ui::Keyboard::shared().frame().height();
  ASSERT_GT(keyboard, 0);
  EXPECT_EQ(panel->pocketView->transform(), os::gfx::AffineTransform::makeTranslation(0, -keyboard / 3));
  EXPECT_DOUBLE_EQ(overlay->room().mainView->y(), 0) << "the room stays where it is";
  overlay->view()->endEditing(true);
  auto back = panel->pocketView->layer().animationForKey("transform");
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->duration, os::ui::Keyboard::kAnimationDuration + 0.05) << "with the rest of the overlay";
  loop().advance(0.4);
  EXPECT_EQ(panel->pocketView->transform(), os::gfx::AffineTransform::identity());

  // Going off screen takes the gift sheet with it.
  auto sheet = overlay->gifts().giftSheetView();
  sheet->show();
  loop().advance(1);
  ASSERT_FALSE(sheet->isDismissed);
  overlay->viewWillDisappear(false);
  EXPECT_TRUE(os::ui::Keyboard::shared().isAvoidanceEnabled());
  loop().advance(1);
  EXPECT_TRUE(sheet->isDismissed);
}

}  // namespace room_chat_test
