// The replay player with a recording served over HTTP by the devserver: it plays to
// its end and the recorded live-end page takes over, and a replay is never a room.
// Then the player's controls, its card, follow, report and share.

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/share/PXShareManager.h"
#include "app/share/PXShareSheet.h"
#include "os/media/MediaPlayer.h"
#include "os/system/Reachability.h"
#include "os/ui/AlertView.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "room/PXPlayerController.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXUserReveal.h"
#include "tests/shell/RoomFixture.h"
#include "tests/support/media/TestStream.h"

namespace replay_player_test {

namespace {

using devserver::Reply;
using os::media::PlaybackState;

class ReplayPlayerTest : public px::test::RoomTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new px::test::TempDir();
    ASSERT_TRUE(px::test::writeTestStreamFile(dir_->path() + "/replay.mp4", 2.0));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The recording on the devserver; its address.
  // With `heldUntilLoadingSeen` the first request for it is answered only once the
  // test has seen the loading message: a quick machine could otherwise open the
  // recording, and take the message away, within the same turn that shows the page.
  std::string serveRecording(bool heldUntilLoadingSeen = false) {
    std::ifstream in(dir_->path() + "/replay.mp4", std::ios::binary);
    std::string data(std::istreambuf_iterator<char>(in), {});
    if (heldUntilLoadingSeen) {
      Reply first = Reply::text(data, 200, "video/mp4").heldUntil(loadingSeen_.get_future().share());
      first.headers.emplace_back("Accept-Ranges", "bytes");
      server().queuePathReply("/replay/r81.mp4", std::move(first));
    }
    server().addStaticFile("/replay/r81.mp4", std::move(data), "video/mp4");
    return server().baseURL() + "/replay/r81.mp4";
  }
  void releaseRecording() {
    if (!released_) loadingSeen_.set_value();
    released_ = true;
  }
  static Reply replayRoom(const std::string& url, const std::string& anchorUid = "20003", bool hasPwd = false) {
    return Reply::json(os::Dictionary{
        {"state", true}, {"status", false}, {"url", url}, {"num", 12}, {"timeLong", 2}, {"income", 9},
        {"type", hasPwd ? 2 : 1}, {"hasPwd", false}, {"pwd", hasPwd ? "2468" : ""},
        {"anchor", os::Dictionary{{"uid", anchorUid}, {"name", "回放主播"}, {"level", 12}, {"focus", false}}}});
  }
  // Opens a replay through the entry and lets the push finish.
  std::shared_ptr<PXPlayerController> openReplay(const Reply& reply) {
    server().queueReply("live.payInfo", reply);
    PXLiveManager::instance()->enterLiveWithId_currentController_type(81, home(), 2);
    // The loading message is looked for as the page appears: on a quick machine the
    // recording opens, and the message goes, while the page's transition finishes.
    if (!waitFor([&] {
          auto p = top<PXPlayerController>();
          if (p) loadingShownOnOpen = os::ui::ProgressHUD::HUDForView(p->prepare) != nullptr;
          return p != nullptr;
        })) {
      releaseRecording();
      return nullptr;
    }
    releaseRecording();
    finishTransitions();
    return top<PXPlayerController>();
  }
  bool loadingShownOnOpen = false;
  std::promise<void> loadingSeen_;
  bool released_ = false;
  static px::test::TempDir* dir_;
};
px::test::TempDir* ReplayPlayerTest::dir_ = nullptr;

TEST_F(ReplayPlayerTest, PlaysTheRecordingToItsEndAndShowsTheRecordedEndPage) {
  launchSignedIn();
  auto player = openReplay(replayRoom(serveRecording(true)));
  ASSERT_TRUE(player);
  auto media = player->playerController;
  EXPECT_FALSE(media->liveMode());
  EXPECT_EQ(media->url(), server().baseURL() + "/replay/r81.mp4");
  EXPECT_TRUE(loadingShownOnOpen);
  EXPECT_EQ(player->anchorInfoView->watchCountLabel->text(), "12人");
  EXPECT_EQ(player->idLabel->text(), "Kelva直播ID: 20003");

  ASSERT_TRUE(waitFor([&] { return media->playbackState() == PlaybackState::Playing; }, 10)) << media->error();
  EXPECT_TRUE(player->playButton->isSelected());
  EXPECT_NEAR(player->playerSlider->maximumValue(), media->duration(), 1e-9);
  EXPECT_EQ(player->timeLabel->text(), "00:00/00:02");
  ASSERT_TRUE(waitFor([&] { return media->currentPlaybackTime() > 0.5; }, 5));
  loop().advance(1.0);  // a refresh tick
  EXPECT_GT(player->playerSlider->value(), 0.4);

  // While the slider is dragged the tick leaves it alone.
  player->didSliderTouchDown();
  player->playerSlider->setValue(0.1);
  loop().advance(1.0);
  EXPECT_DOUBLE_EQ(player->playerSlider->value(), 0.1);
  player->didSliderTouchUpInside();

  ASSERT_TRUE(waitFor([&] { return media->playbackState() == PlaybackState::Stopped; }, 8));
  EXPECT_FALSE(player->endPage().lock());
  loop().advance(1.0);  // the tick that sees the end
  auto end = top<PXLiveEndController>();
  ASSERT_TRUE(end);
  EXPECT_EQ(player->endPage().lock(), end);
  EXPECT_TRUE(end->recorded);
  EXPECT_EQ(end->endTitleLabel->text(), "回放结束");
  EXPECT_EQ(end->liveRoomModel, player->liveRoomModel);
  EXPECT_EQ(end->timeLabel->text(), "直播时长: 00:02");
  EXPECT_EQ(end->otherLabel->attributedText()->string(), "观看: 12人");

  // A replay is not a room.
  settle();
  EXPECT_EQ(sent("live.enterLeave").size(), 0u);
  EXPECT_EQ(sent("user.level").size(), 0u);

  // Leaving the page returns to the screen before the player and closes the player.
  std::weak_ptr<PXPlayerController> weakPlayer = player;
  player.reset();
  media.reset();
  end->closeButtonClick();
  end.reset();
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
  settle();
  EXPECT_TRUE(weakPlayer.expired());
}

// A stall without network asks; "取消" waits, and the first refresh tick with the
// network back prepares the recording again; "确定" leaves the player.
TEST_F(ReplayPlayerTest, AStallWithoutNetworkAsksAndRetriesOnceTheNetworkIsBack) {
  launchSignedIn();
  auto player = openReplay(replayRoom(serveRecording()));
  ASSERT_TRUE(player);
  auto media = player->playerController;
  ASSERT_TRUE(waitFor([&] { return media->playbackState() == PlaybackState::Playing; }, 10)) << media->error();
  auto& reachability = os::Reachability::forInternetConnection();
  auto stallAlert = [&] {
    loop().runUntilIdle();
    return player->stallAlert();
  };

  media->setLoadStateForTesting(os::media::LoadStateStalled);
  EXPECT_FALSE(stallAlert()) << "the network is there: the player waits on its own";
  media->setLoadStateForTesting(os::media::LoadStatePlayable);
  reachability.setStatus(os::NetworkStatus::NotReachable);
  media->setLoadStateForTesting(os::media::LoadStateStalled);
  auto alert = stallAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "提示");
  EXPECT_EQ(alert->message(), "可能有点小问题，先去看看别的？");
  alert->tapButtonWithTitle("取消");
  EXPECT_TRUE(player->shouldReconnect);
  loop().advance(1.0);  // a tick without network: still waiting
  EXPECT_TRUE(player->shouldReconnect);
  reachability.setStatus(os::NetworkStatus::ReachableViaWiFi);
  loop().advance(1.0);  // the tick that finds it back prepares again
  EXPECT_FALSE(player->shouldReconnect);
  ASSERT_TRUE(waitFor([&] { return media->playbackState() == PlaybackState::Playing; }, 10)) << media->error();

