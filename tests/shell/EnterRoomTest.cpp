// The room entry's private path against the devserver: the password and fee sheet,
// the recharge and wrong-password alerts, replays, ended lives, refusals, a slow
// reply that must open its own live, and every road that reaches the entry.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/base/PXCommonButton.h"
#include "app/net/APIServer.h"
#include "app/share/PXWebViewController.h"
#include "me/PXMyJewelController.h"
#include "room/PXLiveAlertView.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "os/ui/Escape.h"
#include "os/ui/Render.h"
#include "room/PXPlayerController.h"
#include "room/PXWatchController.h"
#include "room/public/PXLiveInteractionController.h"
#include "tests/shell/RoomFixture.h"

namespace enter_room_test {

namespace {

using devserver::Reply;

class EnterRoomTest : public px::test::RoomTest {
 protected:
  // "live.payInfo" describing a room.
  static Reply room(bool status, bool hasPwd, std::int64_t cost, const std::string& url = "rtmp://127.0.0.1:9/live/x") {
    return Reply::json(os::Dictionary{
        {"state", true},
        {"status", status},
        {"hasPwd", hasPwd},
        {"cost", cost},
        {"type", hasPwd || cost > 0 ? 2 : 1},
        {"url", url},
        {"liveId", 999999},  // whatever the reply says, the room is the one asked for
        {"anchor", os::Dictionary{{"uid", "20002"}, {"name", "私密主播"}, {"head", "h"}, {"focus", false}}},
        {"liveBanner", os::Dictionary{{"name", "横幅"}}}});
  }
  std::shared_ptr<PXLiveManager> entry() { return PXLiveManager::instance(); }
  std::shared_ptr<PXLiveAlertView> sheet() {
    auto s = entry()->alertView();
    return s && s->isShowing() ? s : nullptr;
  }
  void tap(const std::shared_ptr<os::ui::Control>& c) { c->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside); }
};

TEST_F(EnterRoomTest, APasswordAndAFeeGoThroughTheSheetAndOpenTheRoom) {
  launchSignedIn();
  server().queueReply("live.payInfo", room(true, true, 10));
  entry()->enterLiveWithId_currentController_type_secret_stream_anchor(7, home(), 1, true, "ignored", anchor("1", "x"));
  ASSERT_TRUE(waitFor([&] { return sheet() != nullptr; }));
  EXPECT_EQ(sent("live.enterLeave").size(), 0u) << "a private live is not announced before the sheet";
  auto payInfo = server().lastCall("live.payInfo")->params.dict();
  EXPECT_EQ(payInfo.get("lid").toInt(), 7);
  EXPECT_EQ(payInfo.get("uid").str(), devserver::world::kDemoUid);
  auto s = sheet();
  EXPECT_FALSE(s->passwordField()->isHidden());
  EXPECT_FALSE(s->payLabel()->isHidden());
  EXPECT_EQ(s->payLabel()->attributedText()->string(), "10钻石观看私密直播");
  EXPECT_EQ(s->frame().size.width, 272);
  // Both: the field 24 below the avatar, the fee line 10 below the field.
  EXPECT_EQ(s->passwordField()->frame().origin.y, s->headView->frame().maxY() + 24);
  EXPECT_EQ(s->payLabel()->frame().origin.y, s->passwordField()->frame().maxY() + 10);
  {
    // The fee line is drawn centred across the sheet: as much room left of its ink as right.
    auto drawn = os::ui::renderView(*s->payLabel(), 1);
    int left = drawn->pixelWidth(), right = -1;
    for (int y = 0; y < drawn->pixelHeight(); ++y)
      for (int x = 0; x < drawn->pixelWidth(); ++x)
        if (drawn->pixelAt(x, y).a > 0.5) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, left);
    EXPECT_NEAR(left, drawn->pixelWidth() - 1 - right, 3);
  }

  // Following from the sheet hides its follow button and keeps it open.
  server().queueReply("mobile.relationsHandle", Reply::json(os::Dictionary{{"state", true}}));
  EXPECT_FALSE(s->focusButton->isHidden());
  tap(s->focusButton);
  ASSERT_TRUE(waitFor([&] { return s->focusButton->isHidden(); }));
  EXPECT_TRUE(s->isShowing());
  auto follow = server().lastCall("mobile.relationsHandle")->params.dict();
  EXPECT_EQ(follow.get("type").toInt(), 1);
  EXPECT_EQ(follow.get("tid").str(), "20002");
  EXPECT_EQ(follow.get("loginKey").str(), devserver::world::kDemoLoginKey);

