/*
 * Drives a Session against the fixture's dev server and checks the data, response and error that a
 * request ends with. A test scripts a reply for a path, sends a request there, then reads the
 * outcome from a completion handler or from the result of sendSynchronous. Handlers run on another
 * thread, so results cross over through a promise, and atomics count calls and outcomes. Tests
 * that cancel a running transfer first wait until the server has seen the request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "os/net/URLSession.h"
#include "tests/os/net/SessionIdle.h"
#include "tests/support/os/DevServerFixture.h"

using devserver::Reply;
using namespace os::net;

namespace {

struct Outcome {
  os::Bytes data;
  std::optional<HTTPURLResponse> response;
  os::ErrorRef error;
  std::thread::id thread;
};

class URLSessionTest : public px::test::DevServerTest {
 protected:
  // Runs one async task and waits (bounded) for its single completion.
  Outcome run(URLRequest req, DataTaskRef* out = nullptr) {
    auto p = std::make_shared<std::promise<Outcome>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto task = session_.dataTask(std::move(req), [p, calls](const os::Bytes& d, const std::optional<HTTPURLResponse>& r, const os::ErrorRef& e) {
      // A second set_value would throw, so only the first call fills the promise; an extra call
      // that came in by then shows up in the count checked below.
      if (calls->fetch_add(1) == 0) p->set_value({d, r, e, std::this_thread::get_id()});
    });
    if (out) *out = task;
    task->resume();
    auto f = p->get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    Outcome o = f.get();
    EXPECT_EQ(calls->load(), 1);
    return o;
  }
  std::string url(const std::string& path) { return server().baseURL() + path; }
  static std::string text(const os::Bytes& b) { return std::string(b.begin(), b.end()); }
  Session session_;
};

}  // namespace

TEST_F(URLSessionTest, PostsBodyAndHeadersAndDeliversTheReplyOffTheCallingThread) {
  server().setPathReply("/echo", Reply::text("pong", 201, "text/plain"));
  URLRequest req(url("/echo?a=1"));
  req.method = "POST";
  req.setValue_forHTTPHeaderField("application/octet-stream", "Content-type");
  req.setValue_forHTTPHeaderField("v1", "X-Test");
  req.setValue_forHTTPHeaderField("v2", "x-test");  // replaces, whatever the case
  // The explicit length keeps the NUL inside the body: built from the bare literal, the string
  // would stop after "ABC", 3 bytes instead of 7.
  req.setHTTPBody(std::string("ABC\0DEF", 7));
  Outcome o = run(req);
  ASSERT_FALSE(o.error);
  EXPECT_NE(o.thread, std::this_thread::get_id());
  ASSERT_TRUE(o.response);
  EXPECT_EQ(o.response->statusCode, 201);
  EXPECT_EQ(o.response->valueForHTTPHeaderField("content-type"), "text/plain");
  EXPECT_EQ(text(o.data), "pong");
  auto raw = server().requests().back();
  EXPECT_EQ(raw.method, "POST");
  EXPECT_EQ(raw.target, "/echo?a=1");
  EXPECT_EQ(raw.body, std::string("ABC\0DEF", 7));
  EXPECT_EQ(raw.headers["x-test"], "v2");
  EXPECT_EQ(raw.headers["content-type"], "application/octet-stream");
  // libcurl may add an Expect header to a POST on its own and hold the body back for the server's
  // go-ahead; none may reach the server here.
  EXPECT_EQ(raw.headers.count("expect"), 0u);
}

// One scripted reply and what the handler must get for it. Status and error are independent: the
// truncated row expects both a response with 200 and a connection error. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct FailureCase {
  const char* name;
  Reply reply;
  long status;       // 0: no response expected
  long errorCode;    // 0: no error expected
  std::string body;
};

class URLSessionFailures : public URLSessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(URLSessionFailures, ReportsStatusBodyAndTransportErrors) {
  const auto& c = GetParam();
  server().queuePathReply("/f", c.reply);
  Outcome o = run(URLRequest(url("/f")));
  if (c.errorCode) {
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, kURLErrorDomain);
    EXPECT_EQ(o.error->code, c.errorCode);
    EXPECT_TRUE(o.data.empty());
  } else {
    EXPECT_FALSE(o.error);
  }
  // A missing response reads as 0, so the dropped row, with status 0, expects that no response was
  // delivered.
  EXPECT_EQ(o.response ? o.response->statusCode : 0, c.status);
  EXPECT_EQ(text(o.data), c.body);
}

// Statuses such as 404 and 500 count as completed transfers without an error; only the two broken
// connections expect one. The last lambda names each instance, for example
// Replies/URLSessionFailures.ReportsStatusBodyAndTransportErrors/html500.
INSTANTIATE_TEST_SUITE_P(
    Replies, URLSessionFailures,
    ::testing::Values(FailureCase{"html500", Reply::html(500, "<p>x</p>"), 500, 0, "<p>x</p>"},
                      FailureCase{"empty404", Reply::empty(404), 404, 0, ""},
                      FailureCase{"empty200", Reply::empty(200), 200, 0, ""},
                      FailureCase{"truncated", Reply::truncated("0123456789", 4), 200, kURLErrorNetworkConnectionLost, ""},
                      FailureCase{"dropped", Reply::dropped(), 0, kURLErrorNetworkConnectionLost, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(URLSessionTest, RefusedConnectionIsCannotConnect) {
  int port;
  {
    // The second server lives only to supply a port number. It is destroyed at the end of the
    // block, before the request goes to that port.
    px::test::LiveDevServer other;
    port = other->port();
  }
  Outcome o = run(URLRequest("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, kURLErrorCannotConnectToHost);
  EXPECT_FALSE(o.response);
}

TEST_F(URLSessionTest, IdleTransferTimesOut) {
  // The reply comes long after the limit: only a transfer that honours its limit
  // ends with a time-out instead of the reply.
  server().queuePathReply("/slow", Reply::text("late").withDelay(60));
  URLRequest req(url("/slow"));
  req.timeoutInterval = 0.2;
  Outcome o = run(req);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, kURLErrorTimedOut);
}

TEST_F(URLSessionTest, CancelCompletesOnceWithCancelled) {
  server().queuePathReply("/slow", Reply::text("late").withDelay(60));
  DataTaskRef task;
  auto p = std::make_shared<std::promise<os::ErrorRef>>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  task = session_.dataTask(URLRequest(url("/slow")), [p, calls](const os::Bytes&, const std::optional<HTTPURLResponse>&, const os::ErrorRef& e) {
    if (calls->fetch_add(1) == 0) p->set_value(e);
  });
  task->resume();
  // Cancelling only after the request has arrived makes sure a running transfer is stopped, not a
  // task that has yet to start.
  ASSERT_TRUE(server().waitForRequests(1));
  task->cancel();
  task->cancel();
  auto f = p->get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto e = f.get();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, kURLErrorCancelled);
  // The future is ready while the handler may still be running, so this holds reliably only if the
  // task turns Completed before it calls the handler.
  EXPECT_EQ(task->state(), DataTask::State::Completed);
  EXPECT_EQ(calls->load(), 1);
}

TEST_F(URLSessionTest, CancellingASuspendedTaskCompletesItWithoutARequest) {
  auto p = std::make_shared<std::promise<long>>();
  auto task = session_.dataTask(URLRequest(url("/x")), [p](const os::Bytes&, const std::optional<HTTPURLResponse>&, const os::ErrorRef& e) {
    p->set_value(e ? e->code : 0);
  });
  // resume() is never called: cancel() alone has to run the handler, and the empty request log
  // below shows that nothing was sent.
  task->cancel();
  auto f = p->get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.get(), kURLErrorCancelled);
  EXPECT_EQ(server().requests().size(), 0u);
}

TEST_F(URLSessionTest, SynchronousCallHonoursItsTimeLimit) {
  server().setPathReply("/ok", Reply::text("fine"));
  auto r = session_.sendSynchronous(URLRequest(url("/ok")));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(text(r.data), "fine");

  // A server that says nothing for far longer than the limit.
  server().queuePathReply("/slow", Reply::text("late").withDelay(60));
  URLRequest slow(url("/slow"));
  slow.timeoutInterval = 0.3;
  auto s = session_.sendSynchronous(slow);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->code, kURLErrorTimedOut);
}

TEST_F(URLSessionTest, ManyConcurrentTasksAllComplete) {
  server().setPathReply("/n", Reply::text("n").withDelay(0.05));
  constexpr int kCount = 24;
  std::atomic<int> ok{0};
  auto all = std::make_shared<std::promise<void>>();
  std::atomic<int> left{kCount};
  std::vector<DataTaskRef> tasks;
  for (int i = 0; i < kCount; ++i) {
    tasks.push_back(session_.dataTask(URLRequest(url("/n")), [&](const os::Bytes& d, const std::optional<HTTPURLResponse>&, const os::ErrorRef& e) {
      // ok is raised before left is lowered, so whichever handler takes left from 1 to 0 fulfils
      // the promise after every success has been counted.
      if (!e && d.size() == 1) ++ok;
      if (--left == 0) all->set_value();
    }));
    tasks.back()->resume();
  }
  ASSERT_EQ(all->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(ok.load(), kCount);
  // The promise is set inside the last handler, so that task may not have ended yet when the test
  // thread gets here.
  EXPECT_TRUE(px::test::idleSoon(session_));
}

TEST_F(URLSessionTest, CancelAllStopsEverythingRunning) {
  server().setPathReply("/slow", Reply::text("late").withDelay(60));
  std::atomic<int> cancelled{0};
  auto done = std::make_shared<std::promise<void>>();
  std::atomic<int> left{3};
  std::vector<DataTaskRef> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(session_.dataTask(URLRequest(url("/slow")), [&, done](const os::Bytes&, const std::optional<HTTPURLResponse>&, const os::ErrorRef& e) {
      if (e && e->code == kURLErrorCancelled) ++cancelled;
      if (--left == 0) done->set_value();
    }));
    tasks.back()->resume();
  }
  ASSERT_TRUE(server().waitForRequests(3));
  session_.cancelAll();
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(cancelled.load(), 3);
}

TEST_F(URLSessionTest, SynchronousCallsCountAsRunningAndCancelAllStopsOne) {
  server().setPathReply("/ok", Reply::text("fine"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text(session_.sendSynchronous(URLRequest(url("/ok"))).data), "fine");
  EXPECT_EQ(session_.runningTaskCount(), 0u);

  server().queuePathReply("/slow", Reply::text("late").withDelay(60));
  // launch::async gives the blocking call its own thread, leaving this one free to cancel it; a
  // deferred call would not start before get().
  auto result = std::async(std::launch::async, [&] { return session_.sendSynchronous(URLRequest(url("/slow"))); });
  // The three finished calls above already put 3 requests in the server's log, so the slow one is
  // the fourth.
  ASSERT_TRUE(server().waitForRequests(4));
  EXPECT_EQ(session_.runningTaskCount(), 1u);
  session_.cancelAll();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  TaskResult r = result.get();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kURLErrorCancelled);
  EXPECT_TRUE(r.data.empty());
  // No waiting here: by the time sendSynchronous returns, its call must already be out of the
  // count.
  EXPECT_EQ(session_.runningTaskCount(), 0u);
}

TEST(CurlGlobalInit, IsSafeFromManyThreadsAtOnce) {
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([] { ensureCurlGlobalInit(); });
  for (auto& t : ts) t.join();
  SUCCEED();
}
