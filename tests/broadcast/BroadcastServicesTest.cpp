// What the app shell uses of the broadcasting area.

#include <set>

#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

using px::test::AppTest;

namespace {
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
  EXPECT_FALSE(app->currentLiveController.lock());
  live->view();
  EXPECT_EQ(app->currentLiveController.lock(), live);
  live.reset();
  EXPECT_FALSE(app->currentLiveController.lock());
}

TEST_F(BroadcastServicesTest, StopAndShareBackActOnlyWhenThereIsSomethingToDo) {
  auto live = std::make_shared<PXLiveController>();
  live->stopLiveStream();  // nothing runs
  live->shareBack();       // nothing waits
  EXPECT_FALSE(live->isLiving());
  live->shareShouldStart = true;
  live->shareBack();
  EXPECT_TRUE(live->isLiving());
  live->stopLiveStream();
  EXPECT_FALSE(live->isLiving());
  ASSERT_TRUE(server().waitForCalls(2, 5, "live.startStop"));
  // The start and the end travel at once; either may arrive first.
  std::multiset<std::int64_t> types;
  for (auto& call : server().calls("live.startStop")) types.insert(call.params.dict().get("type").toInt());
  EXPECT_EQ(types, (std::multiset<std::int64_t>{1, 2}));
  settle();
}
