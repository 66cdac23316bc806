// What an API host that misbehaves (or was taken over) cannot make the client do:
// send the login key and the encrypted parameters to another host through a
// redirect, or hold a reply (plain or compressed) past the reply limit.

#include <gtest/gtest.h>

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/RequestCipher.h"
#include "os/core/Json.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Application.h"
#include "os/system/Device.h"
#include "os/system/Keychain.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/ScriptedHttpServer.h"

using px::test::ScriptedHttpServer;

namespace {

struct Outcome {
  bool done = false;
  bool success = false;
  std::string body;
  os::ErrorRef error;
};

class APIServerSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", "127.0.0.1:" + std::to_string(home_.port()));
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    PXUserInfoManager::instance()->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", 10001}}, os::Dictionary{}, os::Dictionary{}, "the-login-key", "13800000000", os::Array{});
  }
  void TearDown() override {
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset("net.maxReplyBytes");
  }
  std::string url(const std::string& cmd) { return "http://" + PXAPIHost() + "/call.do?cmd=" + cmd; }
  Outcome post(const std::string& cmd) {
    auto out = std::make_shared<Outcome>();
    PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
        url(cmd), os::Dictionary{{"secret", "parameter"}},
        [out](const os::Bytes& d) { *out = {true, true, std::string(d.begin(), d.end()), nullptr}; },
        [out](const os::ErrorRef& e) { *out = {true, false, "", e}; });
    EXPECT_TRUE(loop_.runUntil([out] { return out->done; }, 10));
    return *out;
  }
  px::test::ScopedSandbox box_;
  px::test::MainLoop loop_;
  ScriptedHttpServer home_;
};

}  // namespace

TEST_F(APIServerSafetyTest, RedirectsLeadNowhereButHome) {
  struct Case {
    const char* name;
    int status;
    bool toStranger;
    bool success;
  } cases[] = {
      {"307 to another host", 307, true, false},
      {"302 to another host", 302, true, false},
      {"308 to another host", 308, true, false},
      {"307 at home", 307, false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer stranger;
    std::string target = c.toStranger ? stranger.url("/call.do") : home_.url("/moved");
    home_.on("/call.do", [&](const auto&, auto& res) {
      res.status = c.status;
      res.set_header("Location", target);
    });
    auto answer = [](const auto&, auto& res) { res.set_content(R"({"state":true})", "application/json"); };
    home_.on("/moved", answer);
    stranger.on("/call.do", answer);

    Outcome o = post("user.loginCheck");
    ASSERT_TRUE(o.done);
    EXPECT_EQ(o.success, c.success);
    // Neither headKey nor the body ever reached the stranger.
    EXPECT_TRUE(stranger.requests().empty());
    if (c.success) {
      EXPECT_EQ(o.body, R"({"state":true})");
      auto moved = home_.requests("/moved");
      ASSERT_FALSE(moved.empty());
      EXPECT_TRUE(moved.back().hasHeader("headKey"));
      EXPECT_FALSE(moved.back().body.empty());
    } else {
      // The unfollowed redirect has no body: the client's failure text.
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->domain, kPXBadNetworkErrorText);
    }
  }
}

TEST_F(APIServerSafetyTest, RepliesPastTheLimitFailWithTheClientsText) {
  EXPECT_EQ(PXConfig::shared().get("net.maxReplyBytes"), "8388608");  // 8 MB unless set
  PXConfig::shared().set("net.maxReplyBytes", "65536");
  static const std::string bomb = px::test::gzipOfZeros(32u << 20);
  home_.on("/call.do", [](const auto& req, auto& res) {
    std::string cmd = req.get_param_value("cmd");
    if (cmd == "big") res.set_content("[\"" + std::string(200000, 'x') + "\"]", "application/json");
    if (cmd == "fits") res.set_content("[\"" + std::string(60000, 'x') + "\"]", "application/json");
    if (cmd == "bomb") {
      res.set_content(bomb, "application/json");
      res.set_header("Content-Encoding", "gzip");
    }
  });
  struct Case {
    const char* cmd;
    bool success;
  } cases[] = {{"big", false}, {"bomb", false}, {"fits", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    Outcome o = post(c.cmd);
    ASSERT_TRUE(o.done);
    EXPECT_EQ(o.success, c.success);
    if (!c.success) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->domain, kPXBadNetworkErrorText);
      EXPECT_EQ(o.error->code, 0);
    }
  }
  // The waiting call gets nothing either.
  EXPECT_FALSE(PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(url("big"), "POST",
                                                                                                               os::Dictionary{}, 20, nullptr));
  EXPECT_TRUE(PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(url("fits"), "POST",
                                                                                                              os::Dictionary{}, 20, nullptr));
}

