// The typed API call: a parsed reply, or the error, on the main thread, and
// nothing at all once the owner is gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/net/APIServer.h"
#include "app/net/Api.h"
#include "app/session/BaseUserSession.h"
#include "app/utils/PXConfig.h"
#include "os/net/URLSession.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Reachability.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace api_test {

using devserver::Reply;

namespace {

struct Seen {
  int calls = 0;
  bool onMain = false;
  api::Reply reply;
};

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", server_->hostPort());
    BaseUserSession::newSession();
  }
  void TearDown() override {
    os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
    PXConfig::shared().unset("net.apiHost");
  }
  // A callback that records what it got.
  static auto record(const std::shared_ptr<Seen>& seen) {
    return [seen](const api::Reply& r) {
      ++seen->calls;
      seen->onMain = os::RunLoop::isMainThread();
      seen->reply = r;
    };
  }
  px::test::ScopedSandbox box_;
  px::test::MainLoop loop_;
  px::test::LiveDevServer server_;
};

// An owner of a request, as a screen is.
struct Screen {
  int replies = 0;
};

}  // namespace

struct ReplyCase {
  const char* name;
  Reply served;
  bool arrived;
  bool state;
  std::string msg;
  std::int64_t result;
  std::string error;  // the error's text when no reply arrived
};

class ApiReplies : public ApiTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ApiReplies, AreReadOnceOnTheMainThread) {
  const auto& c = GetParam();
  server_->queueReply("live.enterLeave", c.served);
  auto seen = std::make_shared<Seen>();
  api::post("live.enterLeave", os::Dictionary{{"lid", 7}}, record(seen));
  EXPECT_EQ(seen->calls, 0);  // never during the call when there is a route
  ASSERT_TRUE(loop_.runUntil([&] { return seen->calls > 0; }, 10));
  loop_.drainQueues();
  EXPECT_EQ(seen->calls, 1);
  EXPECT_TRUE(seen->onMain);
  const api::Reply& r = seen->reply;
  EXPECT_EQ(r.arrived, c.arrived);
  EXPECT_EQ(r.failed(), !c.arrived);
  EXPECT_EQ(r.state, c.state);
  EXPECT_EQ(r.ok(), c.arrived && c.state);
  EXPECT_EQ(r.msg, c.msg);
  EXPECT_EQ(r.result.toInt(), c.result);
  if (c.arrived) {
    EXPECT_FALSE(r.error);
  } else {
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, c.error);
    EXPECT_EQ(r.error->code, 0);
  }
  // The command went to the API host with its parameters.
  auto call = server_->lastCall("live.enterLeave");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->params.dict().get("lid").toInt(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ApiReplies,
    ::testing::Values(
        ReplyCase{"success", Reply::json(os::Dictionary{{"state", true}, {"result", 1}, {"lid", 7}}), true, true, "", 1, ""},
        ReplyCase{"refusedWithMsg", Reply::json(os::Dictionary{{"state", false}, {"msg", "钻石不足"}, {"result", 600}}), true,
                  false, "钻石不足", 600, ""},
        ReplyCase{"numericMsg", Reply::json(os::Dictionary{{"state", 0}, {"msg", 42}}), true, false, "42", 0, ""},
        ReplyCase{"notJson", Reply::html(500, "<html>oops</html>"), true, false, "", 0, ""},
        ReplyCase{"emptyReply", Reply::empty(404), false, false, "", 0, "哎呦，貌似网络不给力"},
        ReplyCase{"connectionDropped", Reply::dropped(), false, false, "", 0, "哎呦，貌似网络不给力"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiTest, AReplyForAnOwnerThatIsGoneIsDropped) {
  server_->setReply("live.enterLeave", Reply::json(os::Dictionary{{"state", true}}).withDelay(0.2));
  auto kept = std::make_shared<Screen>();
  auto gone = std::make_shared<Screen>();
  std::weak_ptr<Screen> watchGone = gone;
  auto count = [](const std::shared_ptr<Screen>& self, const api::Reply&) { ++self->replies; };
  api::post("live.enterLeave", os::Dictionary{}, kept, count);
  api::post("live.enterLeave", os::Dictionary{}, std::weak_ptr<Screen>(gone), count);
  gone.reset();
  EXPECT_TRUE(watchGone.expired());  // the call holds no strong reference to its owner
  ASSERT_TRUE(server_->waitForCalls(2, 30, "live.enterLeave"));
  ASSERT_TRUE(loop_.runUntil([&] { return kept->replies == 1; }, 10));
  loop_.drainQueues();
  loop_.runUntilIdle();
  EXPECT_EQ(kept->replies, 1);
}

TEST_F(ApiTest, WithoutARouteTheErrorComesAtOnceAndOnTheMainThreadFromAnyThread) {
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  auto seen = std::make_shared<Seen>();
  api::post("live.enterLeave", os::Dictionary{}, record(seen));
  ASSERT_EQ(seen->calls, 1);  // during the call, as the client reports it
  ASSERT_TRUE(seen->reply.error);
  EXPECT_EQ(seen->reply.error->domain, kPXNoNetworkErrorText);

  auto fromThread = std::make_shared<Seen>();
  std::thread t([&] { api::post("live.enterLeave", os::Dictionary{}, record(fromThread)); });
  t.join();
  EXPECT_EQ(fromThread->calls, 0);  // handed to the main thread
  loop_.runUntilIdle();
  EXPECT_EQ(fromThread->calls, 1);
  EXPECT_TRUE(fromThread->onMain);
  EXPECT_TRUE(server_->calls().empty());
}

// A large reply is read before the main thread sees it, and a small one that ends
// after it does not overtake it while it is read.
TEST_F(ApiTest, RepliesAreReadOffTheMainThreadAndArriveInTheOrderTheirTransfersEnd) {
  auto readOnMain = std::make_shared<std::atomic<int>>(0);
  auto readOff = std::make_shared<std::atomic<int>>(0);
  api::setReplyReadObserverForTesting([readOnMain, readOff] { ++*(os::RunLoop::isMainThread() ? readOnMain : readOff); });
  std::string big = R"({"state":true,"result":[)";
  std::size_t rows = 0;
  while (big.size() < 4 * 1024 * 1024) {
    if (rows++) big += ",";
    big += R"({"uid":")" + std::to_string(rows) + R"(","name":"主播名字","head":"http://127.0.0.1/h.jpg","level":12})";
  }
  big += "]}";
  std::promise<void> bigGate, smallGate;
  server_->queueReply("live.payInfo", Reply::text(big).heldUntil(bigGate.get_future().share()));
  server_->queueReply("live.enterLeave",
                      Reply::json(os::Dictionary{{"state", true}}).heldUntil(smallGate.get_future().share()));
  std::vector<std::string> order;
  std::size_t bigRows = 0;
  api::post("live.payInfo", os::Dictionary{}, [&](const api::Reply& r) {
    order.push_back("big");
    bigRows = r.result.isArray() ? r.result.array().size() : 0;
  });
  api::post("live.enterLeave", os::Dictionary{}, [&](const api::Reply&) { order.push_back("small"); });
  ASSERT_TRUE(server_->waitForCalls(1, 30, "live.payInfo"));
  ASSERT_TRUE(server_->waitForCalls(1, 30, "live.enterLeave"));
  // The large transfer ends first (the main thread runs nothing meanwhile), then the
  // small one.
  bigGate.set_value();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (os::net::Session::shared().runningTaskCount() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_LE(os::net::Session::shared().runningTaskCount(), 1u);
  smallGate.set_value();
  ASSERT_TRUE(loop_.runUntil([&] { return order.size() == 2; }, 60));
  api::setReplyReadObserverForTesting(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"big", "small"}));
  EXPECT_EQ(bigRows, rows);
  EXPECT_EQ(readOnMain->load(), 0);
  EXPECT_EQ(readOff->load(), 2);
}

TEST_F(ApiTest, ACommandWithoutCallbackIsSentAndItsOutcomeIgnored) {
  api::post("logs.cmdRegisterStep", os::Dictionary{{"step", 1}});
  EXPECT_TRUE(server_->waitForCalls(1, 30, "logs.cmdRegisterStep"));
  loop_.drainQueues();
  loop_.runUntilIdle();
}

TEST_F(ApiTest, SynchronousCallReturnsTheReadReply) {
  server_->queueReply("qiniu.getToken", Reply::json(os::Dictionary{{"state", true}, {"uptoken", "t"}}));
  api::Reply ok = api::postSync("qiniu.getToken", os::Dictionary{{"type", "1"}});
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.dict.get("uptoken").str(), "t");

  // A transfer failure has no error, as the client's synchronous call reports it.
  server_->queueReply("qiniu.getToken", Reply::empty(500));
  api::Reply failed = api::postSync("qiniu.getToken", os::Dictionary{});
  EXPECT_TRUE(failed.failed());
  EXPECT_FALSE(failed.error);

  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  api::Reply noRoute = api::postSync("qiniu.getToken", os::Dictionary{});
  ASSERT_TRUE(noRoute.error);
  EXPECT_EQ(noRoute.error->domain, kPXNoNetworkErrorText);
}

