/*
 * Exercises the process-wide user session: how it is created, how its managers are reached, how it
 * is reset, and how messages travel through its message centre. The fixture obtains the shared
 * session before each test and renews its members afterwards, so state set by one test does not
 * carry into the next. Message tests register a recording receiver, send, drain the main loop's
 * queues and only then read what arrived. The last test follows the messaging manager from
 * connecting to a forced logout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "app/session/BaseMsgCenter.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/list/PXMessageController.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/PXMessage.h"
#include "room/public/PXLiveManager.h"
#include "app/net/PXRGBTool.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"
#include "os/system/UserDefaults.h"

namespace base_user_session_test {

namespace {

// A receiver that records what it was told, from whatever thread.
class Recorder : public os::Object, public MsgDispatcherDelegate {
 public:
  void didReceivedMessage_msgDispatcher_userParam(const os::Value& type, MsgDispatcher*,
                                                  const os::Value& param) override {
    // Callbacks may come from another thread than the one reading, so both sides take the same
    // mutex around the list.
    std::lock_guard lock(m);
    got.push_back({type, param});
  }
  // Returns a copy made under the lock, so a test can index the result while later deliveries
  // still append to the original.
  std::vector<std::pair<os::Value, os::Value>> received() {
    std::lock_guard lock(m);
    return got;
  }

 private:
  std::mutex m;
  std::vector<std::pair<os::Value, os::Value>> got;
};

class SessionTest : public ::testing::Test {
 protected:
  // newSession() leaves an existing session in place, so this works both for the first test in the
  // process and for later ones.
  void SetUp() override {
    BaseUserSession::newSession();
    session = currentUserSession();
    ASSERT_TRUE(session);
  }
  // The session lives as long as the process: leave it with fresh members.
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, hence the null check.
    if (session) session->newUserSession();
  }

  // Members are destroyed in reverse order: the session reference goes first, then the loop, and
  // the sandbox last.
  px::test::ScopedSandbox sandbox;
  px::test::MainLoop loop;
  std::shared_ptr<BaseUserSession> session;
};

TEST_F(SessionTest, NewSessionTwiceKeepsTheFirstSessionAndItsMembers) {
  auto db = session->dbMgr();
  auto user = session->userInfoMgr();
  BaseUserSession::newSession();
  EXPECT_EQ(currentUserSession(), session);
  EXPECT_EQ(session->dbMgr(), db);
  EXPECT_EQ(session->userInfoMgr(), user);
}

TEST_F(SessionTest, ManagersAreMadeOnFirstReadAndReachedThroughTheirClasses) {
  EXPECT_EQ(DatabaseManager::instance(), session->dbMgr());
  EXPECT_EQ(PXXMPPManager::instance(), session->xmppMgr());
  EXPECT_EQ(PXLiveManager::instance(), session->liveMgr());
  EXPECT_EQ(PXUserInfoManager::instance(), session->userInfoMgr());
  EXPECT_EQ(PXRGBTool::instance(), session->rgbTool());
  EXPECT_EQ(PXXMPPManager::instance(), PXXMPPManager::instance());
}

TEST_F(SessionTest, NewUserSessionForgetsTheUserAndRenewsTheMessageCentre) {
  auto user = PXUserInfoManager::instance();
  user->userInfo->uid = 1001;
  user->loginKey = "k";
  user->setUserLogined(true);
  auto db = session->dbMgr();
  auto xmpp = session->xmppMgr();
  auto live = session->liveMgr();
  auto rgb = session->rgbTool();
  auto centre = session->msgCenter();

  // The old members are read before this call, because afterwards the same accessors return the
  // replacements.
  session->newUserSession();

  auto fresh = PXUserInfoManager::instance();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, user);
  // A user with no uid reads as empty text, not "0", although the field set above is a number.
  EXPECT_EQ(fresh->uid(), "");
  EXPECT_EQ(fresh->loginKey, "");
  EXPECT_FALSE(fresh->userLogined());
  EXPECT_NE(session->dbMgr(), db);
  EXPECT_NE(session->xmppMgr(), xmpp);
  EXPECT_NE(session->liveMgr(), live);
  EXPECT_NE(session->rgbTool(), rgb);
  ASSERT_TRUE(session->msgCenter());
  EXPECT_NE(session->msgCenter(), centre);
}

// A user who stays signed in never opens the login screen: the message centre must
// work all the same, or chat messages from the messaging client are lost.
TEST_F(SessionTest, ChatMessagesReachReceiversWithoutALoginScreen) {
  auto centre = session->msgCenter();
  ASSERT_TRUE(centre);
  auto rec = std::make_shared<Recorder>();
  centre->addReceiver_type(rec, os::Value(PXXMPPManager::kMsgTypeChatMessage));

  auto message = std::make_shared<PXMessage>();
  message->uid = "1002";
  message->body = "hi";
  // Wraps the very message being sent, so the check at the end can compare it with what the
  // receiver was handed.
  os::Value msg(message);
  PXXMPPManager::instance()->dispatchMessage(message);
  // Delivery goes through queues, so reading the recorder before draining them could find it
  // empty.
  ASSERT_TRUE(loop.drainQueues());

  auto got = rec->received();
  // Asserted, not expected: the lines below index the first entry, which must exist.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first.str(), "kMsgTypeChatMessage");
  EXPECT_TRUE(got[0].second.isSame(msg));
}

TEST_F(SessionTest, MessageCentreFansOutToChildTypes) {
  auto centre = session->msgCenter();
  auto parent = std::make_shared<Recorder>();
  auto child = std::make_shared<Recorder>();
  centre->addReceiver_type(parent, os::Value("a"));
  centre->addReceiver_type(child, os::Value("a.child"));
  // The tree maps a type to an array of its child types. Sending 7 to "a" gives the parent one
  // message, and the child one message with the same 7 but labelled "a.child", its own type.
  centre->msgRecvTree.set("a", os::Array{"a.child"});

  centre->sendMessage_message("a", 7);
  ASSERT_TRUE(loop.drainQueues());

  ASSERT_EQ(parent->received().size(), 1u);
  ASSERT_EQ(child->received().size(), 1u);
  EXPECT_EQ(child->received()[0].first.str(), "a.child");
  EXPECT_EQ(child->received()[0].second.toInt(), 7);
}

TEST_F(SessionTest, XmppManagerQueuesAndForcedLogout) {
  auto xmpp = PXXMPPManager::instance();
  EXPECT_EQ(xmpp->messageQueue()->label(), "MessageQuene");
  EXPECT_EQ(xmpp->liveMessageQueue()->label(), "LiveMessageQuene");
  EXPECT_TRUE(xmpp->enterAnimateRoomIDArr().empty());

  auto user = PXUserInfoManager::instance();
  user->userInfo->uid = 1001;
  user->setUserLogined(true);
  xmpp->connectServer();
  // The client id is the signed-in uid as text: 1001 becomes "1001". The user is therefore filled
  // in before connecting.
  EXPECT_EQ(xmpp->clientId(), "1001");

  auto screen = std::make_shared<PXMessageController>();
  xmpp->setMessageManager(screen);
  std::weak_ptr<os::Object> weak = screen;
  // Drops the test's own strong reference, so the screen survives only if the manager owns it.
  screen.reset();
  EXPECT_FALSE(weak.expired());  // held strongly

  xmpp->logoutIMWithAPP();
  EXPECT_FALSE(user->userLogined());
  // The logout is checked twice: on the live user object above, and in the stored defaults after a
  // relaunch, so a flag cleared only in memory would not pass.
  sandbox.relaunch();
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey));
}

}  // namespace

}  // namespace base_user_session_test