// The device's system version in every request is the version the launch tests.
TEST_F(APIServerSafetyTest, MobileVersionIsThePlatformVersion) {
  os::Application::shared().resetForTesting();
  EXPECT_EQ(PXCommonRequestFields().get("mobileVersion").str(), os::Application::shared().platformVersion());
  os::Application::shared().setPlatformVersion("9.3");
  EXPECT_EQ(PXCommonRequestFields().get("mobileVersion").str(), "9.3");
  os::Application::shared().resetForTesting();
}

// The common header is kept between requests only while nothing it is made of has
// changed: a new login key or system version shows in the very next header, and a
// caller's change to the fields it was given is not kept for the next caller.
TEST_F(APIServerSafetyTest, TheCommonHeaderFollowsTheUserAndTheDevice) {
  devserver::RequestCipher cipher(PXConfig::shared().get("net.requestKey"), PXConfig::shared().get("net.requestIV"));
  auto common = [&](const os::Dictionary& headers) {
    auto plain = cipher.decrypt(headers.get("headKey").str());
    return plain ? os::json::parse(*plain).value.dict() : os::Dictionary();
  };
  os::Application::shared().resetForTesting();
  os::Dictionary first = PXHttpRequest::commandHeaders();
  EXPECT_EQ(common(first).get("loginKey").str(), "the-login-key");
  first.set("headKey", "changed by the caller");
  EXPECT_EQ(common(PXHttpRequest::commandHeaders()).get("loginKey").str(), "the-login-key");

  PXUserInfoManager::instance()->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
      os::Dictionary{{"uid", 10002}}, os::Dictionary{}, os::Dictionary{}, "another-login-key", "13800000001", os::Array{});
  os::Dictionary afterLogin = common(PXHttpRequest::commandHeaders());
  EXPECT_EQ(afterLogin.get("loginKey").str(), "another-login-key");
  EXPECT_EQ(afterLogin.get("uid").str(), "10002");

  os::Application::shared().setPlatformVersion("9.3");
  EXPECT_EQ(common(PXHttpRequest::commandHeaders()).get("mobileVersion").str(), "9.3");
  os::Application::shared().resetForTesting();

  // The device model and the version follow their sources in the very next header.
  os::Device::setMachineForTesting("iPhone7,2");
  PXConfig::shared().set("app.shortVersion", "3.0.1");
  os::Dictionary changed = common(PXHttpRequest::commandHeaders());
  EXPECT_EQ(changed.get("deviceModel").str(), "iPhone 6 (A1549/A1586)");
  EXPECT_EQ(changed.get("version").toInt(), 301);
  os::Device::clearOverridesForTesting();
  PXConfig::shared().unset("app.shortVersion");

  // So does the cipher: a new key setting encrypts the next header (and body) with it.
  PXConfig::shared().set("net.requestKey", "OtherKey");
  devserver::RequestCipher other("OtherKey", PXConfig::shared().get("net.requestIV"));
  auto withOther = other.decrypt(PXHttpRequest::commandHeaders().get("headKey").str());
  auto body = PXHttpRequest::commandBody(os::Dictionary{{"a", 1}});
  PXConfig::shared().unset("net.requestKey");
  ASSERT_TRUE(withOther);
  EXPECT_EQ(os::json::parse(*withOther).value.dict().get("loginKey").str(), "another-login-key");
  ASSERT_TRUE(body);
  auto bodyText = other.decrypt(std::string(body->begin(), body->end()));
  ASSERT_TRUE(bodyText);
  EXPECT_EQ(os::json::parse(*bodyText).value.dict().get("a").toInt(), 1);
  EXPECT_EQ(common(PXHttpRequest::commandHeaders()).get("loginKey").str(), "another-login-key");

  // The device identifier follows the keychain item, the advertising identifier and
  // the sandbox the keychain is kept in.
  auto imei = [&] { return common(PXHttpRequest::commandHeaders()).get("imei").str(); };
  std::string made = imei();
  EXPECT_EQ(made, os::Keychain::shared().password("AppName", "Identfier").value_or("?"));
  os::Keychain::shared().setPassword("0123456789ABCDEF0123456789ABCDEF", "AppName", "Identfier");
  EXPECT_EQ(imei(), "0123456789ABCDEF0123456789ABCDEF");
  os::Device::setAdvertisingIdentifierForTesting("AD-ID");
  EXPECT_EQ(imei(), "AD-ID");
  os::Device::clearOverridesForTesting();
  EXPECT_EQ(imei(), "0123456789ABCDEF0123456789ABCDEF");
  {
    px::test::ScopedSandbox another;
    std::string there = imei();
    EXPECT_EQ(there.size(), 32u);
    EXPECT_NE(there, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(there, os::Keychain::shared().password("AppName", "Identfier").value_or("?"));
  }
  EXPECT_EQ(imei(), "0123456789ABCDEF0123456789ABCDEF");
}
