/*
 * Sends encrypted HTTP calls, asynchronous and synchronous, to a live local server and checks both
 * ends: what the server decoded, and which callback or return value the caller got. The fixture
 * points the API host at that server, and its post() turns the callback style into a plain Outcome
 * by running the main loop until a callback has filled it. Tests queue a reply under a command
 * name, send that command and look the recorded call up by the same name. Configuration,
 * reachability and device overrides are shared state, so they are set before a test and put back
 * after it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/net/PXJSONUtils.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "devserver/SampleWorld.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Device.h"
#include "os/system/Keychain.h"
#include "os/system/Reachability.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace px_http_request_test {

using devserver::Reply;

namespace {

// The callbacks in post() fill this by position, so the order of the fields matters. {true, true,
// d, nullptr, onMain} is a success and {true, false, {}, e, onMain} a failure; a default Outcome
// with done false means that no callback came.
struct Outcome {
  bool done = false;
  bool success = false;
  os::Bytes data;
  os::ErrorRef error;
  bool onMain = false;
};

class PXHttpRequestTest : public ::testing::Test {
 protected:
  // server_ is a member and so already exists here, which is why its host and port can be handed
  // to the configuration.
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", server_->hostPort());
    // The version field is expected to carry this as the integer 210.
    PXConfig::shared().set("app.shortVersion", "2.1.0");
    // Fixed so that the deviceModel field does not depend on the machine that runs the test; this
    // value has to arrive as "Simulator".
    os::Device::setMachineForTesting("x86_64");
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();  // signed out until a test signs in
  }
  // Runs after a failed assertion too, so a test that switches the route off needs no clean-up of
  // its own.
  void TearDown() override {
    os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
    os::Device::clearOverridesForTesting();
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset("app.shortVersion");
  }
  std::string url(const std::string& cmd) { return "http://" + PXAPIHost() + "/call.do?cmd=" + cmd; }
  // ASSERT_TRUE returns from this helper only: without a user manager the test is marked as failed
  // but carries on signed out. The uid goes in as a number and is expected in the common fields as
  // the text "10001", while gender stays a number.
  void signIn() {
    auto u = PXUserInfoManager::instance();
    ASSERT_TRUE(u);
    u->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(os::Dictionary{{"uid", 10001}, {"gender", 1}}, os::Dictionary{},
                                                                   os::Dictionary{}, devserver::world::kDemoLoginKey, "13800000000",
                                                                   os::Array{});
  }
  // Posts and runs the main loop until one callback arrived.
  Outcome post(const std::string& cmd, const os::Value& params) {
    // Shared with both callbacks, so one that comes after the ten-second wait has given up still
    // writes to live memory and not to a finished stack frame.
    auto out = std::make_shared<Outcome>();
    PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
        url(cmd), params,
        [out](const os::Bytes& d) { *out = {true, true, d, nullptr, os::RunLoop::isMainThread()}; },
        [out](const os::ErrorRef& e) { *out = {true, false, {}, e, os::RunLoop::isMainThread()}; });
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    // After a time-out the caller gets an Outcome with done still false.
    EXPECT_TRUE(loop_.runUntil([out] { return out->done; }, 10));
    return *out;
  }
  // Members are destroyed in reverse order: the server goes first, while the main loop and the
  // sandbox still exist.
  px::test::ScopedSandbox box_;
  px::test::MainLoop loop_;
  px::test::LiveDevServer server_;
};

}  // namespace

TEST_F(PXHttpRequestTest, EveryCommonFieldAndParameterArrivesDecoded) {
  signIn();
  Outcome o = post("user.loginCheck", os::Dictionary{{"uid", "10001"}, {"loginKey", devserver::world::kDemoLoginKey}});
  ASSERT_TRUE(o.success);
  EXPECT_TRUE(o.onMain);
  os::Value reply = PXJSONUtils::JsonDataToObject(o.data);
  EXPECT_TRUE(reply.dict().get("state").toBool());

  // Success above only shows that a reply came. From here on the request is checked as the server
  // decoded it.
  auto call = server_->lastCall("user.loginCheck");
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->decodeError.empty()) << call->decodeError;
  EXPECT_EQ(call->method, "POST");
  EXPECT_EQ(call->headers.at("ios"), "ios");
  EXPECT_EQ(call->headers.at("content-type"), "application/octet-stream");
  const os::Dictionary& c = call->common;
  // The nine are the fields checked below, so a field added to or dropped from the client's common
  // set fails here.
  EXPECT_EQ(c.size(), 9u);
  EXPECT_EQ(c.get("uid").str(), "10001");
  EXPECT_EQ(c.get("loginKey").str(), devserver::world::kDemoLoginKey);
  // The fallback "?" makes a missing keychain entry fail the comparison instead of reading an
  // empty optional.
  EXPECT_EQ(c.get("imei").str(), os::Keychain::shared().password("AppName", "Identfier").value_or("?"));
  EXPECT_EQ(c.get("imei").str().size(), 32u);
  // The kind is checked apart from the number, so a gender sent as the text "1" fails whatever
  // toInt() makes of text.
  EXPECT_EQ(c.get("gender").kind(), os::Value::Kind::Int);
  EXPECT_EQ(c.get("gender").toInt(), 1);
  EXPECT_EQ(c.get("osType").toInt(), 1);
  EXPECT_EQ(c.get("version").toInt(), 210);
  EXPECT_EQ(c.get("mobileVersion").str(), os::Device::systemVersion());
  EXPECT_EQ(c.get("channel").str(), "App Store4");
  EXPECT_EQ(c.get("deviceModel").str(), "Simulator");
  EXPECT_EQ(call->params.dict().get("loginKey").str(), devserver::world::kDemoLoginKey);
  // Both texts are pretty-printed JSON.
  EXPECT_NE(call->commonText.find('\n'), std::string::npos);
}

// A nil value stands for no parameters and makes the request a GET; the dictionary in the
// signed-in test goes out as a POST.
TEST_F(PXHttpRequestTest, SignedOutSendsEmptyIdentityAndNoParametersAsGet) {
  Outcome o = post("msg.appNum", os::Value());
  EXPECT_TRUE(o.success);  // the world answers state false: still a reply
  auto call = server_->lastCall("msg.appNum");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "GET");
  // Tells a uid that was sent as empty text from one that was left out.
  EXPECT_TRUE(call->common.get("uid").isString());
  EXPECT_EQ(call->common.get("uid").str(), "");
  EXPECT_EQ(call->common.get("loginKey").str(), "");
  EXPECT_EQ(call->common.get("gender").toInt(), 0);
}

TEST_F(PXHttpRequestTest, WithoutARouteTheFailureComesAtOnceAndNothingIsSent) {
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  os::ErrorRef err;
  bool called = false;
  // The success callback is null, and the failure callback may capture locals by reference because
  // it has to run before this call returns.
  PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
      url("a.b"), os::Dictionary{}, nullptr, [&](const os::ErrorRef& e) { called = true; err = e; });
  ASSERT_TRUE(called);  // before the call returned, on this thread
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, "无网络连接,请检查网络");
  EXPECT_EQ(err->code, 0);
  os::ErrorRef syncErr;
  // The synchronous call has no callback, so it reports the same failure by an empty result and
  // the out-parameter.
  EXPECT_FALSE(PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(url("a.b"), "POST", {}, 20, &syncErr));
  ASSERT_TRUE(syncErr);
  EXPECT_EQ(syncErr->domain, "无网络连接,请检查网络");
  // Covers both calls above: neither reached the server.
  EXPECT_TRUE(server_->requests().empty());
}

struct BadReply {
  const char* name;
  Reply reply;
  // When this is false the body is not looked at, so parses has no effect for that case.
  bool success;       // which callback runs
  bool parses;        // the body reads as JSON
};

class PXHttpRequestBadInput : public PXHttpRequestTest, public ::testing::WithParamInterface<BadReply> {};

// The body decides, not the status: a 500 with HTML reaches the success callback, and a 200
// without a body the failure callback. Reading the JSON is left to the caller, so malformed text
// also counts as a success and only shows when it is parsed.
TEST_P(PXHttpRequestBadInput, ReportsTheErrorTextOrAParseFailureAndNeverCrashes) {
  const auto& c = GetParam();
  server_->queueReply("bad.input", c.reply);
  Outcome o = post("bad.input", os::Dictionary{{"k", "v"}});
  ASSERT_TRUE(o.done);
  EXPECT_TRUE(o.onMain);
  EXPECT_EQ(o.success, c.success);
  if (c.success) {
    EXPECT_EQ(!PXJSONUtils::JsonDataToObject(o.data).isNil(), c.parses);
  } else {
    ASSERT_TRUE(o.error);  // every failure has a text to show
    EXPECT_EQ(o.error->domain, "哎呦，貌似网络不给力");
  }
}

// malformed200 and truncated differ in where they break. The first is a complete transfer of
// incomplete JSON and succeeds; the second is a transfer that ends early and fails.
INSTANTIATE_TEST_SUITE_P(
    Replies, PXHttpRequestBadInput,
    ::testing::Values(BadReply{"html500", Reply::html(500, "<html><body>Internal error</body></html>"), true, false},
                      BadReply{"empty404", Reply::empty(404), false, false},
                      BadReply{"empty200", Reply::empty(200), false, false},
                      BadReply{"malformed200", Reply::text("{\"state\":true,\"msg\":"), true, false},
                      BadReply{"truncated", Reply::truncated(R"({"state":true,"msg":"a long enough reply"})", 12), false, false},
                      BadReply{"dropped", Reply::dropped(), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PXHttpRequestTest, ACallWithoutCallbacksIsStillSent) {
  PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(url("logs.shareInfo"), os::Dictionary{{"a", 1}},
                                                                                         nullptr, nullptr);
  EXPECT_TRUE(server_->waitForCalls(1, 30, "logs.shareInfo"));
  // The server having the call does not mean that the client has finished with it. Running the
  // rest here makes the completion meet the null callbacks inside this test.
  loop_.drainQueues();
  loop_.runUntilIdle();
}

TEST_F(PXHttpRequestTest, SynchronousCallReturnsTheReplyAndHonoursItsTimeOut) {
  server_->queueReply("sync.ok", Reply::json(os::Dictionary{{"state", true}}));
  os::ErrorRef err;
  auto data = PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
      url("sync.ok"), "POST", os::Dictionary{{"x", 1}}, 20, &err);
  ASSERT_TRUE(data);
  EXPECT_TRUE(PXJSONUtils::JsonDataToObject(*data).dict().get("state").toBool());
  EXPECT_EQ(server_->lastCall("sync.ok")->params.dict().get("x").toInt(), 1);

  // The reply would come long after the one-second limit: a call that ignored its
  // limit would return the reply instead of nothing.
  server_->queueReply("sync.slow", Reply::json(os::Dictionary{{"state", true}}).withDelay(60));
  // err is still null from the first call, so the check below that it is unset speaks for both
  // calls.
  auto none = PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
      url("sync.slow"), "POST", os::Dictionary{}, 1, &err);
  EXPECT_FALSE(none);
  EXPECT_FALSE(err);  // a transfer failure leaves the out-parameter alone
}

TEST_F(PXHttpRequestTest, RequestsFromManyThreadsAllAnswerOnMain) {
  constexpr int kCount = 12;
  // Plain variables without a lock, which holds only as long as the callbacks run on the main
  // thread, the same one that reads them here.
  int answered = 0;
  bool allOnMain = true;
  std::vector<std::thread> threads;
  for (int i = 0; i < kCount; ++i)
    threads.emplace_back([&, i] {
      PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
          url("multi.x"), os::Dictionary{{"i", i}},
          [&](const os::Bytes&) {
            allOnMain = allOnMain && os::RunLoop::isMainThread();
            ++answered;
          },
          [&](const os::ErrorRef&) { ++answered; });
    });
  // The main loop does not run during the joins, so a send that waited for the main thread would
  // hang here.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(loop_.runUntil([&] { return answered == kCount; }, 10));
  EXPECT_TRUE(allOnMain);
  // Failures raise answered too, so the server's own count is what shows that all twelve requests
  // arrived.
  EXPECT_EQ(server_->calls("multi.x").size(), static_cast<std::size_t>(kCount));
}

TEST(PXHttpRequestParts, ChannelAndActivityCount) {
  EXPECT_EQ(PXChannelManager::channelName(), "App Store4");
  EXPECT_EQ(PXHttpRequest::instance(), PXHttpRequest::instance());
  EXPECT_EQ(PXHttpRequest::instance()->concurrentRequestsLimit, 8);
  // The count is global. The test raises it by hand and ends at zero, so later tests find the
  // indicator off.
  PXNetworkActivityCount = 1;
  PXRefreshNetworkActivityIndicator();
  EXPECT_TRUE(PXNetworkActivityIndicatorVisible());
  PXNetworkActivityCount = 0;
  PXRefreshNetworkActivityIndicator();
  EXPECT_FALSE(PXNetworkActivityIndicatorVisible());
}

}  // namespace px_http_request_test
