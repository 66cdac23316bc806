// The home screen opens the live a push launch left for it, once.

#include "app/session/BaseUserSession.h"
#include "feeds/PXIndexController.h"
#include "room/public/PXLiveManager.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

using px::test::AppTest;

namespace {
// Calls viewDidAppear() by hand on a controller that has no window and reads the outcome from the
// installed test routes: the pending id sits in appState->liveId, and an opened live is recorded
// in enteredLives.
class IndexControllerTest : public AppTest {
 protected:
  IndexControllerTest() { BaseUserSession::provide<PXLiveManager>(); }
};
}  // namespace

TEST_F(IndexControllerTest, AppearingOpensThePendingLiveOnce) {
  BaseUserSession::newSession();
  auto app = px::test::TestRoutes::install();
  auto index = std::make_shared<PXIndexController>();
  index->viewDidAppear(false);
  EXPECT_TRUE(app->enteredLives.empty());

  app->appState->liveId = 99;
  index->viewDidAppear(false);
  ASSERT_EQ(app->enteredLives.size(), 1u);
  EXPECT_EQ(app->enteredLives[0].liveId, 99);
  EXPECT_EQ(app->enteredLives[0].type, 1);
  EXPECT_EQ(app->enteredLives[0].controller, index);
  EXPECT_EQ(app->appState->liveId, 0);
  // The id went back to 0 above, so this third appearance finds nothing pending and the record
  // stays at one entry.
  index->viewDidAppear(false);
  EXPECT_EQ(app->enteredLives.size(), 1u);
}
