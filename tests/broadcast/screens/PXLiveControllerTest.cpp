// The anchor's broadcast screen: preparation rules, the start and stop roads against
// the devserver's anchor world, the authorisation poll and the engine's state codes.

#include "tests/broadcast/screens/LiveScreenFixture.h"

#include <optional>

#include "app/net/Api.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXShareSheet.h"
#include "broadcast/engine/PXStreamVideoSDK.h"
#include "broadcast/engine/Stream/RTMPSession.h"
#include "broadcast/screens/PXSecretLiveSetController.h"
#include "os/core/Json.h"
#include "os/ui/FocusedInput.h"
#include "os/ui/Keyboard.h"
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"
#include "elves/public/PXElfNotifications.h"
#include "elves/public/PXCanReceiveElfView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "app/session/PXUserInfoManager.h"
#include "os/system/Reachability.h"
#include "os/services/OtherApp.h"
#include "os/services/WeChatClient.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/WeiboClient.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Escape.h"
#include "os/ui/Switch.h"
#include "room/PXLiveEndController.h"
#include "messaging/public/PXXMPPManager.h"
#include "models/PXLiveRoomModel.h"
#include "app/net/PXRGBTool.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayRedPockets.h"
#include "room/overlay/PXOverlayScreen.h"
#include "room/overlay/PXUserReveal.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/ScriptedHttpServer.h"