  server().queueReply("live.enterLeave", room(true, true, 10));
  s->passwordField()->setText("6789");
  tap(s->enterLive);
  ASSERT_TRUE(waitFor([&] { return top<PXWatchController>() != nullptr; }));
  auto enter = server().lastCall("live.enterLeave")->params.dict();
  EXPECT_EQ(enter.get("type").toInt(), 1);
  EXPECT_EQ(enter.get("lid").toInt(), 7);
  EXPECT_EQ(enter.get("pwd").str(), "6789");
  EXPECT_EQ(enter.get("pay").str(), "pay");
  auto watch = top<PXWatchController>();
  EXPECT_EQ(watch->liveRoomModel->liveId, 7);
  EXPECT_EQ(watch->liveRoomModel->liveBanner->name.str(), "横幅");
  EXPECT_TRUE(watch->hidesBottomBarWhenPushed());
  loop().advance(0.5);
  EXPECT_FALSE(shownOnWindow<PXLiveAlertView>()) << "the sheet closed";
}

TEST_F(EnterRoomTest, WhatThePayInfoReplyOpens) {
  launchSignedIn();
  struct Case {
    const char* name;
    std::int32_t type;
    Reply reply;
    std::function<bool()> opened;
  } cases[] = {
      {"a running public live through the short entry", 1, room(true, false, 0),
       [&] { return top<PXWatchController>() != nullptr; }},
      {"an ended live", 1, room(false, false, 0), [&] { return top<PXLiveEndController>() != nullptr; }},
      {"a replay", 2, room(false, false, 0), [&] { return top<PXPlayerController>() != nullptr; }},
      {"a replay with a fee", 2, room(false, false, 5), [&] { return sheet() != nullptr; }},
  };
  for (auto& c : cases) {
    server().clearLog();
    server().queueReply("live.payInfo", c.reply);
    entry()->enterLiveWithId_currentController_type(31, home(), c.type);
    ASSERT_TRUE(waitFor(c.opened)) << c.name;
    settle();
    EXPECT_EQ(sent("live.enterLeave").size(), 0u) << c.name;
    if (auto s = sheet()) {
      // A fee alone: "pay", and no "pwd".
      server().queueReply("live.enterLeave", room(false, false, 5));
      EXPECT_TRUE(s->passwordField()->isHidden());
      EXPECT_EQ(s->payLabel()->frame().origin.y, s->headView->frame().maxY() + 42);
      tap(s->enterLive);
      ASSERT_TRUE(waitFor([&] { return top<PXPlayerController>() != nullptr; })) << c.name;
      auto p = server().lastCall("live.enterLeave")->params.dict();
      EXPECT_EQ(p.get("pay").str(), "pay");
      EXPECT_FALSE(p.contains("pwd"));
    }
    auto n = nav();
    EXPECT_TRUE(n->topViewController()->hidesBottomBarWhenPushed()) << c.name;
    n->popToRootViewControllerAnimated(false);
    finishTransitions();
  }
  // The manager's end page has no close block: closing pops it.
  server().queueReply("live.payInfo", room(false, false, 0));
  entry()->enterLiveWithId_currentController_type(32, home(), 1);
  ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }));
  finishTransitions();
  EXPECT_EQ(top<PXLiveEndController>()->button->titleForState(os::ui::ControlStateNormal), "关注主播");
  top<PXLiveEndController>()->closeButtonClick();
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
}

