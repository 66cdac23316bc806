// The room overlay's user card and anchor bar against the devserver: opening the
// card, following (and what it does to the anchor bar), the blacklist refusals, the
// report, the home page and the private chat in the room's lower half, where a
// picture just sent opens in the browser over the room.
#include <gtest/gtest.h>

#include "app/session/PXUserInfo.h"
#include "devserver/DevServer.h"
#include "app/navigation/PXNavigationController.h"
#include "app/utils/PXConfig.h"
#include "messaging/chat/PXChatController.h"
#include "messaging/chat/PXMessageCells.h"
#include "messaging/chat/PXPhotoBrowser.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/Render.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/ui/AlertView.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "room/overlay/PXUserReveal.h"
#include "room/overlay/PXWatcherCell.h"
#include "room/overlay/PXLiveMessage.h"
#include "os/ui/CollectionView.h"
#include "tests/room/cards/CardsFixture.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayRedPockets.h"
#include "gifts/public/PXDispatchRedPocketView.h"
#include "os/ui/Keyboard.h"
#include "gifts/public/PXGiftSheetView.h"
#include "room/overlay/PXOverlayModeration.h"
#include "room/overlay/PXOverlayScreen.h"

namespace overlay_card_test {

using devserver::Reply;

class OverlayCardTest : public px::test::CardsTest {
 protected:
  // Opens the card of `tid` with a scripted reply.
  std::shared_ptr<PXUserReveal> openCard(PXLiveInteractionController& overlay, std::int64_t tid,
                                         std::int64_t relationBlack, bool relation = false) {
    server().queueReply("user.infoFree",
                        Reply::json(os::Dictionary{{"state", true},
                                                   {"relation", relation},
                                                   {"relationBlack", relationBlack},
                                                   {"user", os::Dictionary{{"uid", tid}, {"name", "小青"}}}}));
    auto before = server().calls("user.infoFree").size();
    overlay.cards().getUserRevealWithTid(std::to_string(tid));
    EXPECT_TRUE(waitFor([&] { return server().calls("user.infoFree").size() > before; }));
    settle();
    loop().advance(0.3);
    return overlay.cards().userReveal();
  }
};

TEST_F(OverlayCardTest, TheAnchorBarOpensTheAnchorsCardAndFollowingNarrowsTheBar) {
  signIn("10001");
  auto overlay = openOverlay(room());
  auto bar = overlay->cards().anchorInfoView();
  ASSERT_EQ(bar->superview(), overlay->view()) << "on the view itself, above the pages";
  EXPECT_FALSE(bar->focusButton->isHidden());

  // The avatar opens the card with the sample world's answer about the anchor.
  bar->tapAt({10, 10});
  ASSERT_TRUE(waitFor([&] { return overlay->cards().userReveal()->userRevealModel() != nullptr; }));
  auto ask = server().lastCall("user.infoFree")->params.dict();
  EXPECT_EQ(ask.get("type").toInt(), 3);
  EXPECT_EQ(ask.get("uid").str(), "10001");
  EXPECT_EQ(ask.get("tid").str(), "20001");
  EXPECT_EQ(ask.get("anchorId").str(), "20001");
  EXPECT_EQ(ask.get("liveId").toInt(), 1001);
  auto card = overlay->cards().userReveal();
  EXPECT_FALSE(card->isDismissed());
  EXPECT_FALSE(card->reportButton->isHidden()) << "anybody's card of the anchor offers report";
  EXPECT_TRUE(card->managerButton->isHidden());

  // Follow from the card: "lid" for the anchor, the card stays, the bar narrows by 43.
  double wide = bar->width();
  card->focusButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  ASSERT_TRUE(waitFor([&] { return card->userRevealModel()->relation; }));
  auto follow = server().lastCall("mobile.relationsHandle")->params.dict();
  EXPECT_EQ(follow.get("type").toInt(), 1);
  EXPECT_EQ(follow.get("lid").toInt(), 1001);
  EXPECT_EQ(card->focusButton->titleForState(os::ui::ControlStateNormal).value_or(""), "已关注");
  EXPECT_FALSE(card->isDismissed());
  EXPECT_TRUE(bar->focusButton->isHidden());
  EXPECT_EQ(wide - bar->width(), 43);

  // Unfollowing shows the button again.
  card->focusButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  ASSERT_TRUE(waitFor([&] { return !card->userRevealModel()->relation; }));
  EXPECT_EQ(server().lastCall("mobile.relationsHandle")->params.dict().get("type").toInt(), 2);
  EXPECT_FALSE(bar->focusButton->isHidden());
}

TEST_F(OverlayCardTest, BlacklistRefusalsAndTheUnblockingFollow) {
  signIn("10001");
  auto overlay = openOverlay(room());
  struct Case {
    std::int64_t black;
    void (PXOverlayCards::*action)();
    const char* toast;  // nullptr: not refused
  } cases[] = {
      {2, &PXOverlayCards::addFocus, "您已被对方拉黑，无法关注"},
      {3, &PXOverlayCards::addFocus, "您已被对方拉黑，无法关注"},
      {2, &PXOverlayCards::chat, "您已被对方拉黑，无法私信"},
      {3, &PXOverlayCards::chat, "您已被对方拉黑，无法私信"},
      {2, &PXOverlayCards::userIndex, nullptr},
  };
  for (const auto& c : cases) {
    auto card = openCard(*overlay, 10002, c.black);
    auto follows = server().calls("mobile.relationsHandle").size();
    ((overlay->cards()).*c.action)();
    loop().advance(0.3);
    if (c.toast) {
      EXPECT_TRUE(toasted(c.toast)) << c.black;
      EXPECT_FALSE(card->isDismissed()) << "a refusal leaves the card";
    } else {
      EXPECT_TRUE(card->isDismissed());
    }
    settle();
    EXPECT_EQ(server().calls("mobile.relationsHandle").size(), follows);
    card->dismiss();
    loop().advance(0.3);
  }
  // The home page was asked for the card's user and pushed on the host's stack.
  ASSERT_FALSE(routes->homePageTids.empty());
  EXPECT_EQ(routes->homePageTids.back(), "10002");

  // Following a user the viewer had blocked lifts the block.
  auto card = openCard(*overlay, 10002, 1);
  overlay->cards().addFocus();
  ASSERT_TRUE(waitFor([&] { return card->userRevealModel()->relation; }));
  EXPECT_TRUE(toasted("解除拉黑关系成功"));
  EXPECT_EQ(card->userRevealModel()->relationBlack, 0);
  EXPECT_FALSE(server().lastCall("mobile.relationsHandle")->params.dict().contains("lid")) << "not the anchor";
}

TEST_F(OverlayCardTest, ReportAndThePrivateChatInTheRoom) {
  signIn("10001");
  auto overlay = openOverlay(room());
  auto card = openCard(*overlay, 10002, 0);

  // Report: the reasons' sheet; "取消" leaves the card, a reason thanks and reports.
  overlay->moderation().report();
  auto sheet = shown<os::ui::ActionSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), "请选择举报类型");
  sheet->tapButtonWithTitle("取消");
  loop().advance(0.3);
  EXPECT_FALSE(card->isDismissed());
  overlay->moderation().report();
  shown<os::ui::ActionSheet>()->tapButtonWithTitle("违法信息");
  EXPECT_TRUE(toasted("感谢你的举报，我们会尽快跟进处理"));
  loop().advance(0.3);
  EXPECT_TRUE(card->isDismissed());
  ASSERT_TRUE(waitForCalls("report.add", 1));
  auto report = server().lastCall("report.add")->params.dict();
  EXPECT_EQ(report.get("content").str(), "违法信息");
  EXPECT_EQ(report.get("tid").str(), "10002");

  // @: the send bar opens with the name after "@" (no space), the card closes.
  card = openCard(*overlay, 10002, 2);  // no blacklist test applies to @
  overlay->cards().atSomebody();
  loop().advance(0.3);
  EXPECT_TRUE(card->isDismissed());
  EXPECT_EQ(overlay->chat().sendMessageBar()->textField->text(), "@小青");
  EXPECT_TRUE(overlay->chat().sendMessageBar()->sendButton->isEnabled()) << "the mention alone can be sent";
  overlay->view()->endEditing(true);

  // Private chat: the chat with the card's user in the sheet over the room's lower half.
  card = openCard(*overlay, 10002, 0);
  overlay->cards().chat();
  loop().advance(0.3);
  EXPECT_TRUE(card->isDismissed());
  auto sheetNav = overlay->screen().messageNavController();
  EXPECT_FALSE(sheetNav->view()->isHidden());
  EXPECT_EQ(sheetNav->view()->y(), os::ui::Screen::main().bounds().height() / 2);
  auto chat = std::dynamic_pointer_cast<PXChatController>(sheetNav->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->toUserInfo()->uid.str(), "10002");

  // A follow of the anchor made in that chat reaches the anchor bar.
  chat->active(1, "20001");
  EXPECT_TRUE(overlay->cards().anchorInfoView()->focusButton->isHidden());
  chat->active(0, "10002");
  EXPECT_TRUE(overlay->cards().anchorInfoView()->focusButton->isHidden()) << "another user's relation";
}

}  // namespace overlay_card_test