namespace live_controller_test {

using namespace px::test;
using devserver::Reply;

class LiveControllerTest : public LiveScreenTest {
 protected:
  // What the title field ends with after the input.
  std::string typed(std::function<void(os::ui::TextField&)> input) {
    auto field = live->liveNameField;
    field->setText("");
    input(*field);
    loop().runUntilIdle();
    return field->text();
  }
  std::string startParam(const char* key) {
    auto calls = sent("live.startStop");
    return calls.empty() ? "<none>" : calls.front().params.dict().get(key).plainText();
  }
  bool startHas(const char* key) {
    auto calls = sent("live.startStop");
    return !calls.empty() && calls.front().params.dict().contains(key);
  }
  std::shared_ptr<PXSecretLiveSetController> openSecretSettings() {
    live->secretLiveButtonClick();
    loop().advance(0.5);
    return std::dynamic_pointer_cast<PXSecretLiveSetController>(live->navigationController()->topViewController());
  }
};

TEST_F(LiveControllerTest, TheTitleKeepsItsFirstTwentyCharacters) {
  present();
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  ASSERT_TRUE(live->liveNameField->isFirstResponder());
  EXPECT_EQ(typed([&](auto& f) { f.insertText(twenty + "abcde"); }), twenty) << "a paste into an empty field";
  EXPECT_EQ(typed([&](auto& f) {
              f.insertText(twenty);
              f.insertText("x");
            }),
            twenty)
      << "a 21st character typed at the end";
  // An insertion whose range ends after the 20th character is refused outright.
  live->liveNameField->setText("abc");
  EXPECT_FALSE(live->textField_shouldChangeCharactersInRange_replacementString(*live->liveNameField, {18, 3}, "x"));
  EXPECT_TRUE(live->textField_shouldChangeCharactersInRange_replacementString(*live->liveNameField, {18, 3}, ""));
}

TEST_F(LiveControllerTest, TheStoredShareChoiceSelectsItsButtons) {
  struct Case {
    const char* name;
    os::Value stored;
    std::int32_t loginType;
    std::vector<std::int32_t> selected;
  } cases[] = {
      {"QQ stored, the invisible button", os::Value(os::Array{8LL}), 1, {PXLiveController::QQ}},
      {"an empty choice, even for WeChat", os::Value(os::Array{}), 2, {}},
      {"nothing stored, WeChat sign-in", os::Value(), 2, {PXLiveController::Moments}},
      {"nothing stored, QQ sign-in", os::Value(), 1, {PXLiveController::QZone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto user = PXUserInfoManager::instance();
    user->setShareTypes(c.stored);
    user->loginType = c.loginType;
    present();
    std::vector<std::int32_t> selected;
    for (const auto& b : {live->weixinShareButton, live->pyqShareButton, live->weiboShareButton, live->qqShareButton,
                          live->qzoneShareButton})
      if (b->isSelected()) selected.push_back(b->shareType);
    EXPECT_EQ(selected, c.selected);
    // Only three targets are in the bar.
    EXPECT_EQ(live->shareBar->subviews().size(), 3u);
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(0.5);
  }
}

TEST_F(LiveControllerTest, ChoosingTheSameTargetTwiceClearsItAndOneBubbleMoves) {
  PXUserInfoManager::instance()->setShareTypes(os::Value(os::Array{}));
  present();
  live->shareButtonClick(*live->weixinShareButton);
  loop().advance(1.0);
  live->shareButtonClick(*live->pyqShareButton);
  ASSERT_TRUE(live->otherTip);
  EXPECT_EQ(live->otherTip->titleLabel()->text(), "朋友圈分享已开");
  EXPECT_FALSE(live->weixinShareButton->isSelected());
  EXPECT_EQ(os::UserDefaults::standard().objectForKey("SandBox_ShareTypes").array().size(), 1u);
  loop().advance(1.5);
  EXPECT_TRUE(live->otherTip->superview()) << "2 s from the second choice";
  loop().advance(0.6);
  EXPECT_FALSE(live->otherTip->superview());

  live->shareButtonClick(*live->pyqShareButton);
  EXPECT_FALSE(live->pyqShareButton->isSelected());
  EXPECT_FALSE(live->otherSelectedShareButton);
  EXPECT_TRUE(os::UserDefaults::standard().objectForKey("SandBox_ShareTypes").array().empty());
}

TEST_F(LiveControllerTest, ThePrivateTipShowsOnTheFirstScreenOnly) {
  os::UserDefaults::standard().removeObjectForKey("SandBox_Tips_SecretLive");
  present();
  ASSERT_TRUE(live->tipView && live->tipView->superview());
  live->hidenTips();
  EXPECT_FALSE(live->tipView);
  live->dismissViewControllerAnimated_completion(false);
  loop().advance(0.5);
  present();
  EXPECT_FALSE(live->tipView);
}

// An anchor without an elf is offered one on the screen; once received there, the
// next screen offers none (the server would refuse a second one).
TEST_F(LiveControllerTest, AnElfReceivedOnTheScreenIsNotOfferedAgain) {
  ASSERT_TRUE(waitFor([] { return os::Reachability::forInternetConnection().isReachable(); }));
  auto user = PXUserInfoManager::instance();
  ASSERT_TRUE(user);
  user->result = 12;
  int adopted = 0;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      PXElfNotifications::kAdopted, [&](const os::Notification&) { ++adopted; });
  auto offers = [&] {
    std::size_t n = 0;
    for (const auto& c : sent("live.pet")) n += c.params.dict().get("action").str() == "loadCanReces";
    return n;
  };
  present();
  ASSERT_TRUE(waitFor([&] { return offers() == 1; }));
  auto elf = std::make_shared<PXMyElfInfoModel>();
  elf->ElfId = 2;
  live->hadAdoptElf(elf);
  ASSERT_TRUE(waitFor([&] { return user->result == 0; })) << toastsText();
  EXPECT_EQ(adopted, 1);
  os::NotificationCenter::defaultCenter().removeObserver(token.get());

  live->dismissViewControllerAnimated_completion(false);
  loop().advance(0.5);
  present();
  settle();
  EXPECT_EQ(offers(), 1u);
}

// The elf sheet keeps its cover shut to taps, but an anchor who wants no elf still
// leaves the screen: by a tap on the screen's own close button (which lies above the
// cover) or by the desktop's Escape key; the sheet goes with the screen.
TEST_F(LiveControllerTest, TheElfSheetCanBeDeclinedByLeavingTheScreen) {
  ASSERT_TRUE(waitFor([] { return os::Reachability::forInternetConnection().isReachable(); }));
  auto user = PXUserInfoManager::instance();
  ASSERT_TRUE(user);
  std::function<bool(const os::ui::ViewRef&)> holdsSheet = [&](const os::ui::ViewRef& v) {
    if (std::dynamic_pointer_cast<PXCanReceiveElfView>(v)) return true;
    for (const auto& sub : v->subviews())
      if (holdsSheet(sub)) return true;
    return false;
  };
  auto sheetShown = [&] { return holdsSheet(window); };
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "the close button");
    user->result = 12;
    present();
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    loop().advance(0.5);  // the sheet has slid up
    window->tap({200, 40});  // beside the sheet: it stays
    loop().advance(0.5);
    ASSERT_TRUE(host->presentedViewController());
    ASSERT_TRUE(sheetShown());
    os::Rect close = live->closeButton->convertRect_toView(live->closeButton->bounds(), nullptr);
    os::Point middle{close.origin.x + 22, close.origin.y + 22};
    EXPECT_TRUE(window->hitTest(middle, nullptr) == live->closeButton) << "a finger there lands on the screen's own close";
    if (byEscape) EXPECT_TRUE(os::ui::pressEscape(window));
    else window->tap(middle);
    loop().advance(1);
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(user->result, 12) << "no elf was received";
    live.reset();
  }
}

TEST_F(LiveControllerTest, TheRearCameraEnablesTheFlash) {
  present();
  EXPECT_FALSE(live->flashButton->isEnabled());
  live->turnCamera();
  loop().runUntilIdle();
  EXPECT_TRUE(live->flashButton->isEnabled());
  live->turnCamera();
  loop().runUntilIdle();
  EXPECT_FALSE(live->flashButton->isEnabled());
}

TEST_F(LiveControllerTest, NoUsableNetworkAtLoadAsksAndItsButtonClosesTheScreen) {
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWWAN);
  os::services::TelephonyNetworkInfo::setCurrentRadioAccessTechnology(os::services::kRadioAccessTechnologyEdge);
  present();
  EXPECT_EQ(live->videoBitrate, 92000u);
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->message(), "网络异常");
  shown[0]->tapButtonWithTitle("确定");
  loop().advance(0.5);
  EXPECT_FALSE(host->presentedViewController());
  os::services::TelephonyNetworkInfo::setCurrentRadioAccessTechnology(os::services::kRadioAccessTechnologyLTE);
  present();
  EXPECT_EQ(live->videoBitrate, 384000u);
}

