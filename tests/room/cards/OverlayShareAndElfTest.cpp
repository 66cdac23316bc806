// The room overlay's share sheet (headers, texts, targets, the anchor's password),
// the one-time clear-screen and share tips, and the room elf's hooks.
#include <gtest/gtest.h>

#include "app/PXAppRoutes.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXShareSheet.h"
#include "devserver/DevServer.h"
#include "elves/public/PXElfChatBubbleView.h"
#include "elves/public/PXElfInfoView.h"
#include "elves/public/PXLiveElfGuideView.h"
#include "elves/public/PXLiveRoomElfView.h"
#include "os/system/UserDefaults.h"
#include "tests/room/cards/CardsFixture.h"
#include "room/overlay/PXOverlayElf.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXOverlaySharing.h"

namespace overlay_share_and_elf_test {

// Opens the overlay for a viewer, for an anchor and with the store switch on, then presses, swipes
// or calls its sharing and elf parts and reads back views, pasteboard, toasts and stored flags.
// The tips form a chain: opening a room sets the clear-screen flag, a swipe then brings the share
// tip and sets its flag, and a later room shows neither. The elf test depends on the manual clock,
// because its lines follow one another at fixed times.
class OverlayShareAndElfTest : public px::test::CardsTest {
 protected:
  // The flags live in the standard user defaults, outside the fixture. gtest builds a new fixture
  // for each test, so removing them here keeps one test's tips from suppressing another's.
  OverlayShareAndElfTest() {
    for (const char* key : {"SandBox_ClearTip", "SandBox_ShareTip", "SandBox_ElfTip"})
      os::UserDefaults::standard().removeObjectForKey(key);
  }
  // Walks the view depth first, a label before its subviews. Attributed text is preferred to plain
  // text when a label has it.
  static std::vector<std::string> labelTexts(const os::ui::ViewRef& v) {
    std::vector<std::string> out;
    if (auto l = std::dynamic_pointer_cast<os::ui::Label>(v))
      out.push_back(l->attributedText() ? l->attributedText()->string() : l->text());
    for (const auto& s : v->subviews())
      for (auto& t : labelTexts(s)) out.push_back(t);
    return out;
  }
  // A swipe to the right over the clear-screen tip.
  void swipeRight() {
    window->drag({40, 300}, {260, 300});
    loop().advance(0.6);
  }
};

TEST_F(OverlayShareAndElfTest, HeadersTextsAndTargetsOfTheShareSheet) {
  signIn("10001");
  auto viewerRoom = room();
  // The type set here decides the share code expected below: 2 asks for "live_private".
  viewerRoom->type = 2;
  auto overlay = openOverlay(viewerRoom);
  overlay->room().shareButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  auto sheet = shown<PXShareSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->accessoryView()->height(), 30);
  EXPECT_EQ(labelTexts(sheet->accessoryView()), std::vector<std::string>{"直播已开始，分享涨粉最酸爽！"});
  auto kinds = server().calls("mobile.getShareInfo");
  // Stops the test when no request was made, because back() on an empty list is undefined.
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back().params.dict().get("code").str(), "live_private");

  // Copy link: the invitation followed at once by the link.
  sheet->callback(PXShareManager::kCopyLink);
  auto copied = os::Pasteboard::generalPasteboard().string().value_or("");
  // Searching backwards from position 0 can match at the start alone, so this is a test for the
  // prefix.
  EXPECT_EQ(copied.rfind("邀请你来玩Kelva直播http", 0), 0u) << copied;
  EXPECT_NE(copied.find("lid=1001&_wv=3"), std::string::npos) << copied;
  EXPECT_TRUE(toasted("复制成功"));
  // A WeChat share records its target on the content kept for the log.
  sheet->callback(PXShareManager::kWeiXinSession);
  auto kept = PXShareManager::defaultCloudManger()->currentShareContent;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->shareTo, 1);
  EXPECT_EQ(overlay->sharing().shareSheet(), sheet) << "one sheet for the room";

  // Blocked by the anchor: refused, no sheet.
  viewerRoom->black = 2;
  // The open sheet is dismissed and given half a second before sharing is tried again. The block
  // was set on the room after the overlay opened, so the overlay must read the shared room object
  // at the time of the call.
  sheet->sheetDismiss();
  loop().advance(0.5);
  overlay->sharing().shareViewAppear();
  EXPECT_TRUE(toasted("您已被对方拉黑，无法发言、分享或送礼"));
}

TEST_F(OverlayShareAndElfTest, TheAnchorOfAPasswordRoomCopiesThePassword) {
  signIn("20001", "夜猫主播");
  auto r = room();
  r->hasPwd = true;
  r->pwd = "2468";
  auto overlay = openOverlay(r, true);
  // The header is read without pressing the share button, so the sheet must be ready once the
  // overlay is open. Its 60 points are twice the viewer's 30, with the password as a further text.
  auto header = overlay->sharing().shareSheet()->accessoryView();
  EXPECT_EQ(header->height(), 60);
  auto texts = labelTexts(header);
  // This wording differs from the viewer's header: it has a half-width comma and no exclamation
  // mark. The two texts can't be swapped.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "直播已开始,分享涨粉最酸爽"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "密码:2468"), texts.end());
  overlay->sharing().copyPassword();
  // The bare password is copied, without the "密码:" that precedes it in the header.
  EXPECT_EQ(os::Pasteboard::generalPasteboard().string(), "2468");
  EXPECT_TRUE(toasted("复制成功"));
  EXPECT_FALSE(overlay->sharing().shareTipView()) << "the anchor sees no tip";
}