// Escape does what the sheet's ✕ does, on a password sheet (its keyboard up or not)
// and on a fee sheet: the sheet and its cover go, nobody enters, the list stays.
TEST_F(EnterRoomTest, EscapeClosesThePasswordOrFeeSheetAsItsCrossDoes) {
  launchSignedIn();
  struct Case {
    const char* name;
    bool hasPwd;
    std::int64_t cost;
    bool typing;
    bool byEscape;
  } cases[] = {
      {"a password sheet, by its ✕", true, 0, false, false},
      {"a password sheet, by Escape", true, 0, false, true},
      {"a password sheet typed into, by Escape", true, 0, true, true},
      {"a fee sheet, by Escape", false, 10, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().clearLog();
    server().queueReply("live.payInfo", room(true, c.hasPwd, c.cost));
    entry()->enterLiveWithId_currentController_type(1002, home(), 1);
    ASSERT_TRUE(waitFor([&] { return sheet() != nullptr; }));
    auto s = sheet();
    if (c.typing) {
      ASSERT_TRUE(s->passwordField()->becomeFirstResponder());
      s->passwordField()->insertText("12");
      loop().runUntilIdle();
    }
    if (c.byEscape) EXPECT_TRUE(os::ui::pressEscape(app_->window));
    else tap(s->closeButton);
    loop().advance(0.5);
    EXPECT_FALSE(shownOnWindow<PXLiveAlertView>());
    EXPECT_FALSE(s->backCoverView->superview()) << "the cover stayed";
    EXPECT_FALSE(s->passwordField()->isFirstResponder());
    EXPECT_EQ(sent("live.enterLeave").size(), 0u);
    EXPECT_EQ(top<PXIndexController>(), home());
  }
}

TEST_F(EnterRoomTest, RefusalsOfferRechargeOrANewPassword) {
  launchSignedIn();
  // Too few diamonds (even with "isPwd" in the reply): the recharge alert.
  server().queueReply("live.payInfo", room(true, true, 100));
  entry()->enterLiveWithId_currentController_type(40, home(), 1);
  ASSERT_TRUE(waitFor([&] { return sheet() != nullptr; }));
  server().queueReply("live.enterLeave", Reply::json(os::Dictionary{
                                             {"state", false}, {"result", 600}, {"isPwd", true}, {"msg", "余额不足"}}));
  tap(sheet()->enterLive);
  ASSERT_TRUE(waitFor([&] { return shownOnWindow() != nullptr; }));
  auto alert = shownOnWindow();
  EXPECT_EQ(alert->title(), "余额不足");
  EXPECT_EQ(alert->message(), "亲，你的钻石不足，无法赠送，现在去充值？");
  alert->tapButtonWithTitle("充值");
  EXPECT_TRUE(top<PXMyJewelController>());
  EXPECT_TRUE(top<PXMyJewelController>()->hidesBottomBarWhenPushed());
  nav()->popToRootViewControllerAnimated(false);
  finishTransitions();

  // A wrong password: "重新输入" asks for the room again, then a fresh sheet.
  server().queueReply("live.payInfo", room(true, true, 0));
  entry()->enterLiveWithId_currentController_type(41, home(), 1);
  ASSERT_TRUE(waitFor([&] { return sheet() != nullptr; }));
  server().queueReply("live.enterLeave", Reply::json(os::Dictionary{{"state", false}, {"isPwd", false}}));
  auto first = sheet();
  tap(first->enterLive);
  ASSERT_TRUE(waitFor([&] { return shownOnWindow() != nullptr; }));
  EXPECT_EQ(shownOnWindow()->message(), "密码错误");
  server().clearLog();
  server().queueReply("live.payInfo", room(true, true, 0));
  shownOnWindow()->tapButtonWithTitle("重新输入");
  ASSERT_TRUE(waitFor([&] { return sheet() != nullptr && sheet() != first; }));
  EXPECT_EQ(server().lastCall("live.payInfo")->params.dict().get("lid").toInt(), 41);

  // "isPwd" true on a refusal: nothing at all; "取消" on an alert: nothing either.
  server().queueReply("live.enterLeave", Reply::json(os::Dictionary{{"state", false}, {"isPwd", true}}));
  tap(sheet()->enterLive);
  settle();
  loop().advance(0.5);
  EXPECT_FALSE(shownOnWindow());
  EXPECT_EQ(top<PXIndexController>(), home());

  // Refused "live.payInfo": its message; a connection lost mid-reply: the error text.
  server().queueReply("live.payInfo", Reply::json(os::Dictionary{{"state", false}, {"msg", "直播不存在"}}));
  entry()->enterLiveWithId_currentController_type(42, home(), 1);
  EXPECT_TRUE(waitFor([&] { return toasted("直播不存在"); }));
  loop().advance(3);  // the message hides on its own
  ASSERT_TRUE(toasts().empty());
  // (A connection lost before any reply is sent again by the transport; one lost in
  // the middle of the reply is not.)
  server().queueReply("live.payInfo", Reply::truncated(room(true, false, 0).body, 12));
  entry()->enterLiveWithId_currentController_type(43, home(), 1);
  EXPECT_TRUE(waitFor([&] { return toasted(kPXBadNetworkErrorText); })) << ::testing::PrintToString(toasts());
  EXPECT_EQ(top<PXIndexController>(), home());
  loop().advance(0.5);
  for (const auto& v : app_->window->subviews()) {
    if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v)) {
      EXPECT_FALSE(h->isShowing() && h->labelText().empty() && h->detailsLabelText().empty())
          << "the blocking cover is gone";
    }
  }
}