TEST_F(LiveControllerTest, FromAChatOnlyThePrivateChoiceShowsAndThePublicOneStartsNothing) {
  pushFromChat("10002");
  EXPECT_TRUE(live->publicLiveButton->isHidden());
  EXPECT_DOUBLE_EQ(live->secretLiveButton->center().x, live->view()->width() / 2);
  EXPECT_FALSE(live->secretLiveButton->isSelected());
  live->startLiveButtonClick();
  EXPECT_EQ(toasts(), std::vector<std::string>{"请选择私密播"});
  settle();
  EXPECT_TRUE(sent("live.pushAddress").empty());
}

TEST_F(LiveControllerTest, PrivateSettingsFollowTheirInputRulesAndDecideTheChoice) {
  present();
  auto settings = openSecretSettings();
  ASSERT_TRUE(settings);
  auto pwd = settings->passwordField.lock();
  auto fee = settings->moneyField.lock();
  EXPECT_EQ(fee->text(), "") << "a fee of 0 shows nothing";
  pwd->becomeFirstResponder();
  pwd->insertText("abcdefghijklmno");
  EXPECT_EQ(pwd->text(), "abcdefghij") << "a 15-character paste is cut to 10";
  pwd->insertText("k");
  EXPECT_EQ(pwd->text(), "abcdefghij") << "an 11th character typed at the end is cut away";
  EXPECT_FALSE(settings->textField_shouldChangeCharactersInRange_replacementString(*pwd, {9, 2}, "x"))
      << "an insertion ending after the 10th character";
  pwd->setText("");
  EXPECT_FALSE(pwd->insertText(" "));
  EXPECT_TRUE(pwd->insertText("a b"));
  fee->becomeFirstResponder();
  fee->insertText("abc");
  settings->completeSecretSet();
  loop().advance(0.5);
  EXPECT_EQ(live->liveInfo->pwdText(), "a b");
  EXPECT_EQ(live->liveInfo->fee, 0);
  EXPECT_TRUE(live->secretLiveButton->isSelected()) << "a password keeps it private";

  // The back button keeps what was set; with neither password nor fee the choice
  // returns to public.
  settings = openSecretSettings();
  settings->passwordField.lock()->setText("zzz");
  settings->pushSwitch.lock()->setOn(false);
  settings->navigationBackItemClick();
  loop().advance(0.5);
  EXPECT_EQ(live->liveInfo->pwdText(), "a b");
  EXPECT_EQ(live->liveInfo->isPush, 1);
  settings = openSecretSettings();
  settings->passwordField.lock()->setText("");
  settings->completeSecretSet();
  loop().advance(0.5);
  EXPECT_TRUE(live->publicLiveButton->isSelected());
  EXPECT_FALSE(live->secretLiveButton->isSelected());
}

// The fee field has a number pad: whatever keyboard types into it (the drawn pad or
// the desktop's keyboard, both through the focused input), only digits arrive, and
// the fee saved is the number the field shows.
TEST_F(LiveControllerTest, TheFeeFieldTakesOnlyTheDigitsAKeyboardTypes) {
  present();
  auto settings = openSecretSettings();
  ASSERT_TRUE(settings);
  auto fee = settings->moneyField.lock();
  ASSERT_TRUE(fee->becomeFirstResponder());
  for (const auto& key : os::ui::Keyboard::shared().keys())
    if (key.kind == os::ui::KeyboardKey::Kind::Character)
      EXPECT_NE(std::string("0123456789").find(key.text), std::string::npos) << key.text;
  os::ui::FocusedInput::current().type("12a.5");
  EXPECT_EQ(fee->text(), "125");
  os::ui::FocusedInput::current().type("x");
  EXPECT_EQ(fee->text(), "125");
  settings->completeSecretSet();
  loop().advance(0.5);
  EXPECT_EQ(live->liveInfo->fee, 125);
}

TEST_F(LiveControllerTest, StartsWithWhatThePreparationChoseAndHandsTheRoomToTheOverlay) {
  struct Case {
    const char* name;
    std::string password;
    std::int64_t fee;
    bool privateChoice;
    bool sendsPwd, sendsFee;
    std::int32_t roomType;
    bool elfOff = false;
  } cases[] = {
      {"public, empty title", "", 0, false, false, false, 1},
      {"private without password or fee", "", 0, true, false, false, 1},
      {"private with both", "1234", 5, true, true, true, 2},
      {"a password left behind by a public choice", "1234", 0, false, false, false, 2},
      {"the elf switched off", "", 0, false, false, false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().clearLog();
    PXUserInfoManager::instance()->setShareTypes(os::Value(os::Array{}));
    present();
    live->liveInfo->pwd = c.password;
    live->liveInfo->fee = c.fee;
    live->secretLiveButton->setSelected(c.privateChoice);
    live->publicLiveButton->setSelected(!c.privateChoice);
    ASSERT_TRUE(live->elfButton);
    if (c.elfOff != live->elfButton->isSelected()) live->elfButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    startLive();
    EXPECT_EQ(startParam("title"), "");
    EXPECT_EQ(startHas("pwd"), c.sendsPwd);
    EXPECT_EQ(startHas("fee"), c.sendsFee);
    EXPECT_EQ(startParam("isAcvitive"), c.elfOff ? "0" : "1");
    EXPECT_EQ(startParam("streamName"), "a" + std::to_string(live->lid));
    auto overlay = live->interactionControllerIfAny();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isAnchor());
    EXPECT_EQ(overlay->liveRoomModel()->type, c.roomType);
    EXPECT_EQ(overlay->liveRoomModel()->hasPwd, !c.password.empty());
    EXPECT_EQ(overlay->liveRoomModel()->liveId, live->lid);
    EXPECT_FALSE(live->prepareView()->superview());
    live->stopLiveStream();
    ASSERT_TRUE(waitFor([&] { return sent("live.startStop").size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return overlay->isClosed(); }));
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(13);
  }
}