  reachability.setStatus(os::NetworkStatus::NotReachable);
  media->setLoadStateForTesting(os::media::LoadStatePlayable);
  media->setLoadStateForTesting(os::media::LoadStateStalled);
  ASSERT_TRUE(stallAlert());
  stallAlert()->tapButtonWithTitle("确定");
  reachability.setStatus(os::NetworkStatus::ReachableViaWiFi);
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
}

// A replay whose recording is not there (the server answers 404) says so instead of
// waiting for good: the waiting message goes and the stall alert asks; "取消" tries
// again on the next tick, and once the recording is there it plays; "确定" leaves.
TEST_F(ReplayPlayerTest, ARecordingThatIsNotThereAsksAndTriesAgainOrLeaves) {
  launchSignedIn();
  const std::string missing = server().baseURL() + "/replay/r81.mp4";
  auto player = openReplay(replayRoom(missing));
  ASSERT_TRUE(player);
  auto media = player->playerController;
  auto stallAlert = [&] {
    loop().runUntilIdle();
    return player->stallAlert();
  };
  ASSERT_TRUE(waitFor([&] { return stallAlert() != nullptr; }, 60)) << media->error();
  EXPECT_EQ(stallAlert()->message(), "可能有点小问题，先去看看别的？");
  loop().advance(0.5);  // the message fades
  EXPECT_EQ(os::ui::ProgressHUD::HUDForView(player->prepare), nullptr) << "no more \"别急哈,很快进去\"";
  EXPECT_EQ(media->playbackState(), PlaybackState::Paused);

  stallAlert()->tapButtonWithTitle("取消");
  serveRecording();
  loop().advance(1.0);
  ASSERT_TRUE(waitFor([&] { return media->playbackState() == PlaybackState::Playing; }, 30)) << media->error();
  EXPECT_FALSE(stallAlert());

  // Another replay, still missing: "确定" leaves it.
  finishTransitions();
  player->closeClick();
  finishTransitions();
  auto again = openReplay(replayRoom(server().baseURL() + "/replay/none.mp4"));
  ASSERT_TRUE(again);
  ASSERT_TRUE(waitFor([&] {
    loop().runUntilIdle();
    return again->stallAlert() != nullptr;
  }, 60)) << again->playerController->error();
  again->stallAlert()->tapButtonWithTitle("确定");
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
}

