// A viewer's whole road through a live, against a real nginx-rtmp with a publisher
// and the devserver: entering from a list entry, the stream on screen, the entry
// reply completing the room, leaving with the right commands; the end of a live
// while watching; a stall while the internet is away.

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "app/navigation/PXNavigationController.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "os/core/Json.h"
#include "os/media/MediaPlayer.h"
#include "os/runloop/Clock.h"
#include "os/system/Application.h"
#include "os/system/UserDefaults.h"
#include "os/ui/Escape.h"
#include "os/ui/NavigationController.h"
#include "models/PXJSONModel.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveModel.h"
#include "models/PXLiveRoomModel.h"
#include "room/PXWatchController.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/public/PXLiveInteractionController.h"
#include "tests/shell/RoomFixture.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/BrokerFixture.h"

namespace watch_live_test {

namespace {

using os::media::LoadStateStalled;

std::int64_t shownFrame(const os::media::MediaPlayer& p) {
  auto s = px::test::readFrameStamp(p.currentVideoFrame());
  return s ? s->frame : -1;
}

class WatchLiveTest : public px::test::RoomTest {
 protected:
  // The list entry of a running public live, as the feeds receive it.
  std::shared_ptr<PXLiveModel> listEntry(const std::string& url) {
    return PXJSONModel::modelWithJSON<PXLiveModel>(os::Dictionary{
        {"id", 501}, {"uid", "20001"}, {"name", "夜猫主播"}, {"head", "h"}, {"cover", "c"}, {"level", 33},
        {"status", 1}, {"type", 1}, {"url", url}});
  }
  // What a list does with a tapped entry.
  void enterFromList(const PXLiveModel& entry) {
    auto a = std::make_shared<PXAnchor>();
    a->head = entry.head;
    a->name = entry.name;
    a->uid = entry.uid;
    a->level = entry.level;
    a->headHD = entry.cover;
    PXLiveManager::instance()->enterLiveWithId_currentController_type_secret_stream_anchor(
        entry.liveId, home(), 1, entry.enterFee > 0 || entry.pwd != 0, entry.StreamUrl().str(), a);
  }
  static devserver::Reply runningRoom(bool status = true, bool followed = false) {
    return devserver::Reply::json(os::Dictionary{
        {"state", true},
        {"status", status},
        {"conversationId", "room-501"},
        {"title", "深夜电台"},
        {"income", 77},
        {"timeLong", 125},
        {"num", 12},
        {"anchor", os::Dictionary{{"uid", "20001"}, {"name", "夜猫主播"}, {"level", 33}, {"focus", followed}}},
        {"liveBanner", os::Dictionary{{"name", "活动"}, {"bannerType", 1}}}});
  }
  // A running public live on nginx-rtmp with a publisher on "s501", which the signed-in
  // viewer enters from its list entry; `entryReply` answers the entry. The viewer has
  // seen the clear-screen tip before (it would cover the video).
  void enterPublishedLive(devserver::Reply entryReply = runningRoom()) {
    rtmp_.emplace();
    ASSERT_TRUE(rtmp_->running()) << rtmp_->errorLog();
    publisher_.emplace(rtmp_->rtmpURL("s501"));
    ASSERT_TRUE(publisher_->start()) << publisher_->error();
    launchSignedIn();
    os::UserDefaults::standard().setBool_forKey(true, "SandBox_ClearTip");
    server().queueReply("live.enterLeave", std::move(entryReply));
    enterFromList(*listEntry(rtmp_->rtmpURL("s501")));
  }

  std::optional<px::test::StreamServer> rtmp_;
  std::optional<px::test::TestStreamPublisher> publisher_;
};

TEST_F(WatchLiveTest, EntersALiveFromTheListWatchesTheStreamAndLeavesWithTheRightCommands) {
  ASSERT_NO_FATAL_FAILURE(enterPublishedLive());
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch) << "the free path pushes the watching screen at once";
  EXPECT_EQ(sent("live.payInfo").size(), 0u);
  EXPECT_EQ(app_->appState->currentWatchController.lock(), watch);
  auto player = watch->playerController;
  ASSERT_TRUE(player);
  EXPECT_EQ(player->url(), rtmp_->rtmpURL("s501"));  // not on the stream host: played as it is
  EXPECT_TRUE(player->liveMode());
  finishTransitions();