// The anchor's screen going off screen takes its overlay's card with it.
TEST_F(LiveControllerTest, GoingOffScreenClosesTheOverlaysCardAndComingBackReturnsTheRoom) {
  present();
  startLive();
  auto overlay = live->interactionControllerIfAny();
  ASSERT_TRUE(overlay);
  auto card = overlay->cards().userReveal();
  card->show();
  ASSERT_TRUE(card->isShowing());
  live->viewWillDisappear(false);
  loop().advance(1);
  EXPECT_FALSE(card->isShowing());
  EXPECT_FALSE(routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController);
  // Back on screen (from the administrator list, the ranking): the room's sheet
  // opens its chats inside the room again.
  live->viewWillAppear(false);
  live->viewDidAppear(false);
  EXPECT_TRUE(routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController);
  live->stopLiveStream();
  ASSERT_TRUE(waitFor([&] { return overlay->isClosed(); }));
  live->dismissViewControllerAnimated_completion(false);
  live.reset();
  loop().advance(13);
}

TEST_F(LiveControllerTest, TheAuthorisationPollAsksAtMostThreeTimes) {
  struct Case {
    bool grantedAtFirst;
    std::size_t requests;
  } cases[] = {{true, 1}, {false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grantedAtFirst);
    server().clearLog();
    if (!c.grantedAtFirst) server().setReply("live.isAuth", Reply::json(devserver::world::refused("no")));
    present();
    startLive();
    for (int tick = 1; tick <= 5; ++tick) {
      loop().advance(3.0);
      settle();
      EXPECT_EQ(sent("live.isAuth").size(), std::min<std::size_t>(tick, c.requests)) << "tick " << tick;
    }
    EXPECT_EQ(sent("live.isAuth").front().params.dict().get("lid").toInt(), live->lid);
    EXPECT_FALSE(live->liveStateTimer.lock());
    EXPECT_TRUE(live->isLiving()) << "the live goes on";
    live->stopLiveStream();
    settle();
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(1);
  }
}

TEST_F(LiveControllerTest, EngineCodesRaiseTheirAlerts) {
  struct Case {
    std::int64_t code;
    bool living;
    std::string message;  // "" no alert
    bool stops;
  } cases[] = {
      {5, false, "网络异常请稍后再试", false}, {8, false, "", false}, {6, false, "", false}, {9, false, "", false},
      {6, true, "直播意外中断", true},        {9, true, "网络不佳请检查网络", false}, {2, true, "", false},
  };
  present();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    server().clearLog();
    live->Living = c.living;
    live->RTMPConnectionStatusChanged(c.code);
    auto shown = alerts();
    if (c.message.empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0]->title(), "提示");
      EXPECT_EQ(shown[0]->message(), c.message);
      shown[0]->dismissWithClickedButtonIndex_animated(-1, false);
    }
    settle();
    EXPECT_EQ(sent("live.startStop").size(), c.stops ? 1u : 0u);
  }
}

TEST_F(LiveControllerTest, TheStopAsksThenTheEndPageClosesTheScreen) {
  present();
  startLive();
  live->stopLive();
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->message(), "确定结束直播吗？");
  shown[0]->tapButtonWithTitle("取消");
  settle();
  EXPECT_EQ(sent("live.startStop").size(), 1u);
  live->stopLive();
  alerts()[0]->tapButtonWithTitle("确定");
  ASSERT_TRUE(waitFor([&] {
    return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController()) != nullptr;
  }));
  auto stop = sent("live.startStop").back().params.dict();
  EXPECT_EQ(stop.get("type").toInt(), 2);
  EXPECT_EQ(stop.get("id").toInt(), live->lid);
  auto end = std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController());
  EXPECT_EQ(end->liveRoomModel->anchor->uid.str(), kOwnUid);
  EXPECT_TRUE(live->interactionControllerIfAny()->isClosed());
  loop().advance(0.5);
  end->closeButtonClick();
  loop().advance(0.5);
  EXPECT_FALSE(host->presentedViewController());
}