namespace overlay_card_test {

// A picture sent from the chat in the room's lower half and tapped at once opens in
// the browser over the room, the picture itself filling the screen; the browser's back
// leaves the room as it was. The room's screen lives inside its host's view, as the
// watching screen holds it.
TEST_F(OverlayCardTest, APictureJustSentFromTheRoomsChatOpensInTheBrowserOverTheRoom) {
  // The chat keeps its messages and reaches the room through the messaging client.
  BaseUserSession::provide<DatabaseManager>();
  BaseUserSession::provide<PXXMPPManager>();
  signIn("10001");
  PXConfig::shared().set("net.uploadURL", server().uploadURL());
  auto overlay = openOverlay(room());
  openCard(*overlay, 10002, 0);
  overlay->cards().chat();
  loop().advance(0.3);
  auto chat = std::dynamic_pointer_cast<PXChatController>(overlay->screen().messageNavController()->topViewController());
  ASSERT_TRUE(chat);
  settle();

  // The album picker comes over the room; the picked picture is sent.
  const auto colour = os::gfx::Color::rgb255(30, 160, 90);
  chat->pictureButtonClick(*chat->moreView->pictureButton);
  loop().advance(1);
  auto picker = std::dynamic_pointer_cast<os::ui::ImagePickerController>(overlay->presentedViewController());
  ASSERT_TRUE(picker);
  picker->choosePicture(os::gfx::Image::filled(colour, {64, 48}, 1));
  loop().advance(1);
  ASSERT_EQ(overlay->presentedViewController(), nullptr);
  ASSERT_EQ(chat->messageArray().size(), 1u);
  auto sent = chat->messageArray().back();

  // A tap on its bubble, through the window.
  chat->tableView->reloadData();
  window->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<PXImageMessageSendCell>(
      chat->tableView->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  auto tapOn = [&](const os::ui::ViewRef& v) {
    auto r = v->convertRect_toView(v->bounds(), nullptr);
    window->tap({(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2});
    loop().advance(1);
  };
  tapOn(cell->sendImageView());
  auto stack = std::dynamic_pointer_cast<BaseNavigationController>(overlay->presentedViewController());
  ASSERT_TRUE(stack) << "presented over the room";
  auto browser = std::dynamic_pointer_cast<PXPhotoBrowser>(stack->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_EQ(browser->pages.size(), 1u);
  auto photo = browser->currentPhoto();
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->pixelAt(2, 2), colour);
  auto screen = os::ui::renderView(*window, 1);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pixelAt(187, 400), colour) << "the picture fills the screen, not black";

  // Back: the room shows again, its screen still inside its host's view.
  tapOn(stack->navigationBar()->backButton());
  EXPECT_EQ(overlay->presentedViewController(), nullptr);
  EXPECT_EQ(overlay->view()->superview(), host->view());
  EXPECT_EQ(host->view()->window(), window);

  EXPECT_TRUE(waitFor([&] { return sent->state != 0; }));
  EXPECT_EQ(sent->state, 1);
  PXConfig::shared().unset("net.uploadURL");
}

// The chat opened from the card, closed by its own close button, leaves nothing over
// the room: the very next tap, on the gift button, opens the gift sheet.
TEST_F(OverlayCardTest, TheFirstTapAfterTheSheetsChatClosesReachesTheRoom) {
  signIn("10001");
  auto overlay = openOverlay(room());
  nav->setNavigationBarHidden(true);  // as the watching screen has it
  auto tapOn = [&](const os::ui::ViewRef& v) {
    auto r = v->convertRect_toView(v->bounds(), nullptr);
    window->tap({(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2});
    loop().advance(1);
    settle();
  };
  // The first visit's tips: the clear-screen swipe, then a tap takes the share tip away.
  window->drag(os::Point{40, 300}, os::Point{320, 300});
  loop().advance(1);
  window->tap({187, 300});
  loop().advance(1);
  settle();
  openCard(*overlay, 10002, 0);
  overlay->cards().chat();
  loop().advance(0.3);
  settle();
  auto sheetNav = overlay->screen().messageNavController();
  ASSERT_TRUE(std::dynamic_pointer_cast<PXChatController>(sheetNav->topViewController()));
  window->layoutIfNeeded();
  auto close = sheetNav->navigationBar()->rightViews();
  ASSERT_EQ(close.size(), 1u);
  tapOn(close.front());
  EXPECT_TRUE(sheetNav->view()->isHidden());
  EXPECT_TRUE(overlay->screen().converView->isHidden());

  auto gifts = overlay->gifts().giftSheetView();
  ASSERT_TRUE(gifts->isDismissed);
  tapOn(overlay->room().giftButton);
  ASSERT_TRUE(waitFor([&] { return !gifts->isDismissed; })) << "the first tap opens the gift sheet";
  gifts->sheetDismiss();
  loop().advance(1);

  // The chat had the keyboard's notifications while it was up; the room has them
  // back: the red-pocket panel rises above the keyboard its amount field brings.
  auto panel = overlay->redPockets().dispatchView();
  panel->setHidden(false);
  tapOn(panel->diamondTF);
  ASSERT_TRUE(panel->diamondTF->isFirstResponder());
  double keyboard = os::ui::Keyboard::shared().frame().height();
  ASSERT_GT(keyboard, 0);
  EXPECT_EQ(panel->pocketView->transform(), os::gfx::AffineTransform::makeTranslation(0, -keyboard / 3));
  overlay->view()->endEditing(true);
  loop().advance(1);
}

// What the audience row draws is what a tap reaches, beside an anchor bar that shows
// "关注": through the window's touch path each face opens its own card. The first tap
// after the clear-screen tip's swipe only takes the share tip away.
TEST_F(OverlayCardTest, EachFaceOfTheAudienceRowOpensItsOwnCard) {
  signIn("10001");
  auto overlay = openOverlay(room());
  nav->setNavigationBarHidden(true);  // as the watching screen has it
  auto& cards = overlay->cards();
  ASSERT_TRUE(waitFor([&] { return cards.watcherArray.size() >= 4; }));
  ASSERT_FALSE(cards.anchorInfoView()->focusButton->isHidden());
  auto strip = cards.watcherView;
  auto faceCentre = [&](std::size_t i) {
    auto cell = std::dynamic_pointer_cast<PXWatcherCell>(strip->cellForItemAtIndexPath(os::ui::IndexPath::forItem(i, 0)));
    EXPECT_TRUE(cell) << i;
    if (!cell) return os::Point{};
    auto face = cell->headView->convertRect_toView(cell->headView->bounds(), window.get());
    return os::Point{face.minX() + face.width() / 2, face.minY() + face.height() / 2};
  };
  auto asked = [&] { return server().calls("user.infoFree").size(); };

  window->drag(os::Point{40, 300}, os::Point{320, 300});
  loop().advance(1);
  settle();
  window->tap(faceCentre(0));
  loop().advance(1);
  settle();
  EXPECT_EQ(asked(), 0u) << "the share tip took the tap";

  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto before = asked();
    window->tap(faceCentre(i));
    ASSERT_TRUE(waitFor([&] { return asked() > before; }));
    EXPECT_EQ(server().lastCall("user.infoFree")->params.dict().get("tid").plainText(), cards.watcherArray[i]->uidText());
    settle();
    cards.userReveal()->dismiss();
    loop().advance(0.5);
    settle();
  }
}

}  // namespace overlay_card_test
