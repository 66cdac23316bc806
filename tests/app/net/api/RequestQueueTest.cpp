// The client's older delegate-and-selector queue: connections on the shared URL
// session, at most concurrentRequestsLimit at a time, selectors sent to a weak
// target, and the reply cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/net/PXCodec.h"
#include "app/net/PXHttpRequest.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

using devserver::Reply;

namespace {

// A screen that sent requests through the queue: it records what each selector
// brought.
class QueueTarget : public os::Object {
  // The queue knows its target only as an os::Object and calls it by selector name, hence the
  // class registration.
  OS_CLASS(QueueTarget, os::Object)
 public:
  // Filled by position in the two selectors below, so the field order matters.
  struct Outcome {
    bool success = false;
    std::string body;
    std::string error;
    std::string tag;  // "tag" of the user-info dictionary
  };
  std::vector<Outcome> outcomes;
};

}  // namespace

// These names must match the strings that connection() puts into successAction and failureAction,
// since nothing checks them at compile time. Each selector takes two arguments: the reply's bytes
// or the error, then the user-info dictionary.
OS_REGISTER(QueueTarget) {
  c.method("requestDone_userInfo", 2, [](QueueTarget& self, const os::Args& a) {
    const os::Bytes& d = a[0].data();
    self.outcomes.push_back({true, std::string(d.begin(), d.end()), "", a[1].dict().get("tag").str()});
    return os::Value();
  });
  c.method("requestFailed_userInfo", 2, [](QueueTarget& self, const os::Args& a) {
    auto error = PXHttpRequest::errorFromValue(a[0]);
    self.outcomes.push_back({false, "", error ? error->domain : "<none>", a[1].dict().get("tag").str()});
    return os::Value();
  });
}

namespace {

class RequestQueueTest : public ::testing::Test {
 protected:
  // The activity count is global, so a value left by another test would upset the indicator
  // checks.
  void SetUp() override { PXNetworkActivityCount = 0; }
  // A test that stops early can leave connections running; they are cancelled while the client,
  // the target and the server still exist.
  void TearDown() override { client_->cancelAllRequests(); }

  // A connection with its RequestInfo entered in `requests`, as the queue's users
  // set them up.
  RequestConnectionRef connection(const std::string& path, const std::string& tag, const std::string& cacheName = "",
                                  double timeout = 10) {
    os::net::URLRequest request(server_->baseURL() + path);
    request.timeoutInterval = timeout;
    auto conn = std::make_shared<RequestConnection>(request, client_);
    auto info = std::make_shared<RequestInfo>();
    info->successAction = "requestDone_userInfo";
    info->failureAction = "requestFailed_userInfo";
    info->userInfo = os::Dictionary{{"tag", tag}};
    info->cacheName = cacheName;
    info->target = target_;
    // The key comes from the connection's pointer and not from its URL, so two connections for the
    // same path keep separate entries, each with its own tag.
    client_->requests.set(PXHttpRequest::connectionKey(conn.get()), os::Value(std::static_pointer_cast<os::Object>(info)));
    return conn;
  }
  // True as soon as at least n outcomes are there. A test that needs exactly n has to check the
  // size itself.
  bool waitForOutcomes(std::size_t n) {
    return loop_.runUntil([&] { return target_->outcomes.size() >= n; }, 10);
  }

  px::test::ScopedSandbox box_;
  px::test::MainLoop loop_;
  px::test::LiveDevServer server_;
  // A client of its own and not the shared instance, so the limit, the queue and the request table
  // start fresh in each test.
  std::shared_ptr<PXHttpRequest> client_ = std::make_shared<PXHttpRequest>();
  std::shared_ptr<QueueTarget> target_ = std::make_shared<QueueTarget>();
};

}  // namespace