  // The entry reply completes the very room the screen and the overlay hold.
  ASSERT_TRUE(waitFor([&] { return watch->liveRoomModel->conversationId.str() == "room-501"; }));
  auto enter = server().lastCall("live.enterLeave");
  EXPECT_EQ(enter->params.dict().get("type").toInt(), 1);
  EXPECT_EQ(enter->params.dict().get("lid").toInt(), 501);
  EXPECT_EQ(enter->params.dict().get("uid").str(), devserver::world::kDemoUid);
  auto room = watch->liveRoomModel;
  EXPECT_EQ(room->url.str(), rtmp_->rtmpURL("s501"));  // the reply had none: kept
  EXPECT_EQ(room->liveId, 501);
  EXPECT_EQ(room->income, 77);
  ASSERT_TRUE(room->liveBanner);
  EXPECT_EQ(room->liveBanner->name.str(), "活动");
  auto overlay = watch->liveInteractionController();
  EXPECT_EQ(overlay->liveRoomModel(), room);
  EXPECT_TRUE(overlay->isLiveInfoPrepared());

  // The stream plays: frames decoded, the burnt-in counter moves on.
  ASSERT_TRUE(waitFor([&] { return player->isPreparedToPlay() && shownFrame(*player) >= 0; }, 10)) << player->error();
  EXPECT_TRUE(watch->startWatchDate);
  EXPECT_GE(overlay->userInteractionPreparedCount(), 1);
  std::int64_t first = shownFrame(*player);
  ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= first + 10; }, 5));

  // The screen shows the video, not the picture behind it: the screen's snapshot is
  // the player view's (which the player's own tests hold to the decoded frame), and
  // that is the burnt-in picture. Sampled in the band the overlay leaves clear
  // (below the banner, above the entry line and the chat list); the one-time
  // clear-screen tip was seen before.
  auto snap = watch->view()->snapshotImage(1);
  auto video = player->view()->snapshotImage(1);
  ASSERT_TRUE(snap && video);
  int same = 0, points = 0;
  // (between the overlay's top strip and its chat list, where it draws nothing)
  for (int y = 170; y < 430; y += 40)
    for (int x = 10; x < 370; x += 40) {
      ++points;
      auto a = snap->pixelAt(x, y), b = video->pixelAt(x, y);
      if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 0.05) ++same;
    }
  EXPECT_EQ(same, points);
  EXPECT_TRUE(px::test::readFrameStamp(player->currentVideoFrame()));

  // 61 s after the stream was prepared the viewer closes the room.
  loop().advance(61);
  overlay->closeButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_TRUE(overlay->isClosed());
  ASSERT_TRUE(waitFor([&] { return sent("live.enterLeave").size() == 2 && sent("user.level").size() == 1; }));
  auto leave = sent("live.enterLeave").back().params.dict();
  EXPECT_EQ(leave.get("type").toInt(), 2);
  EXPECT_EQ(leave.get("lid").toInt(), 501);
  EXPECT_EQ(leave.get("uid").str(), devserver::world::kDemoUid);
  auto level = sent("user.level").back().params.dict();
  EXPECT_EQ(level.get("type").toInt(), 3);
  EXPECT_EQ(level.get("watchValue").toInt(), 1);
  EXPECT_EQ(level.get("uid").str(), devserver::world::kDemoUid);
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
  std::weak_ptr<PXWatchController> gone = watch;
  watch.reset();
  room.reset();
  overlay.reset();
  player.reset();
  settle();
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(app_->appState->currentWatchController.lock());
}

