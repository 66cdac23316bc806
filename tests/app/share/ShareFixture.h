#pragma once
// A signed-out (or signed-in) user on a fresh sandbox, the devserver as the API
// host, the main loop on the manual clock, and the vendor clients' stand-ins empty;
// the share manager set up again for each test.

#include <gtest/gtest.h>

#include <string>

#include "app/net/PXJSONUtils.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/ShareUI.h"
#include "app/utils/PXConfig.h"
#include "os/services/QQClient.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/WeChatClient.h"
#include "os/services/WeiboClient.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace share_test {

class ShareFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", server_->hostPort());
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    os::services::VendorURLHandlers::resetForTesting();
    os::services::WeChatClient::resetForTesting();
    os::services::WeChatClient::registerApp(PXShareKeys::weiXinLoginAppId());
    os::services::QQApiInterface::resetForTesting();
    os::services::TencentOAuth::resetForTesting();
    os::services::WeiboSDK::resetForTesting();
    os::services::WBHttpRequest::resetForTesting();
    share_ui::clearShownAlerts();
    manager_ = PXShareManager::defaultCloudManger();
    manager_->setDelegate({});
    manager_->currentShareContent.reset();
    manager_->isQQZone = false;
    manager_->isSinaLogin = false;
    manager_->authorizeBlock = nullptr;
    manager_->initShareHandle();
  }
  void TearDown() override { PXConfig::shared().unset("net.apiHost"); }

  void signIn(std::int64_t uid) {
    auto u = PXUserInfoManager::instance();
    ASSERT_TRUE(u);
    u->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", uid}, {"city", "杭州"}, {"name", "小鱼"}}, os::Dictionary{}, os::Dictionary{},
        "key-" + std::to_string(uid), "13800000000", os::Array{});
  }

  // Waits (running the main loop) until the devserver logged `count` calls of the
  // command.
  bool waitForCalls(const std::string& command, std::size_t count) {
    return loop_.runUntil([&] { return server_->calls(command).size() >= count; }, 30);
  }
  // The share log calls' parameters.
  std::vector<os::Dictionary> shareLogs() {
    std::vector<os::Dictionary> out;
    for (const auto& c : server_->calls("logs.shareInfo")) out.push_back(c.params.dict());
    return out;
  }

  px::test::ScopedSandbox box_;
  px::test::MainLoop loop_;
  px::test::LiveDevServer server_;
  std::shared_ptr<PXShareManager> manager_;
};

}  // namespace share_test
