// Two app instances, two users, one real broker: this test process is user 1001; a
// second process (this same test binary, running MessagingPeer.Run) is user 1002
// with a sandbox of its own. They exchange private messages through the relay.
#include "tests/messaging/MessagingFixture.h"
#include "tests/support/os/PeerProcess.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "os/services/PushClient.h"
#include "os/services/PushInstallation.h"
#include "os/system/Application.h"
#include "os/system/Sandbox.h"

namespace {

using namespace px::test;

const char* env(const char* name) { return std::getenv(name); }

std::shared_ptr<PXMessage> textMessage(const std::string& from, const std::string& to, const std::string& body) {
  auto m = std::make_shared<PXMessage>();
  m->uid = from;
  m->tid = to;
  m->type = 1;
  m->body = body;
  m->relation = 1;
  m->time = "2023-11-14 22:13:20";
  m->mobileId = "M" + from + body.substr(body.size() - 1);
  return m;
}

// The second instance: answers every message from 1001 and reports its counts. It
// exists as a test only in the process TwoAppsTest starts (see the registration below).
void runPeer() {
  os::Sandbox::setDataRoot(env("PX_PEER_HOME"));
  MainLoop loop;
  PXConfig::shared().set("net.apiHost", env("PX_PEER_API"));
  PXConfig::shared().set("im.brokerPort", env("PX_PEER_BROKER"));
  os::services::PushClient::setApplicationId_clientKey("app", "key");
  BaseUserSession::provide<DatabaseManager>();
  BaseUserSession::provide<PXXMPPManager>();
  auto routes = TestRoutes::install();
  routes->unread = [] { return DatabaseManager::instance()->queryUnreadMessageCount(); };
  BaseUserSession::newSession();
  currentUserSession()->newUserSession();
  auto user = PXUserInfoManager::instance();
  user->userInfo->uid = 1002;
  user->loginKey = "demo-login-key-1002";
  user->setUserLogined(true);
  auto list = std::make_shared<RecordingList>();
  auto xmpp = PXXMPPManager::instance();
  xmpp->connectServer();
  xmpp->setMessageManager(list);

  const std::size_t expected = std::atoi(env("PX_PEER_COUNT"));
  ASSERT_TRUE(loop.runUntil([&] { return list->messages.size() >= expected; }, 30));
  os::im::ConversationRef conversation;
  xmpp->imClient()->createConversationWithName_clientIds_callback(
      "", {"1002", "1001"}, [&](const os::im::ConversationRef& c, const os::ErrorRef&) { conversation = c; });
  ASSERT_TRUE(loop.runUntil([&] { return conversation != nullptr; }));
  std::size_t sent = 0;
  for (const auto& m : list->messages) {
    auto reply = textMessage("1002", "1001", "re: " + m->body.str());
    DatabaseManager::instance()->insertMessage(*reply);  // the chat stores its own first
    xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(reply, conversation, [&] { ++sent; }, [] {});
  }
  ASSERT_TRUE(loop.runUntil([&] { return sent == expected; }, 30));
  std::printf("UNREAD %lld\nBADGE %lld\n", static_cast<long long>(DatabaseManager::instance()->queryUnreadMessageCount()),
              static_cast<long long>(os::Application::shared().applicationIconBadgeNumber()));
  std::fflush(stdout);
  xmpp->disConnectServer();
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 10);
}

class MessagingPeer : public ::testing::Test {
 public:
  void TestBody() override { runPeer(); }
};

// Registered only when this process is the peer, so a normal run lists no such test.
const bool kPeerRegistered = env("PX_MESSAGING_PEER") &&
                             (::testing::RegisterTest("MessagingPeer", "Run", nullptr, nullptr, __FILE__, __LINE__,
                                                      []() -> ::testing::Test* { return new MessagingPeer; }),
                              true);

class TwoAppsTest : public MessagingTest {};

TEST_F(TwoAppsTest, TwoUsersExchangePrivateMessagesEachInItsOwnDatabase) {
  auto xmpp = connect();
  xmpp->setMessageManager(list);
  worldFollows("1002", "1001");

  // The second instance, started as a process of its own.
  TempDir peerHome;
  std::string output = peerHome.path() + "/out.txt";
  pid_t pid = startPeerProcess("MessagingPeer.Run",
                               {"PX_MESSAGING_PEER=1", "PX_PEER_HOME=" + peerHome.path(),
                                "PX_PEER_API=" + server->hostPort(), "PX_PEER_BROKER=" + std::to_string(broker.port()),
                                "PX_PEER_COUNT=3"},
                               output);
  ASSERT_GT(pid, 0);

  // 1001 writes first; the relay holds the messages until 1002 has connected once.
  os::im::ConversationRef conversation;
  xmpp->imClient()->createConversationWithName_clientIds_callback(
      "", {"1001", "1002"}, [&](const os::im::ConversationRef& c, const os::ErrorRef&) { conversation = c; });
  loop.runUntil([&] { return conversation != nullptr; });
  int sent = 0;
  for (int i = 1; i <= 3; ++i) {
    auto m = textMessage("1001", "1002", "hello " + std::to_string(i));
    DatabaseManager::instance()->insertMessage(*m);
    xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(m, conversation, [&] { ++sent; }, [] {});
  }
  loop.runUntil([&] { return sent == 3; }, 10);
  EXPECT_EQ(sent, 3);

  ASSERT_TRUE(loop.runUntil([&] { return list->messages.size() >= 3; }, 60)) << broker.log();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // This instance: its three messages and the three answers, three unread.
  auto db = DatabaseManager::instance();
  auto history = db->queryMesssageByUid_Limit_offset("1002", 20, 0);
  ASSERT_EQ(history.size(), 6u);
  EXPECT_EQ(db->queryUnreadMessageCount(), 3);
  EXPECT_EQ(os::Application::shared().applicationIconBadgeNumber(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->messages[i]->body.str(), "re: hello " + std::to_string(i + 1));

  // The other instance: what it said about itself, and its own file.
  std::string said = readPeerOutput(output);
  EXPECT_NE(said.find("UNREAD 3\nBADGE 3"), std::string::npos) << said;
  sqlite3* peerDb = nullptr;
  ASSERT_EQ(sqlite3_open((peerHome.path() + "/Documents/1002.sqlite").c_str(), &peerDb), SQLITE_OK);
  auto count = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(peerDb, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  };
  EXPECT_EQ(count("select count(*) from message_table where uid = '1001' and tid = '1002'"), 3);
  EXPECT_EQ(count("select count(*) from message_table where uid = '1002'"), 3);
  EXPECT_EQ(count("select unreadCount from UserListTable where uid = '1001'"), 3);
  EXPECT_EQ(count("select relation from UserListTable where uid = '1001'"), 1);
  sqlite3_close(peerDb);
  EXPECT_FALSE(std::ifstream(os::Sandbox::documentsDirectory() + "/1002.sqlite").good());
}

}  // namespace