// The free path plays the stream before the entry reply comes: until then the anchor
// bar shows the list entry (no follow state, nobody counted), and from the reply on the
// reply's follow state and count, without waiting for anything else.
TEST_F(WatchLiveTest, AStreamReadyBeforeTheEntryReplyShowsTheReplysFollowStateAndCountOnceItComes) {
  std::promise<void> replyGate;
  std::shared_ptr<void> released(nullptr, [&](void*) { replyGate.set_value(); });
  ASSERT_NO_FATAL_FAILURE(enterPublishedLive(runningRoom(true, true).heldUntil(replyGate.get_future().share())));
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  finishTransitions();
  auto overlay = watch->liveInteractionController();
  ASSERT_TRUE(waitFor([&] { return watch->startWatchDate.has_value(); }, 30)) << watch->playerController->error();
  ASSERT_TRUE(server().waitForCalls(1, 30, "live.enterLeave"));
  auto bar = overlay->cards().anchorInfoView();
  EXPECT_FALSE(bar->focusButton->isHidden());
  EXPECT_EQ(bar->watchCountLabel->text(), "0人");

  released.reset();
  ASSERT_TRUE(waitFor([&] { return watch->liveRoomModel->conversationId.str() == "room-501"; }));
  EXPECT_TRUE(bar->focusButton->isHidden()) << "the reply says the viewer follows the anchor";
  EXPECT_EQ(bar->watchCountLabel->text(), "12人");
  EXPECT_TRUE(bar->anchorInfo() == watch->liveRoomModel->anchor) << "the bar shows the reply's anchor";
  watch->leaveLiveRoom();
  finishTransitions();
}

// The sample world's first live, from its list entry: the entry plays the HTTP-FLV
// address, which the devserver relays from the live published to nginx-rtmp.
TEST_F(WatchLiveTest, PlaysTheSampleWorldsLiveOverHttpFlv) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  px::test::TestStreamPublisher publisher(rtmp.rtmpURL("s1001"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  devserver::world::LiveOptions options;
  options.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live";
  devserver::world::configureLive(server(), options);
  launchSignedIn();

  auto sample = devserver::world::sampleLiveRooms(server().baseURL(), options).front();
  auto entry = PXJSONModel::modelWithJSON<PXLiveModel>(sample.live.listEntry());
  EXPECT_EQ(entry->StreamUrl().str(), server().baseURL() + "/live/s1001.flv");
  enterFromList(*entry);
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  auto player = watch->playerController;
  EXPECT_TRUE(player->liveMode());
  ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= 0; }, 10)) << player->error();
  std::int64_t first = shownFrame(*player);
  ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= first + 10; }, 5));
  // The world's entry reply completed the room.
  ASSERT_TRUE(waitFor([&] { return watch->liveRoomModel->conversationId.str() == "room-1001"; }));
  finishTransitions();
  watch->leaveLiveRoom();
  ASSERT_TRUE(waitFor([&] { return sent("live.enterLeave").size() == 2; }));
  EXPECT_EQ(sent("live.enterLeave").back().params.dict().get("type").toInt(), 2);
  EXPECT_EQ(sent("user.level").size(), 0u) << "under a minute";
  finishTransitions();
}

TEST_F(WatchLiveTest, TheEntryReplySaysTheLiveIsOverAndTheEndPageTakesItsPlace) {
  launchSignedIn();
  server().queueReply("live.enterLeave", runningRoom(false));
  enterFromList(*listEntry("rtmp://127.0.0.1:9/live/none"));
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }));
  auto end = top<PXLiveEndController>();
  EXPECT_FALSE(end->recorded);
  EXPECT_EQ(end->liveRoomModel, watch->liveRoomModel);
  EXPECT_EQ(end->timeLabel->text(), "直播时长: 02:05");
  EXPECT_TRUE(watch->liveInteractionController()->isClosed());
  // Closing the page returns to the root of the stack; nothing was reported.
  finishTransitions();
  end->closeButtonClick();
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
  // A later termination does not report the ended room either.
  if (auto w = app_->watchScreen()) w->leaveLiveRoom();
  settle();
  EXPECT_EQ(sent("live.enterLeave").size(), 1u);
  EXPECT_EQ(sent("user.level").size(), 0u);
}

