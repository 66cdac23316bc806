// What the app shell uses of the broadcasting area.

#include <set>

#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

using px::test::AppTest;

namespace {
// These tests check that device readiness follows the audio session error, that a live controller
// is the app state's current one only between its view() call and its destruction, and that
// stopping and sharing back send live.startStop only when the controller's flags call for it. The
// session error is static, so the destructor clears it or the next test would start with an
// unprepared device.
class BroadcastServicesTest : public AppTest {
 protected:
  ~BroadcastServicesTest() override { MediaLiveManager::setAudioSessionDeactivationError(std::nullopt); }
};
}  // namespace

TEST_F(BroadcastServicesTest, DevicePreparedFollowsTheAudioSession) {
  EXPECT_TRUE(MediaLiveManager::devicePrepared());
  MediaLiveManager::setAudioSessionDeactivationError("in use");
  EXPECT_FALSE(MediaLiveManager::devicePrepared());
}

TEST_F(BroadcastServicesTest, BroadcastingScreenIsTheCurrentOneWhileItLives) {
  auto app = px::test::TestRoutes::install();
  auto live = std::make_shared<PXLiveController>();
  EXPECT_FALSE(app->appState->currentLiveController.lock());
  // Constructing the controller does not register it; view() does.
  live->view();
  EXPECT_EQ(app->appState->currentLiveController.lock(), live);
  // This is the only owning reference, so the app state's weak one expires with it.
  live.reset();
  EXPECT_FALSE(app->appState->currentLiveController.lock());
}

TEST_F(BroadcastServicesTest, StopAndShareBackActOnlyWhenThereIsSomethingToDo) {
  auto live = std::make_shared<PXLiveController>();
  live->view();
  live->stopLiveStream();  // nothing runs
  live->shareBack();       // nothing waits
  settle();
  EXPECT_TRUE(server().calls("live.startStop").empty());
  live->liveInfo->type = 1;  // the start press was made and a share went out
  live->shareShouldStart = true;
  live->shareBack();
  // The flag is consumed before the request is waited for.
  EXPECT_FALSE(live->shareShouldStart);
  ASSERT_TRUE(server().waitForCalls(1, 30, "live.startStop"));
  settle();
  live->Living = true;  // publishing
  live->stopLiveStream();
  ASSERT_TRUE(server().waitForCalls(2, 30, "live.startStop"));
  std::vector<std::int64_t> types;
  for (auto& call : server().calls("live.startStop")) types.push_back(call.params.dict().get("type").toInt());
  // Type 1 comes from shareBack, type 2 from stopLiveStream.
  EXPECT_EQ(types, (std::vector<std::int64_t>{1, 2}));
  settle();
}