TEST_F(RequestQueueTest, WaitingConnectionsStartOldestFirstWithinTheLimit) {
  // With a single slot the requests cannot overlap, which makes the order of outcomes and of
  // server requests exact.
  client_->concurrentRequestsLimit = 1;
  for (const char* p : {"/q/a", "/q/b", "/q/c"}) server_->setPathReply(p, Reply::text(std::string("body ") + p, 200, "text/plain"));
  auto a = connection("/q/a", "a"), b = connection("/q/b", "b"), c = connection("/q/c", "c");
  client_->queueRequest(a);
  client_->queueRequest(b);
  client_->queueRequest(c);
  EXPECT_EQ(client_->queue.size(), 3u);
  // Called by hand with nothing running, it only serves to start the queue: the active count goes
  // from 0 to 1 and the queue from 3 to 2.
  client_->connectionEnded();  // one slot: the oldest starts
  EXPECT_EQ(client_->activeRequestsCount, 1);
  EXPECT_EQ(client_->queue.size(), 2u);
  client_->connectionEnded();  // no slot left: nothing more starts
  EXPECT_EQ(client_->activeRequestsCount, 1);

  // The test starts nothing more from here; each connection that ends has to bring up the next
  // one.
  ASSERT_TRUE(waitForOutcomes(3));
  std::vector<std::string> order;
  for (auto& o : target_->outcomes) {
    EXPECT_TRUE(o.success);
    // The path is rebuilt from the tag, so this also shows that each reply came with the user info
    // of its own request.
    EXPECT_EQ(o.body, "body /q/" + o.tag);
    order.push_back(o.tag);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  std::vector<std::string> paths;
  for (auto& r : server_->requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/q/a", "/q/b", "/q/c"}));  // one after the other
  EXPECT_EQ(client_->activeRequestsCount, 0);
  EXPECT_TRUE(client_->requests.empty());
  EXPECT_TRUE(client_->queue.empty());
  // Taking from an empty queue gives null.
  EXPECT_EQ(client_->dequeueRequest(), nullptr);
}

struct FailureCase {
  const char* name;
  Reply served;
  // In seconds, used as the time-out of the URL request.
  double timeout;
  std::string error;
};

class RequestQueueFailures : public RequestQueueTest, public ::testing::WithParamInterface<FailureCase> {};

// Each failure must reach the selector once, with its text and tag, and leave neither an active
// count nor a request entry behind.
TEST_P(RequestQueueFailures, ReachTheFailureSelectorWithTheirText) {
  const auto& c = GetParam();
  server_->setPathReply("/q/f", c.served);
  // Started directly, without the queue. The cache name is there so that a failed reply stored by
  // mistake would be found by the last check.
  client_->startRequest(connection("/q/f", "f", "never-cached", c.timeout));
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(target_->outcomes.size(), 1u);
  EXPECT_FALSE(target_->outcomes[0].success);
  EXPECT_EQ(target_->outcomes[0].error, c.error);
  EXPECT_EQ(target_->outcomes[0].tag, "f");
  EXPECT_EQ(client_->activeRequestsCount, 0);
  EXPECT_TRUE(client_->requests.empty());
  EXPECT_FALSE(client_->getHttpCacheData("never-cached"));
}

// An empty body is judged before the status: the empty 503 gets the same format text as the empty
// 200, while the 500 with a body gets the server text. That 500 is a failure here, although the
// block-based call hands such a reply to its success callback. Only the time-out has a text of its
// own: the limit is 0.3 seconds and the reply comes after 3.
INSTANTIATE_TEST_SUITE_P(
    Replies, RequestQueueFailures,
    ::testing::Values(
        FailureCase{"serverError", Reply::html(500, "<html>down</html>"), 10, "连接服务器出错,请稍候再试."},
        FailureCase{"serverErrorWithoutBody", Reply::empty(503), 10, "数据格式错误,请稍候再试."},
        FailureCase{"emptyReply", Reply::empty(200), 10, "数据格式错误,请稍候再试."},
        FailureCase{"dropped", Reply::dropped(), 10, "连接服务器出错,请稍候再试."},
        FailureCase{"cutShort", Reply::truncated(R"({"state":true,"msg":"a long enough reply"})", 10), 10,
                    "连接服务器出错,请稍候再试."},
        FailureCase{"timedOut", Reply::text("late").withDelay(3), 0.3, "连接服务器超时,请稍候再试."}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply with result_Code still reaches the success selector; it is only kept out of the cache.
TEST_F(RequestQueueTest, SuccessfulRepliesAreCachedUnlessTheyCarryAResultCode) {
  server_->setPathReply("/q/list", Reply::text(R"({"list":[1,2,3]})"));
  server_->setPathReply("/q/coded", Reply::text(R"({"result_Code":7})"));
  client_->startRequest(connection("/q/list", "list", "hot-list"));
  client_->startRequest(connection("/q/coded", "coded", "coded-reply"));
  ASSERT_TRUE(waitForOutcomes(2));
  // Both requests run without the queue, so their order is not checked, and the tag is printed to
  // tell which one failed.
  for (auto& o : target_->outcomes) EXPECT_TRUE(o.success) << o.tag;

  // The lookup gives back the plain reply, although the file on disk is enciphered.
  auto cached = client_->getHttpCacheData("hot-list");
  ASSERT_TRUE(cached);
  EXPECT_EQ(std::string(cached->begin(), cached->end()), R"({"list":[1,2,3]})");
  // The file is named by the cipher of the name and holds the cipher of the reply.
  std::string file = PXHttpRequest::replyCacheFolder() + *PXStringCode::tripleDES("hot-list");
  ASSERT_TRUE(std::filesystem::exists(file));
  // Binary mode, because cipher bytes can take any value and must not be translated as text.
  std::ifstream in(file, std::ios::binary);
  std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  os::Bytes expected = PXDataCode::tripleDES(os::Bytes(cached->begin(), cached->end()));
  EXPECT_EQ(sealed, std::string(expected.begin(), expected.end()));
  EXPECT_FALSE(client_->getHttpCacheData("coded-reply"));
  // No temporary file may stay beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(RequestQueueTest, CancelledOrOrphanedRequestsSendNothing) {
  // The delay keeps this request running until it is cancelled below.
  server_->setPathReply("/q/slow", Reply::text("late").withDelay(0.3));
  server_->setPathReply("/q/fast", Reply::text("fast"));
  auto active = connection("/q/slow", "active");
  auto waiting = connection("/q/fast", "waiting");
  auto orphan = connection("/q/fast", "orphan");
  client_->startRequest(active);
  client_->queueRequest(waiting);
  EXPECT_EQ(client_->activeRequestsCount, 1);

  client_->cancelRequest(active);    // stopped
  client_->cancelRequest(waiting);   // taken off the queue
  EXPECT_EQ(client_->activeRequestsCount, 0);
  EXPECT_TRUE(client_->queue.empty());
  EXPECT_EQ(client_->requests.size(), 1u);  // only the orphan's entry is left

  // A target that went away hears nothing; its request still ends.
  client_->clearRequestDelegate(target_.get());
  client_->startRequest(orphan);
  // No outcome will come to wait for, so the removal of the request's entry is the sign that it
  // has ended.
  ASSERT_TRUE(loop_.runUntil([&] { return client_->requests.empty(); }, 10));
  EXPECT_EQ(server_->requestCount("/q/fast"), 1u);  // the waiting one never went
  loop_.drainQueues();
  loop_.runUntilIdle();
  // target_ itself is still alive, so an empty list means that no selector was sent, neither for
  // the cancelled pair nor for the orphan.
  EXPECT_TRUE(target_->outcomes.empty());
  EXPECT_EQ(client_->activeRequestsCount, 0);
}

TEST_F(RequestQueueTest, TheLastEndedRequestEndsTheNetworkActivityAndNeverBelowZero) {
  server_->setPathReply("/q/a", Reply::text("a"));
  // Raised by hand, since starting a request directly does not raise it: one ended request takes
  // it from 1 to 0.
  PXNetworkActivityCount = 1;
  PXRefreshNetworkActivityIndicator();
  client_->startRequest(connection("/q/a", "a"));
  ASSERT_TRUE(waitForOutcomes(1));
  // The wait ends with the selector's call; running the loop until idle lets any remaining work
  // finish before the count is read.
  loop_.runUntilIdle();
  EXPECT_EQ(PXNetworkActivityCount, 0);
  EXPECT_FALSE(PXNetworkActivityIndicatorVisible());
  // Nothing raised the count this time: ending again leaves the indicator off.
  client_->startRequest(connection("/q/a", "again"));
  // Outcomes add up over the test, so the second request is the one that makes two. Its end must
  // leave the count at 0, not -1.
  ASSERT_TRUE(waitForOutcomes(2));
  loop_.runUntilIdle();
  EXPECT_EQ(PXNetworkActivityCount, 0);
  EXPECT_FALSE(PXNetworkActivityIndicatorVisible());
}