// The end page's way back is its close button's, by Escape as by the edge swipe: the
// viewer is home, not back in the ended room as if it were still on.
TEST_F(WatchLiveTest, EscapeAndTheEdgeSwipeLeaveTheEndPageAsItsCloseButtonDoes) {
  launchSignedIn();
  for (bool bySwipe : {false, true}) {
    SCOPED_TRACE(bySwipe ? "the edge swipe" : "Escape");
    server().queueReply("live.enterLeave", runningRoom(false));
    enterFromList(*listEntry("rtmp://127.0.0.1:9/live/none"));
    ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }));
    finishTransitions();
    if (bySwipe) {
      app_->window->drag({2, 300}, {300, 300});
    } else {
      EXPECT_TRUE(os::ui::pressEscape(app_->window));
    }
    finishTransitions();
    EXPECT_EQ(top<PXIndexController>(), home());
    EXPECT_EQ(nav()->viewControllers().size(), 1u);
  }
}

// A picture the room's chat opens full size lies over the room, presented by its
// overlay: Escape closes the picture, not the room; and a room that goes (here the
// leave a memory warning makes) takes the picture with it, so no screen is left over
// a room that went.
TEST_F(WatchLiveTest, APictureOverTheRoomGoesFirstByEscapeAndNeverOutlivesTheRoom) {
  ASSERT_NO_FATAL_FAILURE(enterPublishedLive());
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  finishTransitions();
  ASSERT_TRUE(waitFor([&] { return watch->playerController->isPreparedToPlay(); }, 30));
  auto overlay = watch->liveInteractionController();
  // As the half-screen chat shows a picture: a stack whose going back from the picture
  // dismisses it, presented by the room.
  std::weak_ptr<os::ui::View> stackView;
  auto showPicture = [&] {
    auto picture = std::make_shared<os::ui::ViewController>();
    auto stack = os::ui::NavigationController::make<BaseNavigationController>(std::make_shared<os::ui::ViewController>());
    stack->pushViewController_animated(picture, false);
    overlay->roomScreen()->presentViewController_animated_completion(stack, true);
    finishTransitions();
    stackView = stack->view();
    return picture;
  };
  auto picture = showPicture();
  EXPECT_EQ(os::ui::frontScreen(app_->window), picture);
  EXPECT_TRUE(os::ui::pressEscape(app_->window));
  finishTransitions();
  EXPECT_FALSE(overlay->presentedViewController());
  EXPECT_FALSE(overlay->isClosed()) << "Escape left the room under the picture";
  EXPECT_EQ(sent("live.enterLeave").size(), 1u);
  EXPECT_EQ(os::ui::frontScreen(app_->window), watch);

  showPicture();
  watch->leaveLiveRoom();
  watch.reset();
  overlay.reset();
  picture.reset();
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
  EXPECT_EQ(os::ui::frontScreen(app_->window), home());
  auto left = stackView.lock();
  EXPECT_FALSE(left && left->window()) << "the picture stayed over the room that went";
}