// On the air, Escape closes the red-pocket panel as its ✕ does, and the flash and
// camera panel as its … button does; the next one asks to end the live as before; on
// the end page it does what the page's close button does.
TEST_F(LiveControllerTest, EscapeClosesTheRedPocketOrFlashPanelThenAsksToEndAndLeavesTheEndPage) {
  present();
  startLive();
  auto& pockets = live->interactionControllerIfAny()->redPockets();
  ASSERT_TRUE(pockets.anchorRedPocketButton);
  pockets.anchorRedPocketButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  settle();
  ASSERT_FALSE(pockets.dispatchView()->isHidden());
  EXPECT_TRUE(os::ui::pressEscape(window));
  settle();
  EXPECT_TRUE(pockets.dispatchView()->isHidden());
  EXPECT_TRUE(alerts().empty()) << "Escape asked to end the live under the panel";

  auto& screen = live->interactionControllerIfAny()->screen();
  ASSERT_TRUE(screen.moreButton);
  screen.moreButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  settle();
  ASSERT_TRUE(screen.moreBGImg->superview()) << "the … button opens the flash panel";
  EXPECT_TRUE(os::ui::pressEscape(window));
  settle();
  EXPECT_FALSE(screen.moreBGImg->superview());
  EXPECT_TRUE(alerts().empty()) << "Escape asked to end the live under the flash panel";
  // Folded as its button folds it: the next tap opens it again.
  screen.moreButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_TRUE(screen.moreBGImg->superview());
  screen.moreButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);

  EXPECT_TRUE(os::ui::pressEscape(window));
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->message(), "确定结束直播吗？");
  shown[0]->tapButtonWithTitle("确定");
  ASSERT_TRUE(waitFor([&] {
    return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController()) != nullptr;
  }));
  loop().advance(0.5);
  EXPECT_TRUE(os::ui::pressEscape(window));
  loop().advance(0.5);
  EXPECT_FALSE(host->presentedViewController());
}

// The anchor's own end page stands on her large picture, whichever brings the page
// first: the stop's reply, or the room's end message (which the world sends before
// it replies to the stop).
TEST_F(LiveControllerTest, TheAnchorsOwnEndPageTakesHerLargePictureWhicheverEndComesFirst) {
  auto user = PXUserInfoManager::instance();
  const std::string large = server().baseURL() + "/faces/" + kOwnUid + ".png";
  user->userInfo->head = large;
  user->userInfo->headHD = large;
  for (bool byMessage : {false, true}) {
    SCOPED_TRACE(byMessage ? "the room's end message" : "the stop's reply");
    present();
    startLive();
    auto overlay = live->interactionControllerIfAny();
    if (byMessage) {
      overlay->receivedLiveMessage(PXLiveMessage::fromJSON(os::Value(os::Dictionary{
          {"type", 9}, {"uid", "10000"}, {"roomId", overlay->liveRoomModel()->liveId}, {"body", "{}"}})));
    } else {
      live->stopLiveStream();
    }
    ASSERT_TRUE(waitFor([&] {
      return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController()) != nullptr;
    }));
    auto end = std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController());
    EXPECT_EQ(end->liveRoomModel->anchor->uid.str(), kOwnUid);
    EXPECT_EQ(end->liveRoomModel->anchor->headHD.str(), large);
    settle();
    live->Living = false;
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(1);
  }
}

// Whatever ends her live, that end's own step stops her camera, microphone and
// connection for good: her stop's reply, the room's end message (the world ended the
// live without her), a forced sign-out (the messaging client's offline 4111 or the
// server's logout). The screen is still there when it has, under what shows the end:
// nothing waits for it to go.
TEST_F(LiveControllerTest, EveryEndStopsHerPushAtOnce) {
  enum End { HerStop, RoomEndMessage, ForcedSignOut };
  for (End end : {HerStop, RoomEndMessage, ForcedSignOut}) {
    SCOPED_TRACE(end == HerStop ? "her stop" : end == RoomEndMessage ? "the room's end message" : "a forced sign-out");
    present();
    startLive();
    auto engine = live->liveManager->core();
    ASSERT_FALSE(engine->stopped());
    ASSERT_TRUE(engine->cameraSource() && engine->cameraSource()->running());
    auto endPageShown = [&] {
      return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController()) != nullptr;
    };
    switch (end) {
      case HerStop:
        live->stopLiveStream();
        ASSERT_TRUE(waitFor(endPageShown));
        break;
      case RoomEndMessage: {
        auto overlay = live->interactionControllerIfAny();
        overlay->receivedLiveMessage(PXLiveMessage::fromJSON(os::Value(os::Dictionary{
            {"type", 9}, {"uid", "10000"}, {"roomId", overlay->liveRoomModel()->liveId}, {"body", "{}"}})));
        loop().runUntilIdle();
        ASSERT_TRUE(endPageShown());
        break;
      }
      case ForcedSignOut:
        // The session's messaging client, as the shell provides it (this process
        // provides none otherwise).
        BaseUserSession::provide<PXXMPPManager>();
        PXXMPPManager::instance()->logoutIMWithAPP();
        BaseUserSession::provide<PXXMPPManager>({});
        EXPECT_EQ(routes->loginModules, 1);
        break;
    }
    EXPECT_TRUE(engine->stopped());
    EXPECT_FALSE(engine->cameraSource()->running()) << "the camera and the microphone";
    EXPECT_FALSE(live->isLiving()) << "a later close or application end would end it again";
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(1);
  }
}