TEST_F(EnterRoomTest, ASlowReplyOpensTheLiveItWasSentFor) {
  launchSignedIn();
  // The first entry's room answers late; a second entry (a replay) answers at once.
  server().queueReply("live.payInfo", room(true, false, 0).withDelay(0.4));
  server().queueReply("live.payInfo", room(false, false, 0));
  entry()->enterLiveWithId_currentController_type(51, home(), 1);
  ASSERT_TRUE(server().waitForCalls(1, 30, "live.payInfo"));
  entry()->enterLiveWithId_currentController_type(52, home(), 2);
  // Both rooms open, each for its own live (the late one as a live, not a replay).
  auto find = [&]<class T>(T*) -> std::shared_ptr<T> {
    for (auto& c : nav()->viewControllers())
      if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
    return nullptr;
  };
  ASSERT_TRUE(waitFor([&] { return find((PXPlayerController*)nullptr) && find((PXWatchController*)nullptr); }));
  EXPECT_EQ(find((PXPlayerController*)nullptr)->liveRoomModel->liveId, 52);
  EXPECT_EQ(find((PXWatchController*)nullptr)->liveRoomModel->liveId, 51);
  EXPECT_EQ(entry()->lid, 52);
}

TEST_F(EnterRoomTest, TheFreePathKeepsPlayingWhenTheEntryReplyIsRefusedOrIncomplete) {
  launchSignedIn();
  Reply replies[] = {
      Reply::json(os::Dictionary{{"state", false}, {"msg", "no"}}),
      Reply::json(os::Dictionary{{"state", true}, {"status", false}}),  // no "anchor"
      Reply::json(os::Dictionary{{"state", true}, {"anchor", "not an object"}, {"status", false}}),
      Reply::text("<html>", 200, "text/html"),
  };
  for (auto& r : replies) {
    server().queueReply("live.enterLeave", r);
    entry()->enterLiveWithId_currentController_type_secret_stream_anchor(60, home(), 1, false, "rtmp://127.0.0.1:9/l/x",
                                                                        anchor("3", "a"));
    auto watch = top<PXWatchController>();
    ASSERT_TRUE(watch);
    settle();
    EXPECT_EQ(top<PXWatchController>(), watch);
    EXPECT_EQ(watch->liveRoomModel->url.str(), "rtmp://127.0.0.1:9/l/x");
    EXPECT_FALSE(watch->liveInteractionController()->isLiveInfoPrepared());
    nav()->popToRootViewControllerAnimated(false);
    finishTransitions();
  }
}

TEST_F(EnterRoomTest, EveryRoadReachesTheEntryAndOpensTheRoom) {
  auto app = launchSignedIn();
  server().setReply("live.payInfo", room(true, false, 0));
  // A push of type 55.
  os::Application::shared().receiveRemoteNotification(os::Dictionary{{"type", 55}, {"lid", 71}});
  ASSERT_TRUE(waitFor([&] { return top<PXWatchController>() != nullptr; }));
  EXPECT_EQ(top<PXWatchController>()->liveRoomModel->liveId, 71);
  // While watching, another push of type 55 is ignored.
  os::Application::shared().receiveRemoteNotification(os::Dictionary{{"type", 55}, {"lid", 72}});
  settle();
  EXPECT_EQ(sent("live.payInfo").size(), 1u);
  nav()->popToRootViewControllerAnimated(false);
  finishTransitions();
  settle();

  // The web page bridge's live code.
  auto page = std::make_shared<PXMyWebViewController>();
  nav()->pushViewController_animated(page, false);
  page->gotoOperaAppPage_andID_andUrl_andName(1, 73, "", "");
  ASSERT_TRUE(waitFor([&] { return top<PXWatchController>() != nullptr; }));
  EXPECT_EQ(top<PXWatchController>()->liveRoomModel->liveId, 73);
  nav()->popToRootViewControllerAnimated(false);
  finishTransitions();

  // A live id left by a launch opens when the home screen shows.
  app->appState->liveId = 74;
  home()->viewDidAppear(false);
  ASSERT_TRUE(waitFor([&] { return top<PXWatchController>() != nullptr; }));
  EXPECT_EQ(top<PXWatchController>()->liveRoomModel->liveId, 74);
  EXPECT_EQ(app->appState->liveId, 0);
}

}  // namespace

}  // namespace enter_room_test