// The live ends by the room's message while the viewer watches: the anchor stops while
// the viewer's network is away, so the stalled stream's alert asks; then the end comes
// over the room. The end page has nothing over it, and the screen under it is over:
// a memory warning there reports no leave and leaves the page where it is.
TEST_F(WatchLiveTest, TheRoomsEndMessageTakesTheStallAlertDownAndEndsTheScreen) {
  px::test::LiveBroker broker;
  PXConfig::shared().set("im.brokerPort", std::to_string(broker.port()));
  std::shared_ptr<void> unsetBroker(nullptr, [](void*) { PXConfig::shared().unset("im.brokerPort"); });
  devserver::ImRelayOptions relayOptions;
  relayOptions.port = broker.port();
  devserver::ImRelay relay(relayOptions);
  ASSERT_TRUE(relay.start()) << broker.log();
  ASSERT_NO_FATAL_FAILURE(enterPublishedLive());
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  finishTransitions();
  auto player = watch->playerController;
  ASSERT_TRUE(waitFor([&] { return player->isPreparedToPlay(); }, 30)) << player->error();
  ASSERT_TRUE(waitUntilInRoom(*watch->liveInteractionController())) << broker.log();

  auto& network = os::Reachability::forInternetConnection();
  network.setStatus(os::NetworkStatus::NotReachable);
  std::shared_ptr<void> networkBack(nullptr, [&](void*) { network.setStatus(os::NetworkStatus::ReachableViaWiFi); });
  publisher_->stop();
  ASSERT_TRUE(waitFor([&] {
    loop().runUntilIdle();
    return watch->stallAlert() != nullptr;
  }, 30)) << "load state " << player->loadState() << ", error \"" << player->error() << "\"";
  network.setStatus(os::NetworkStatus::ReachableViaWiFi);
  devserver::world::publishRoomMessage(
      relay, "room-501",
      {{"type", 9}, {"uid", "10000"}, {"roomId", 501},
       {"body", os::json::write(os::Value(os::Dictionary{{"watchCount", 30}, {"timeLong", 600}})).text}});
  ASSERT_TRUE(waitFor([&] { return top<PXLiveEndController>() != nullptr; }, 30)) << broker.log();
  auto end = top<PXLiveEndController>();
  finishTransitions();
  EXPECT_FALSE(watch->stallAlert()) << "the stall alert stayed over the end page";
  EXPECT_FALSE(shownOnWindow<os::ui::AlertView>());

  if (auto w = app_->watchScreen()) w->leaveLiveRoom();
  finishTransitions();
  EXPECT_TRUE(top<PXLiveEndController>() == end) << "the end page was popped";
  settle();
  EXPECT_EQ(sent("live.enterLeave").size(), 1u) << "the ended room was reported left";
  end->closeButtonClick();
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
}

TEST_F(WatchLiveTest, AListedLiveWhoseStreamNeverStartsShowsTheBlurredPictureWhileItLoads) {
  launchSignedIn();
  server().queueReply("live.enterLeave", runningRoom());
  // Nobody publishes at this address: the player never gets a picture.
  enterFromList(*listEntry("rtmp://127.0.0.1:9/live/none"));
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  finishTransitions();
  settle();
  ASSERT_FALSE(watch->startWatchDate);
  // In the band the overlay leaves clear the screen is the loading picture, not the
  // player's black.
  auto snap = watch->view()->snapshotImage(1);
  auto picture = watch->prepareView->snapshotImage(1);
  ASSERT_TRUE(snap && picture);
  auto a = snap->pixelAt(187, 300), b = picture->pixelAt(187, 300);
  EXPECT_LT(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 0.05);
  EXPECT_GT(a.r + a.g + a.b, 0.1);
}

// A live listed as on the air whose stream nobody publishes on the real origin: the
// screen does not wait for good; the stall alert asks. "取消" pulls again 2 s later,
// and a stream that has come by then plays; "确定" leaves the room.
TEST_F(WatchLiveTest, ALiveWhoseStreamNeverComesAsksAndPullsAgainOrLeaves) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  launchSignedIn();
  server().setReply("live.enterLeave", runningRoom());
  enterFromList(*listEntry(rtmp.rtmpURL("s8")));
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  finishTransitions();
  auto player = watch->playerController;
  auto stallAlert = [&] {
    loop().runUntilIdle();
    return watch->stallAlert();
  };
  ASSERT_TRUE(waitFor([&] { return stallAlert() != nullptr; }, 60))
      << "load state " << player->loadState() << ", error \"" << player->error() << "\"";
  EXPECT_EQ(stallAlert()->title(), "提示");
  EXPECT_EQ(stallAlert()->message(), "可能有点小问题，先去看看别的？");
  EXPECT_FALSE(watch->startWatchDate);

  stallAlert()->tapButtonWithTitle("取消");
  px::test::TestStreamPublisher publisher(rtmp.rtmpURL("s8"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  loop().advance(2.0);
  EXPECT_FALSE(watch->timer.lock()) << "pulled again";
  ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= 0; }, 30)) << player->error();
  EXPECT_TRUE(watch->startWatchDate);
  EXPECT_FALSE(stallAlert());
  publisher.stop();

  // The stream gone for good before it came again: a stall while the network is there
  // is waited out by the player, as before; a fresh pull that fails asks, "确定" leaves.
  player->prepareToPlay();
  ASSERT_TRUE(waitFor([&] { return stallAlert() != nullptr; }, 60)) << player->error();
  stallAlert()->tapButtonWithTitle("确定");
  EXPECT_TRUE(watch->liveInteractionController()->isClosed());
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
}