// Her live ended from her other app while this one heard nothing of it (its room's
// end message went by while its messaging was away). A publish the origin refused,
// or the messaging connection coming back, asks the world whether her live is still
// on: while it is, nothing changes; once it is not, her end page shows with what the
// world tells of the end, and her camera, microphone and publish stop.
TEST_F(LiveControllerTest, AnEndHerAppMissedIsLearntFromTheWorld) {
  enum Trigger { RefusedPublish, MessagingBack };
  for (Trigger trigger : {RefusedPublish, MessagingBack}) {
    SCOPED_TRACE(trigger == RefusedPublish ? "a refused publish" : "the messaging connection back");
    present();
    startLive();
    auto engine = live->liveManager->core();
    auto endPage = [&] {
      return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController());
    };
    auto tell = [&] {
      if (trigger == RefusedPublish) live->RTMPConnectionStatusChanged(RTMPSession::kCodePublishRefused);
      else os::NotificationCenter::defaultCenter().postNotificationName(PXXMPPManager::kNotificationIMResumed);
    };
    server().clearLog();
    tell();
    ASSERT_TRUE(waitFor([&] { return !sent("live.isAuth").empty(); }));
    settle();
    EXPECT_EQ(sent("live.isAuth").front().params.dict().get("lid").toInt(), live->lid);
    EXPECT_TRUE(live->isLiving()) << "the world still has it";
    EXPECT_FALSE(endPage());
    EXPECT_FALSE(engine->stopped());

    // Her other app ends it; the world's end reaches nobody here.
    std::optional<api::Reply> ended;
    api::post("live.startStop", os::Dictionary{{"uid", kOwnUid}, {"type", 2}, {"id", live->lid}},
              [&](const api::Reply& r) { ended = r; });
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    ASSERT_TRUE(ended->ok()) << ended->msg;
    settle();
    EXPECT_TRUE(live->isLiving());
    tell();
    ASSERT_TRUE(waitFor([&] { return endPage() != nullptr; })) << "asked " << sent("live.isAuth").size() << " times";
    EXPECT_EQ(endPage()->liveRoomModel->liveId, live->lid);
    EXPECT_EQ(endPage()->liveRoomModel->anchor->uid.str(), kOwnUid);
    EXPECT_TRUE(live->interactionControllerIfAny()->isClosed());
    EXPECT_TRUE(engine->stopped());
    EXPECT_FALSE(engine->cameraSource()->running()) << "the camera and the microphone";
    EXPECT_FALSE(live->isLiving());
    // Her own end was not asked again: the world ended it once.
    EXPECT_EQ(sent("live.startStop").size(), 1u);
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(1);
  }
}

// What the world answers her app's question after a refused publish decides what her
// screen does: her live's end (its id and figures) shows her end page with those
// figures; her sign-in ended (she signed in on her other phone while this app heard
// nothing) signs her out as the messaging service's word of it does, her push
// stopped, and shows no end page of zeros; a refusal that tells neither (the plain
// "直播未授权"), or no answer at all, ends nothing: her live goes on.
TEST_F(LiveControllerTest, TheWorldsAnswerIsHerEndHerSignOutOrNothing) {
  enum Answer { HerLiveEnded, HerSignInEnded, PlainRefusal, NoAnswer };
  const char* names[] = {"her live ended", "her sign-in ended", "a plain refusal", "no answer"};
  // The session's messaging client, as the shell provides it: it signs her out.
  BaseUserSession::provide<PXXMPPManager>();
  // Her sign-ins have keys of their own, as the world's for her app are.
  auto accounts = devserver::world::accountsOf(server());
  accounts->knownKeys = false;
  for (Answer answer : {HerLiveEnded, HerSignInEnded, PlainRefusal, NoAnswer}) {
    SCOPED_TRACE(names[answer]);
    // Signed in as her app is: a sign-in of her own, which a newer one ends.
    auto signIn = [&] {
      return px::test::callDevServer(server(), "user.login",
                                     os::json::write(os::Value(os::Dictionary{
                                                         {"number", devserver::world::kDemoPhone}, {"pwd", "123456"}}))
                                         .text)
          .get("loginKey")
          .plainText();
    };
    PXUserInfoManager::instance()->loginKey = signIn();
    ASSERT_FALSE(PXUserInfoManager::instance()->loginKey.empty());
    PXUserInfoManager::instance()->setUserLogined(true);
    const int loginModules = routes->loginModules;
    present();
    startLive();
    auto engine = live->liveManager->core();
    auto endPage = [&] {
      return std::dynamic_pointer_cast<PXLiveEndController>(live->navigationController()->topViewController());
    };
    std::optional<api::Reply> ended;
    switch (answer) {
      case HerLiveEnded:
        api::post("live.startStop", os::Dictionary{{"uid", kOwnUid}, {"type", 2}, {"id", live->lid}},
                  [&](const api::Reply& r) { ended = r; });
        ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
        ASSERT_TRUE(ended->ok()) << ended->msg;
        break;
      case HerSignInEnded:
        ASSERT_FALSE(signIn().empty());
        break;
      case PlainRefusal:
        server().queueReply("live.isAuth", devserver::Reply::json(devserver::world::refused("直播未授权")));
        break;
      case NoAnswer:
        server().queueReply("live.isAuth", devserver::Reply::empty(502));
        break;
    }
    server().clearLog();
    live->RTMPConnectionStatusChanged(RTMPSession::kCodePublishRefused);
    ASSERT_TRUE(waitFor([&] { return !sent("live.isAuth").empty(); }));
    settle();
    loop().runUntilIdle();
    if (answer == HerLiveEnded) {
      ASSERT_TRUE(endPage());
      const auto& shown = *endPage()->liveRoomModel;
      EXPECT_EQ(shown.liveId, live->lid);
      EXPECT_EQ(shown.num, ended->dict.get("watchCount").toInt());
      EXPECT_EQ(shown.timeLong, ended->dict.get("timeLong").toInt());
      EXPECT_EQ(shown.income, ended->dict.get("income").toInt());
    } else {
      EXPECT_FALSE(endPage()) << "an end page it has no figures for";
    }
    if (answer == HerSignInEnded) {
      EXPECT_EQ(routes->loginModules, loginModules + 1) << "the login screen";
      auto shown = alerts();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0]->message(), PXXMPPManager::kSignedInElsewhereText);
      shown[0]->tapButtonWithTitle("确定");
    } else {
      EXPECT_EQ(routes->loginModules, loginModules);
    }
    const bool goesOn = answer == PlainRefusal || answer == NoAnswer;
    EXPECT_EQ(live->isLiving(), goesOn);
    EXPECT_EQ(engine->stopped(), !goesOn);
    EXPECT_EQ(engine->cameraSource()->running(), goesOn) << "the camera and the microphone";
    if (goesOn) {
      live->stopLiveStream();
      ASSERT_TRUE(waitFor([&] { return endPage() != nullptr; }));
    }
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(1);
  }
  BaseUserSession::provide<PXXMPPManager>({});
  accounts->knownKeys = true;
}