TEST_F(OverlayShareAndElfTest, TheShareTipFollowsTheClearTipOncePerInstallation) {
  signIn("10001");
  auto overlay = openOverlay(room());
  // Set by opening the room, before any swipe.
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey("SandBox_ClearTip"));
  swipeRight();
  auto tip = overlay->sharing().shareTipView();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->superview(), overlay->view());
  // The share flag is stored when the tip appears, not when it is tapped, so an ignored tip counts
  // as shown.
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey("SandBox_ShareTip"));
  auto texts = labelTexts(tip);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "点击分享给你的好友一起观看吧"), texts.end());
  // A tap takes it away and opens nothing.
  overlay->sharing().shareTipAction();
  // The local reference keeps the view alive after its removal, so its missing superview can still
  // be checked.
  EXPECT_FALSE(tip->superview());
  EXPECT_FALSE(shown<PXShareSheet>());

  // The next room shows neither tip.
  overlay->closeLiveRoomOperation();
  // The fixture's constructor does not run again here, so the flags set by the first room are
  // still in place.
  auto next = openOverlay(room());
  swipeRight();
  EXPECT_FALSE(next->sharing().shareTipView());
}

TEST_F(OverlayShareAndElfTest, NoShareTipWhileTheStoreReviewSwitchIsOn) {
  signIn("10001");
  // Set before the overlay opens, so the share button is already hidden when the swipe comes.
  routes->appState->isiOSHide = true;
  auto overlay = openOverlay(room());
  EXPECT_TRUE(overlay->room().shareButton->isHidden());
  swipeRight();
  EXPECT_FALSE(overlay->sharing().shareTipView());
  // The flag stays unset, so the tip has not been used up by this room.
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey("SandBox_ShareTip"));
}

TEST_F(OverlayShareAndElfTest, TheElfSpeaksItsLinesAndGoesBack) {
  signIn("10001");
  auto overlay = openOverlay(room());
  auto figure = std::make_shared<PXLiveRoomElfView>(os::ui::makeRect(300, 300, 60, 80));
  overlay->room().mainView->addSubview(figure);
  overlay->elf().setElf(figure);

  // A line comes out with the elf; the next one 3 s later; then it goes back.
  overlay->elf().addElfText("你好呀");
  // Added while the first line is still waiting to be seen, so it must queue and not replace it.
  overlay->elf().addElfText("送我礼物吧");
  EXPECT_TRUE(figure->isShow());
  loop().advance(0.3);
  ASSERT_TRUE(overlay->elf().elfBubble);
  EXPECT_EQ(overlay->elf().elfBubble->textStr(), "你好呀");
  EXPECT_EQ(overlay->elf().elfBubble->width(), PXElfChatBubbleView::widthForBubbleWithObject("你好呀"));
  // The bubble's right edge is the overlay's width less the figure's 60 points, which leaves room
  // for the elf beside it.
  EXPECT_EQ(overlay->elf().elfBubble->frame().maxX(), overlay->view()->width() - figure->width());
  EXPECT_EQ(overlay->elf().elfBubble->y(), figure->y());
  loop().advance(3.0);
  EXPECT_EQ(overlay->elf().elfBubble->textStr(), "送我礼物吧");
  // Clock so far: the first line is checked at 0.3 s, the second at 3.3 s, and at 6.3 s the queue
  // is empty and the elf goes back. The bubble needs another 0.3 s to be hidden.
  loop().advance(3.0);
  EXPECT_FALSE(figure->isShow());
  loop().advance(0.3);
  EXPECT_TRUE(overlay->elf().elfBubble->isHidden());
  EXPECT_FALSE(overlay->elf().elfLink());

  // Brought out with nothing to say, it asks why it was tapped.
  figure->letElfShow();
  loop().advance(0.3);
  EXPECT_EQ(overlay->elf().elfBubble->textStr(), "你点我干嘛呢？");
  figure->tapElf();
  auto card = overlay->elf().elfInfoView();
  EXPECT_EQ(card->superview(), overlay->room().mainView);
  EXPECT_TRUE(card->confirmBtn->isHidden());

  // The guide's end is remembered.
  auto guide = std::make_shared<PXLiveElfGuideView>(overlay->view()->bounds());
  guide->setDelegate(overlay->elf().elfGuideDelegate());
  overlay->view()->addSubview(guide);
  guide->disappear();
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey("SandBox_ElfTip"));

  // The room's elf request; a refusal is shown.
  server().queueReply("live.petlive", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "精灵在休息"}}));
  // The refusal has to be queued before this call, or the request would get the server's ordinary
  // answer.
  overlay->elf().getElf();
  EXPECT_TRUE(waitForToast("精灵在休息"));
  // The toast has shown that the request was made, so the last call can be dereferenced.
  auto ask = server().lastCall("live.petlive")->params.dict();
  EXPECT_EQ(ask.get("action").str(), "loadLivePet");
  EXPECT_EQ(ask.get("lid").toInt(), 1001);
}

}  // namespace overlay_share_and_elf_test
