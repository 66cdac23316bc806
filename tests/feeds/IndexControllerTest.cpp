// The home screen opens the live a push launch left for it, once.

#include "app/shell/ShellFixture.h"
#include "feeds/PXIndexController.h"
#include "room/entry/PXLiveManager.h"

using px::test::ShellTest;

namespace {
class IndexControllerTest : public ShellTest {};
}  // namespace

TEST_F(IndexControllerTest, AppearingOpensThePendingLiveOnce) {
  BaseUserSession::newSession();
  auto app = std::make_shared<PXAppDelegate>();
  os::Application::shared().setDelegate(app);
  auto index = std::make_shared<PXIndexController>();
  index->viewDidAppear(false);
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 0);

  app->liveId = 99;
  index->viewDidAppear(false);
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 99);
  EXPECT_EQ(PXLiveManager::instance()->type(), 1);
  EXPECT_EQ(PXLiveManager::instance()->currentController(), index);
  EXPECT_EQ(app->liveId, 0);
}

TEST_F(IndexControllerTest, ShouldRefreshRefreshesTheFeed) {
  auto index = std::make_shared<PXIndexController>();
  index->shouldRefresh();
  index->performSelector("shouldRefresh");
  EXPECT_EQ(index->refreshCount(), 2);
}