// A publish that keeps failing raises the network's alert again and again (stalls,
// 9, between failed sends, 8): it shows one at a time, and once its button took it
// away not again before sending works (3), so her ✕ stays in reach and ends the live;
// an alert that closes the screen takes the place of the one that only informs, and
// its button closes the screen.
TEST_F(LiveControllerTest, OneAlertAtATimeAndHerWayOutStaysOpen) {
  present();
  startLive();
  auto messages = [&] {
    std::vector<std::string> m;
    for (const auto& a : alerts()) m.push_back(a->message());
    return m;
  };
  using Messages = std::vector<std::string>;
  for (std::int64_t code : {9, 8, 9, 8, 9}) live->RTMPConnectionStatusChanged(code);
  EXPECT_EQ(messages(), Messages{"网络不佳请检查网络"});
  alerts()[0]->tapButtonWithTitle("确定");
  for (std::int64_t code : {8, 9, 8, 9}) live->RTMPConnectionStatusChanged(code);
  EXPECT_EQ(messages(), Messages{}) << "shown again before sending worked again";

  // Her ✕ is in reach: it asks whether to end, as always.
  live->interactionControllerIfAny()->closeButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_EQ(messages(), Messages{"确定结束直播吗？"});
  alerts()[0]->tapButtonWithTitle("取消");

  for (std::int64_t code : {3, 9, 8, 9}) live->RTMPConnectionStatusChanged(code);
  EXPECT_EQ(messages(), Messages{"网络不佳请检查网络"}) << "sending worked again in between";
  live->RTMPConnectionStatusChanged(5);
  EXPECT_EQ(messages(), Messages{"网络异常请稍后再试"});
  alerts()[0]->tapButtonWithTitle("确定");
  loop().advance(1);
  EXPECT_FALSE(host->presentedViewController()) << "its button closes the screen";
  live.reset();
  loop().advance(1);
}

TEST_F(LiveControllerTest, TheHttpDnsAnswerIsUsedOnlyWhenItIsAnAddressOnAnIp) {
  struct Case {
    int status;
    std::string body;
    std::string handed;  // what reaches the engine; "" nothing
  } cases[] = {
      {200, "rtmp://10.1.2.3/live/x\n", "rtmp://10.1.2.3/live/x"},
      {200, "rtmp://[::1]:1935/live/x", "rtmp://[::1]:1935/live/x"},
      {200, "rtmp://evil.example/live/x", ""},
      {200, "<html>blocked</html>", ""},
      // Options for the stream library after a space (a proxy of the answerer's),
      // or other control characters: not one address, so the server's is used.
      {200, "rtmp://10.1.2.3/live/x socks=10.9.9.9:1080", ""},
      {200, "rtmp://10.1.2.3/live/x\r\n", ""},
  };
  ScriptedHttpServer dns;
  PXConfig::shared().set(PXRGBTool::kHTTPDNSURLKey, dns.url("/httpdns"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string body = c.body;
    int status = c.status;
    dns.on("/httpdns", [body, status](const auto&, auto& res) {
      res.status = status;
      res.set_content(body, "text/plain");
    });
    server().queueReply("live.pushAddress",
                        Reply::json(devserver::world::ok({{"lid", 9}, {"url", "rtmp://127.0.0.1:9/live/s9"},
                                                          {"streamName", "s9"}, {"ngb", 1}})));
    server().queueReply("live.startStop", Reply::json(devserver::world::ok()));
    present();
    startLive();
    auto asked = dns.requests("/httpdns");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().header("WS_URL_TYPE"), "3");
    EXPECT_EQ(asked.back().header("WS_URL"), "rtmp://127.0.0.1:9/live/s9");
    EXPECT_EQ(PXEncoderSetting::shareInstance().ngbURLStirng.get(), c.handed);
    EXPECT_EQ(PXEncoderSetting::shareInstance().urlStirng.get(), "rtmp://127.0.0.1:9/live/s9");
    live->Living = false;
    live->dismissViewControllerAnimated_completion(false);
    live.reset();
    loop().advance(13);
  }
}

