/*
 * Checks two services held by the user session, and how a room record is filled from a dictionary.
 * The fixture registers both services before it opens a session, and the tests then fetch them
 * through instance(). Replacing the user session drops its hold on them, which the lifetime check
 * and the teardown rely on.
 */
#include <gtest/gtest.h>

#include "app/session/BaseUserSession.h"
#include "os/system/Reachability.h"
#include "room/PXLiveManager.h"
#include "room/PXLiveRoomModel.h"
#include "room/PXRGBTool.h"

namespace {

class RoomServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseUserSession::provide<PXLiveManager>();
    BaseUserSession::provide<PXRGBTool>();
    BaseUserSession::newSession();
  }
  void TearDown() override {
    // The session goes first, so its resolver is released before the status is put back. The
    // reachability object is shared between tests, and a status left behind would reach the next
    // one.
    currentUserSession()->newUserSession();
    os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  }
};

TEST_F(RoomServicesTest, EnterLiveKeepsTheLiveTheTypeAndTheScreenWeakly) {
  auto live = PXLiveManager::instance();
  ASSERT_TRUE(live);
  auto screen = std::make_shared<os::ui::ViewController>();
  live->enterLiveWithId_currentController_type(4242, screen, 1);
  EXPECT_EQ(live->liveId(), 4242);
  EXPECT_EQ(live->type(), 1);
  EXPECT_EQ(live->currentController(), screen);
  // The test held the only strong reference, so a null controller here proves that the manager
  // does not keep a closed screen alive.
  screen.reset();
  EXPECT_FALSE(live->currentController());
}

TEST_F(RoomServicesTest, PlayAddressResolverFollowsReachability) {
  auto& net = os::Reachability::forInternetConnection();
  auto tool = PXRGBTool::instance();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->networkStatus(), net.currentReachabilityStatus());
  net.setStatus(os::NetworkStatus::ReachableViaWWAN);
  EXPECT_EQ(tool->networkStatus(), os::NetworkStatus::ReachableViaWWAN);
  // A resolver that has gone away is no longer told (nothing touches freed memory).
  std::weak_ptr<PXRGBTool> old = tool;
  currentUserSession()->newUserSession();
  // The local pointer also owns the resolver, so it expires only once both the session and this
  // reference have let go.
  tool.reset();
  EXPECT_TRUE(old.expired());
  net.setStatus(os::NetworkStatus::NotReachable);
  EXPECT_EQ(PXRGBTool::instance()->networkStatus(), os::NetworkStatus::NotReachable);
}

TEST_F(RoomServicesTest, RoomRecordFieldsFromADictionary) {
  auto room = KRModel::modelWithDictionary<PXLiveRoomModel>(os::Dictionary{{"type", 2}, {"liveId", 77}});
  EXPECT_EQ(room->type, 2);
  EXPECT_EQ(room->liveId, 77);
  // The dictionary has no anchor entry, so the pointer stays null.
  EXPECT_FALSE(room->anchor);
}

}  // namespace
