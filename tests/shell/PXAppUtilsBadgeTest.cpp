/*
 * Drives the icon badge update and the register-step log against a local dev server, and checks
 * what reaches the application icon, the push installation and the server. The unread total comes
 * from a message database that the test fills through sqlite. Icon and installation change during
 * the call itself, while the reports arrive later, so tests wait for the named command before
 * reading its parameters. Configuration, application, push client and user session are shared by
 * the whole process, so the fixture sets them up before each test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "shell/PXAppDelegate.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "devserver/DevServer.h"
#include "messaging/public/DatabaseManager.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"
#include "os/services/PushClient.h"
#include "os/services/PushInstallation.h"
#include "os/system/Application.h"

namespace {

class BadgeAndLogTest : public px::test::DevServerTest {
 protected:
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", server().hostPort());
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    // The badge reads the unread total through the shell's routes.
    os::Application::shared().setDelegate(std::make_shared<PXAppDelegate>());
  }
  void TearDown() override {
    // The installation is reset while the application id is still set. It can be null here: the
    // register-step test never sets an id.
    if (auto installation = os::services::PushInstallation::currentInstallation()) installation->resetForTesting();
    os::services::PushClient::setApplicationId_clientKey("", "");
    os::Application::shared().setApplicationIconBadgeNumber(0);
    os::Application::shared().setDelegate(nullptr);
    currentUserSession()->newUserSession();
    PXConfig::shared().unset("net.apiHost");
  }

  // Both members exist before SetUp and outlast TearDown. They are destroyed in reverse order, the
  // loop before the sandbox.
  px::test::ScopedSandbox sandbox;
  px::test::MainLoop loop;
};

TEST_F(BadgeAndLogTest, BadgeReportsTheUnreadTotalOfTheMessageDatabase) {
  PXUserInfoManager::instance()->userInfo->uid = 1001;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DatabaseManager::dataBaseFilePathForUid("1001").c_str(), &db), SQLITE_OK);
  // The rows 2 and 5 add up to 7, the number expected on the icon, in the installation and in the
  // report.
  ASSERT_EQ(sqlite3_exec(db,
                         "create table 'UserListTable' (\"unreadCount\" numeric DEFAULT (0));"
                         "insert into 'UserListTable' values (2), (5)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  os::services::PushClient::setApplicationId_clientKey("app-id", "client-key");
  auto installation = os::services::PushInstallation::currentInstallation();
  installation->resetForTesting();

  PXAppUtils::updateIconBadgeUnreadCount(999);  // the argument is not used
  EXPECT_EQ(os::Application::shared().applicationIconBadgeNumber(), 7);
  EXPECT_EQ(installation->badge(), 7);
  // Icon and installation badge were checked before the loop ran, so both are set synchronously;
  // the save is counted once the loop is idle.
  loop.runUntilIdle();
  EXPECT_EQ(installation->saveCount(), 1);
  ASSERT_TRUE(server().waitForCalls(1, 30, "msg.appNum"));
  auto call = server().lastCall("msg.appNum");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->decodeError, "");
  EXPECT_EQ(call->params.dict().get("uid").str(), "1001");
  EXPECT_EQ(call->params.dict().get("count").toInt(), 7);
  EXPECT_EQ(call->common.get("uid").description(), "1001");
}

TEST_F(BadgeAndLogTest, AFailingPushClientOrARefusedReportChangesNothing) {
  server().setReply("msg.appNum", devserver::Reply::empty(500));
  PXUserInfoManager::instance()->userInfo->uid = 1001;
  os::services::PushClient::setApplicationId_clientKey("app-id", "client-key");
  auto installation = os::services::PushInstallation::currentInstallation();
  installation->resetForTesting();
  installation->setFailing(true);
  // Starting from 3 makes the result visible: an icon already at 0 would pass even if the update
  // did nothing.
  os::Application::shared().setApplicationIconBadgeNumber(3);
  PXAppUtils::updateIconBadgeUnreadCount(0);
  installation->resetForTesting();
  EXPECT_EQ(os::Application::shared().applicationIconBadgeNumber(), 0);
  ASSERT_TRUE(server().waitForCalls(1, 30, "msg.appNum"));
  EXPECT_EQ(server().lastCall("msg.appNum")->params.dict().get("count").toInt(), 0);
  ASSERT_TRUE(loop.drainQueues());
  loop.runUntilIdle();
}

TEST_F(BadgeAndLogTest, RegisterStepIsSentAsANumber) {
  for (int step : {1, 4, 10}) PXAppUtils::registerLogWithStep(step);
  ASSERT_TRUE(server().waitForCalls(3, 30, "logs.cmdRegisterStep"));
  std::vector<std::int64_t> steps;
  for (const auto& c : server().calls("logs.cmdRegisterStep")) {
    ASSERT_TRUE(c.params.dict().get("step").isNumber()) << c.paramsText;
    steps.push_back(c.params.dict().get("step").toInt());
  }
  // The three reports are sent without waiting in between and may arrive in any order, so the
  // steps are sorted before comparing.
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<std::int64_t>{1, 4, 10}));
}

}  // namespace