// The share clients as a fresh install has them (WeChat registered, nobody signed in
// with Weibo), and the share manager's handlers installed.
std::shared_ptr<PXShareManager> freshShareClients() {
  using namespace os::services;
  VendorURLHandlers::resetForTesting();
  WeChatClient::resetForTesting();
  WeChatClient::registerApp(PXShareKeys::weiXinLoginAppId());
  WeiboSDK::resetForTesting();
  auto share = PXShareManager::defaultCloudManger();
  share->authorizeBlock = nullptr;
  share->initShareHandle();
  return share;
}

// A share target chosen before the start: the other application takes the share
// (its text and link) and hands control back; the return to the foreground, which
// the application delegate passes to the screen, starts the live.
TEST_F(LiveControllerTest, AShareTargetTakesTheShareAndTheReturnStartsTheLive) {
  std::vector<os::services::OtherApp::Share> taken;
  os::services::OtherApp::setLog([&](const os::services::OtherApp::Share& s) { taken.push_back(s); });
  os::services::OtherApp::setHandsBack(true);
  // What the application delegate does on the way back to the foreground.
  std::vector<std::string> lifeCycle;
  auto& center = os::NotificationCenter::defaultCenter();
  auto back = center.addObserverForName(os::Application::kWillEnterForegroundNotification, os::Value(), nullptr,
                                        [&](const os::Notification&) {
                                          lifeCycle.push_back("foreground");
                                          if (live) live->shareBack();
                                        });
  auto away = center.addObserverForName(os::Application::kDidEnterBackgroundNotification, os::Value(), nullptr,
                                        [&](const os::Notification&) { lifeCycle.push_back("background"); });
  os::Application::shared().becomeActive();
  freshShareClients();
  PXUserInfoManager::instance()->setShareTypes(os::Value(os::Array{static_cast<long long>(PXLiveController::WeChat)}));
  present();
  ASSERT_TRUE(live->weixinShareButton->isSelected());
  startLive();
  os::services::OtherApp::setHandsBack(false);
  os::services::OtherApp::setLog({});
  center.removeObserver(back);
  center.removeObserver(away);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].client, "WeChat");
  EXPECT_NE(taken[0].link.find(std::to_string(live->liveInfo->liveId)), std::string::npos) << taken[0].link;
  EXPECT_EQ(lifeCycle, (std::vector<std::string>{"background", "foreground"}));
  EXPECT_EQ(os::Application::shared().applicationState(), os::ApplicationState::Active);
  EXPECT_FALSE(live->shareShouldStart);
  EXPECT_EQ(sent("live.pushAddress").size(), 1u);
  EXPECT_EQ(sent("live.startStop").size(), 1u);
  live->stopLiveStream();
  ASSERT_TRUE(waitFor([&] { return sent("live.startStop").size() == 2; }));
}

// The Weibo switch asks for an authorisation first; only a granted one turns it on
// (and a second granted one off again), a refused one leaves it as it was.
TEST_F(LiveControllerTest, TheWeiboSwitchFollowsTheAuthorisationAnswer) {
  using namespace os::services;
  auto share = freshShareClients();
  PXUserInfoManager::instance()->setShareTypes(os::Value(os::Array{}));
  present();
  ASSERT_FALSE(share->isAuthorizeValid());
  auto answer = [&](bool grant) {
    live->weiboShareButtonClick();
    auto req = WeiboSDK::lastSent<WBAuthorizeRequest>();
    ASSERT_TRUE(req);
    std::string url = grant ? WeiboSDK::authorizeAnswerURL(PXShareKeys::sinaAppKey(), req->requestId, 0, "wb-user",
                                                           "wb-token", 7200)
                            : WeiboSDK::authorizeRefusedURL(PXShareKeys::sinaAppKey(), req->requestId, -1);
    ASSERT_TRUE(VendorURLHandlers::handle(VendorURLHandlers::Slot::Weibo, url, share));
    loop().runUntilIdle();
  };
  answer(false);
  EXPECT_FALSE(live->weiboShareButton->isSelected());
  answer(true);
  EXPECT_TRUE(live->weiboShareButton->isSelected());
  ASSERT_TRUE(live->weiboTip);
  // Authorised now: the next press answers at once and turns it off.
  auto before = WeiboSDK::sentRequests().size();
  live->weiboShareButtonClick();
  EXPECT_FALSE(live->weiboShareButton->isSelected());
  EXPECT_EQ(WeiboSDK::sentRequests().size(), before);
}

}  // namespace live_controller_test