TEST(ApiPromise, FiresOnceAndOnlyWhileItsOwnerLives) {
  int free = 0;
  api::Promise p([&](const api::Reply&) { ++free; });
  api::Promise moved = std::move(p);
  EXPECT_FALSE(p);  // NOLINT(bugprone-use-after-move): a moved-from promise is empty
  p.set_value({});
  moved.set_value({});
  moved.set_value({});
  EXPECT_EQ(free, 1);
  EXPECT_FALSE(moved);

  auto owner = std::make_shared<Screen>();
  api::Promise bound(std::weak_ptr<Screen>(owner), [](const std::shared_ptr<Screen>& s, const api::Reply&) { ++s->replies; });
  api::Promise orphan(std::weak_ptr<Screen>(std::make_shared<Screen>()),
                      [&](const std::shared_ptr<Screen>&, const api::Reply&) { ++free; });
  bound.set_value({});
  orphan.set_value({});
  EXPECT_EQ(owner->replies, 1);
  EXPECT_EQ(free, 1);
}

// A reply may carry texts of any length; each is cut to 16 KB where it lies (in
// objects and lists, at any depth), at a character's start, and the rest of the reply
// is as sent.
TEST(ApiReply, LongTextsAreCutWhereverTheyLie) {
  std::string huge;
  while (huge.size() < 2 * 1024 * 1024) huge += "名";
  std::string text = R"({"state":true,"msg":")" + huge + R"(","list":[{"title":")" + huge + R"(","n":1},")" + huge +
                     R"(","short"]})";
  api::Reply r = api::Reply::fromData(os::Bytes(text.begin(), text.end()));
  EXPECT_TRUE(r.ok());
  os::Array list = r.dict.get("list").array();
  ASSERT_EQ(list.size(), 3u);
  for (const os::Value& v : {r.dict.get("msg"), list[0].dict().get("title"), list[1], os::Value(r.msg)}) {
    ASSERT_TRUE(v.isString());
    EXPECT_EQ(v.str(), huge.substr(0, 16383));  // 5461 whole characters of three bytes
  }
  EXPECT_EQ(list[0].dict().get("n").toInt(), 1);
  EXPECT_EQ(list[2].str(), "short");
}

}  // namespace api_test