TEST(ReplayPlayerTime, MinutesAndSecondsUnderAnHourAndHoursFromThere) {
  struct {
    double current, total;
    const char* text;
  } cases[] = {
      {0, 0, "00:00/00:00"},
      {61, 59 * 60, "01:01/59:00"},
      {59.9, 3599.7, "00:59/59:59"},
      {61, 61 * 60, "00:01:01/01:01:00"},
      {3725, 7200, "01:02:05/02:00:00"},
  };
  for (auto& c : cases) EXPECT_EQ(PXPlayerController::timeText(std::trunc(c.current), std::trunc(c.total)), c.text);
}

TEST_F(ReplayPlayerTest, TheCardFollowReportAndShareOfAReplay) {
  launchSignedIn();
  auto player = openReplay(replayRoom("http://127.0.0.1:9/replay/none.mp4"));
  ASSERT_TRUE(player);

  // The anchor's avatar opens the card ("user.infoFree" type 3 for the anchor).
  server().queueReply("user.infoFree", Reply::json(os::Dictionary{
                                           {"state", true}, {"relation", false},
                                           {"user", os::Dictionary{{"uid", 20003}, {"name", "回放主播"}}}}));
  player->anchorInfoView->tapAt({10, 10});
  ASSERT_TRUE(waitFor([&] { return player->userReveal()->userRevealModel() != nullptr; }));
  auto info = server().lastCall("user.infoFree")->params.dict();
  EXPECT_EQ(info.get("type").toInt(), 3);
  EXPECT_EQ(info.get("tid").str(), "20003");
  EXPECT_EQ(info.get("anchorId").str(), "20003");
  EXPECT_FALSE(player->userReveal()->isDismissed());

  // Follow from the card carries the live id (the card only shows the anchor).
  server().queueReply("mobile.relationsHandle", Reply::json(os::Dictionary{{"state", true}}));
  player->addFocus();
  ASSERT_TRUE(waitFor([&] { return player->userReveal()->userRevealModel()->relation; }));
  auto follow = server().lastCall("mobile.relationsHandle")->params.dict();
  EXPECT_EQ(follow.get("type").toInt(), 1);
  EXPECT_EQ(follow.get("tid").str(), "20003");
  EXPECT_EQ(follow.get("lid").toInt(), 81);
  server().queueReply("mobile.relationsHandle", Reply::json(os::Dictionary{{"state", false}, {"msg", "操作太快"}}));
  player->addFocus();
  EXPECT_TRUE(waitFor([&] { return toasted("操作太快"); }));
  EXPECT_TRUE(player->userReveal()->userRevealModel()->relation) << "a refusal changes nothing";

  // Report: the thanks first, then "report.add" with the reason.
  player->report();
  auto sheet = shownOnWindow<os::ui::ActionSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), "请选择举报类型");
  sheet->tapButtonWithTitle("垃圾广告");
  EXPECT_TRUE(toasted(PXPlayerController::kReportThanks));
  ASSERT_TRUE(server().waitForCalls(1, 30, "report.add"));
  auto report = server().lastCall("report.add")->params.dict();
  EXPECT_EQ(report.get("content").str(), "垃圾广告");
  EXPECT_EQ(report.get("tid").str(), "20003");
  EXPECT_EQ(report.get("type").toInt(), 1);

  // Someone else's replay: only the tip above the share targets; copying the link.
  player->share();
  auto share = shownOnWindow<PXShareSheet>();
  ASSERT_TRUE(share);
  ASSERT_TRUE(share->accessoryView());
  EXPECT_EQ(share->accessoryView()->frame().size.height, 30);
  share->callback(PXShareManager::kCopyLink);
  ASSERT_TRUE(os::Pasteboard::generalPasteboard().string());
  EXPECT_EQ(os::Pasteboard::generalPasteboard().string()->rfind("邀请你来玩Kelva直播", 0), 0u);
  EXPECT_TRUE(toasted("复制成功"));
  // QQ after an earlier QZone share goes to QQ.
  auto manager = PXShareManager::defaultCloudManger();
  manager->isQQZone = true;
  share->callback(PXShareManager::kQQ);
  EXPECT_FALSE(manager->isQQZone);
  settle();
  EXPECT_EQ(sent("live.enterLeave").size(), 0u);
}

TEST_F(ReplayPlayerTest, TheAnchorsOwnPrivateReplayOffersItsPassword) {
  launchSignedIn();
  auto player = openReplay(replayRoom("http://127.0.0.1:9/replay/none.mp4", devserver::world::kDemoUid, true));
  ASSERT_TRUE(player);
  player->liveRoomModel->hasPwd = true;
  EXPECT_TRUE(player->liveRoomModel->anchor->focus) << "one follows oneself";
  EXPECT_TRUE(player->anchorInfoView->focusButton->isHidden());
  player->share();
  auto share = shownOnWindow<PXShareSheet>();
  ASSERT_TRUE(share);
  EXPECT_EQ(share->accessoryView()->frame().size.height, 60);
  player->copyPassword();
  EXPECT_EQ(os::Pasteboard::generalPasteboard().string(), "2468");
}

}  // namespace

}  // namespace replay_player_test