TEST_F(WatchLiveTest, AStallWithoutNetworkAsksAndRepullsWhenTheNetworkIsBack) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  auto publisher = std::make_unique<px::test::TestStreamPublisher>(rtmp.rtmpURL("s7"));
  ASSERT_TRUE(publisher->start()) << publisher->error();
  launchSignedIn();
  server().setReply("live.enterLeave", runningRoom());
  enterFromList(*listEntry(rtmp.rtmpURL("s7")));
  auto watch = top<PXWatchController>();
  ASSERT_TRUE(watch);
  auto player = watch->playerController;
  // Deadlines for the real server are generous: two busy cores take seconds to open
  // a stream under the sanitizers.
  ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= 0; }, 30)) << player->error();
  finishTransitions();

  // The stream stops while the internet is reachable: no alert.
  publisher->stop();
  ASSERT_TRUE(waitFor([&] { return player->loadState() == LoadStateStalled; }, 20))
      << "load state " << player->loadState() << ", error \"" << player->error() << "\"";
  EXPECT_FALSE(watch->stallAlert());
  // The same while unreachable: the alert; "取消" waits and re-pulls every 2 s once
  // the internet is back.
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  watch->loadStateDidChange();
  auto alert = watch->stallAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "提示");
  EXPECT_EQ(alert->message(), "可能有点小问题，先去看看别的？");
  alert->tapButtonWithTitle("取消");
  ASSERT_TRUE(watch->timer.lock());
  px::test::TestStreamOptions again;
  again.firstFrameNumber = 50000;
  publisher = std::make_unique<px::test::TestStreamPublisher>(rtmp.rtmpURL("s7"), again);
  ASSERT_TRUE(publisher->start());
  loop().advance(2.0);
  EXPECT_TRUE(watch->timer.lock()) << "still unreachable: waits";
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  loop().advance(2.0);
  EXPECT_FALSE(watch->timer.lock());
  ASSERT_TRUE(waitFor([&] { return shownFrame(*player) >= 50000; }, 30)) << player->error();
  double prepared = *watch->startWatchDate;
  EXPECT_EQ(prepared, os::Clock::now());  // counted from the last preparation

  // Only a load state of exactly "stalled" asks: with the stalled bit and another one,
  // or playable, nothing comes; "确定" leaves.
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  loop().advance(30);
  for (unsigned state : {unsigned(os::media::LoadStatePlayable), LoadStateStalled | os::media::LoadStatePlayable,
                         LoadStateStalled | os::media::LoadStatePlaythroughOK}) {
    player->setLoadStateForTesting(state);
    loop().runUntilIdle();
    EXPECT_FALSE(watch->stallAlert()) << state;
  }
  publisher->stop();
  ASSERT_TRUE(waitFor([&] { return watch->stallAlert() != nullptr; }, 20))
      << "load state " << player->loadState() << ", error \"" << player->error() << "\"";
  watch->stallAlert()->tapButtonWithTitle("确定");
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  EXPECT_TRUE(watch->liveInteractionController()->isClosed());
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
  settle();
  // Leaving without network: the client sends nothing (it fails at once); the
  // minutes since the last preparation were under one.
  EXPECT_EQ(sent("user.level").size(), 0u);
}

}  // namespace

}  // namespace watch_live_test
