// What a hostile server cannot make the session do: carry a request's header fields
// (or a 307's body) to another host, or hold a reply larger than the request
// accepts, however it is encoded.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>

#include <unistd.h>

#include "os/net/URLSession.h"
#include "tests/os/net/SessionIdle.h"
#include "tests/support/os/ScriptedHttpServer.h"

using namespace os::net;
using px::test::gzipOfZeros;
using px::test::ScriptedHttpServer;

namespace {

// Blocks the calling thread until the completion handler has filled the promise, so the handler
// has to run on another thread. The promise is held through a shared pointer that the handler
// captures, so it lives as long as the handler does. Taking longer than ten seconds is recorded as
// a test failure.
TaskResult run(Session& session, URLRequest req) {
  auto p = std::make_shared<std::promise<TaskResult>>();
  auto task = session.dataTask(std::move(req), [p](const os::Bytes& d, const std::optional<HTTPURLResponse>& r, const os::ErrorRef& e) {
    p->set_value({d, r, e});
  });
  task->resume();
  auto f = p->get_future();
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return f.get();
}

std::string text(const os::Bytes& b) { return std::string(b.begin(), b.end()); }

// The target goes out exactly as given, so callers can pass an absolute URL, a bare path or
// another scheme.
void redirect(httplib::Response& res, int status, const std::string& to) {
  res.status = status;
  res.set_header("Location", to);
}

// The setter takes the value first and the field name second. The two fields play different parts
// in the checks: headKey stands for something that must stay with the origin, while Content-type
// describes the body and has to disappear whenever the body does.
URLRequest keyedPost(const std::string& url, RedirectPolicy policy) {
  URLRequest req(url);
  req.method = "POST";
  req.setValue_forHTTPHeaderField("secret-login-key", "headKey");
  req.setValue_forHTTPHeaderField("application/octet-stream", "Content-type");
  req.setHTTPBody(std::string("encrypted-body"));
  req.redirectPolicy = policy;
  return req;
}

}  // namespace

// One server is the origin, a second one (another port) the stranger.
TEST(URLSessionRedirects, HeaderFieldsAndBodiesFollowOnlyWhereThePolicyAllows) {
  // Each row sends the same keyed POST to /go on the home server and varies the policy, the
  // redirect status and the side that serves /land. Where the redirect is not followed,
  // finalStatus is the redirect's own status, for example 307 for a stranger under SameOrigin.
  struct Case {
    const char* name;
    RedirectPolicy policy;
    int status;
    bool toStranger;
    // What should happen: the final status, and what the landing path saw.
    long finalStatus;
    const char* landedMethod;  // nullptr: nothing landed
    bool landedWithKey;
    bool landedWithBody;
  } cases[] = {
      {"follow 307 to a stranger: body again, no fields", RedirectPolicy::Follow, 307, true, 200, "POST", false, true},
      {"follow 308 to a stranger", RedirectPolicy::Follow, 308, true, 200, "POST", false, true},
      {"follow 302 to a stranger: a GET, no fields", RedirectPolicy::Follow, 302, true, 200, "GET", false, false},
      {"follow 307 at home keeps the fields", RedirectPolicy::Follow, 307, false, 200, "POST", true, true},
      {"follow 303 at home becomes a GET", RedirectPolicy::Follow, 303, false, 200, "GET", true, false},
      {"same origin: a stranger is not visited", RedirectPolicy::SameOrigin, 307, true, 307, nullptr, false, false},
      {"same origin: at home it is followed", RedirectPolicy::SameOrigin, 307, false, 200, "POST", true, true},
      {"never: not even at home", RedirectPolicy::Never, 302, false, 302, nullptr, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh servers for each row start with empty request logs, so the counts below belong to this
    // row alone.
    ScriptedHttpServer home, stranger;
    ScriptedHttpServer& landing = c.toStranger ? stranger : home;
    std::string target = landing.url("/land");
    home.on("/go", [&](const auto&, auto& res) { redirect(res, c.status, target); });
    landing.on("/land", [](const auto&, auto& res) { res.set_content("landed", "text/plain"); });

    Session session;
    TaskResult r = run(session, keyedPost(home.url("/go"), c.policy));
    ASSERT_FALSE(r.error) << r.error->code;
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->statusCode, c.finalStatus);
    auto landed = landing.requests("/land");
    if (!c.landedMethod) {
      EXPECT_TRUE(landed.empty());
      // Checked over every path, not only /land: a refused redirect must not cause a request of
      // any kind to the other server.
      EXPECT_TRUE(stranger.requests().empty());
      // The unfollowed redirect is handed over as an ordinary reply, with its Location intact for
      // the caller to read.
      EXPECT_EQ(r.response->valueForHTTPHeaderField("Location"), target);
      continue;
    }
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(text(r.data), "landed");
    // The response carries the address that finally answered, not the one first asked for.
    EXPECT_EQ(r.response->url, target);
    EXPECT_EQ(landed[0].method, c.landedMethod);
    EXPECT_EQ(landed[0].header("headKey"), c.landedWithKey ? "secret-login-key" : "");
    EXPECT_EQ(landed[0].body, c.landedWithBody ? "encrypted-body" : "");
    // A POST turned into a GET has no body left to describe. The 303 at home shows that this is
    // separate from the host rule: headKey is still sent there, but Content-type is not.
    if (!c.landedWithBody) {
      EXPECT_FALSE(landed[0].hasHeader("Content-type"));
    }
  }
}

// The same server under another name is another host too.
TEST(URLSessionRedirects, AnotherNameForTheSameServerIsAnotherHost) {
  ScriptedHttpServer server;
  // Port and process stay the same and only the host name differs, so the fields must be dropped
  // by comparing names, not by where the connection ends up.
  server.on("/go", [&](const auto&, auto& res) { redirect(res, 307, server.url("/land", "localhost")); });
  server.on("/land", [](const auto&, auto& res) { res.set_content("landed", "text/plain"); });
  Session session;
  TaskResult r = run(session, keyedPost(server.url("/go"), RedirectPolicy::Follow));
  ASSERT_FALSE(r.error) << r.error->code;
  auto landed = server.requests("/land");
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_FALSE(landed[0].hasHeader("headKey"));
}

TEST(URLSessionRedirects, ARelativeLocationStaysHomeAndALoopEnds) {
  ScriptedHttpServer server;
  // The path is resolved against the address of the request. The landing handler echoes x, so a
  // body of "1" proves that the query survived too.
  server.on("/go", [](const auto&, auto& res) { redirect(res, 307, "/land?x=1"); });
  server.on("/land", [](const auto& req, auto& res) { res.set_content(req.get_param_value("x"), "text/plain"); });
  server.on("/loop", [](const auto&, auto& res) { redirect(res, 302, "/loop"); });
  Session session;
  TaskResult r = run(session, keyedPost(server.url("/go"), RedirectPolicy::SameOrigin));
  ASSERT_FALSE(r.error) << r.error->code;
  EXPECT_EQ(text(r.data), "1");
  EXPECT_EQ(server.requests("/land").at(0).header("headKey"), "secret-login-key");

  TaskResult loop = run(session, URLRequest(server.url("/loop")));
  ASSERT_TRUE(loop.error);
  EXPECT_EQ(loop.error->code, kURLErrorHTTPTooManyRedirects);
  // The first request counts as well as each followed redirect. With a maximum of 3, the server
  // would see 4 requests and the fourth redirect would raise the error.
  EXPECT_EQ(server.requests("/loop").size(), static_cast<std::size_t>(kMaximumRedirects + 1));
}

TEST(URLSessionLimits, RepliesPastTheLimitFailBeforeTheyAreHeld) {
  constexpr std::int64_t kLimit = 1 << 20;
  static const std::string bomb = gzipOfZeros(32u << 20);  // 32 KB that inflate to 32 MB
  // Guards the premise of the /bomb row: the compressed body is far below the 1 MiB limit, so that
  // row can fail only if the inflated bytes are counted.
  ASSERT_LT(bomb.size(), 128u << 10);
  ScriptedHttpServer server;
  server.on("/bomb", [](const auto&, auto& res) {
    res.set_content(bomb, "application/octet-stream");
    res.set_header("Content-Encoding", "gzip");
  });
  server.on("/declared", [](const auto&, auto& res) { res.set_content(std::string(4u << 20, 'x'), "application/octet-stream"); });
  server.on("/chunked", [](const auto&, auto& res) {
    // No declared length: 64 chunks of 64 KB.
    auto sent = std::make_shared<int>(0);
    // The counter is shared because the provider goes on being called after the route handler has
    // returned. The 64 chunks add up to 4 MiB, four times the limit, with no length to reject in
    // advance.
    res.set_chunked_content_provider("application/octet-stream", [sent](std::size_t, httplib::DataSink& sink) {
      if ((*sent)++ == 64) {
        sink.done();
        return true;
      }
      std::string chunk(64u << 10, 'y');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  // The limit is inclusive: a reply of exactly 1048576 bytes is accepted, and only a longer one
  // fails.
  server.on("/exact", [](const auto&, auto& res) { res.set_content(std::string(kLimit, 'z'), "application/octet-stream"); });
  // The accepted size is also the inflated one, 524288 bytes, not the few that travel.
  server.on("/smallgzip", [](const auto&, auto& res) {
    res.set_content(gzipOfZeros(kLimit / 2), "application/octet-stream");
    res.set_header("Content-Encoding", "gzip");
  });

  struct Case {
    const char* path;
    bool fails;
    std::size_t size;  // of the reply when it does not fail
  } cases[] = {{"/bomb", true, 0}, {"/declared", true, 0}, {"/chunked", true, 0}, {"/exact", false, kLimit}, {"/smallgzip", false, kLimit / 2}};
  Session session;
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    URLRequest req(server.url(c.path));
    req.maximumResponseBytes = kLimit;
    TaskResult r = run(session, req);
    if (!c.fails) {
      ASSERT_FALSE(r.error) << r.error->code;
      EXPECT_EQ(r.data.size(), c.size);
      continue;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, kURLErrorDomain);
    EXPECT_EQ(r.error->code, kURLErrorDataLengthExceedsMaximum);
    // The part received before the limit was hit is not passed on, so a caller cannot mistake it
    // for a whole reply.
    EXPECT_TRUE(r.data.empty());
    ASSERT_TRUE(r.response);  // the head had arrived
    EXPECT_EQ(r.response->statusCode, 200);
  }
  // Transfers broken off at the limit must also finish as tasks and not stay counted as running.
  EXPECT_TRUE(px::test::idleSoon(session));
}

TEST(URLSessionLimits, TheDefaultLimitIsBoundedAndTheSynchronousCallKeepsIt) {
  EXPECT_GT(URLRequest().maximumResponseBytes, 0);
  EXPECT_EQ(URLRequest().maximumResponseBytes, kDefaultMaximumResponseBytes);
  ScriptedHttpServer server;
  server.on("/big", [](const auto&, auto& res) { res.set_content(std::string(64u << 10, 'x'), "application/octet-stream"); });
  Session session;
  URLRequest req(server.url("/big"));
  req.maximumResponseBytes = 1000;
  // Same rule by the blocking call: 65536 bytes are offered where 1000 are accepted.
  TaskResult r = session.sendSynchronous(req);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kURLErrorDataLengthExceedsMaximum);
}

// Addresses come from servers and room lines: a scheme other than http(s) is refused
// before anything is read or sent (libcurl would read a local file, or /dev/zero
// until the limit, or speak another protocol to a host).
TEST(URLSessionSchemes, OnlyWebAddressesAreFetched) {
  // The process id keeps test runs in parallel from sharing the file. Its known text is what the
  // last check searches for.
  std::string file = ::testing::TempDir() + "urlsession-scheme-" + std::to_string(::getpid());
  { std::ofstream(file) << "local secret"; }
  ScriptedHttpServer server;
  server.on("/to-file", [&](const auto&, auto& res) { redirect(res, 302, "file://" + file); });
  // The other protocols are aimed at a port that is really listening, so a refusal cannot be put
  // down to a failed connection.
  std::string port = std::to_string(server.port());
  Session session;
  for (std::string address : {"file://" + file, std::string("file:///dev/zero"), "dict://127.0.0.1:" + port + "/d",
                              "gopher://127.0.0.1:" + port + "/", "ftp://127.0.0.1:" + port + "/x",
                              "telnet://127.0.0.1:" + port}) {
    SCOPED_TRACE(address);
    TaskResult r = run(session, URLRequest(address));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kURLErrorUnsupportedURL);
    EXPECT_TRUE(r.data.empty());
  }
  EXPECT_TRUE(server.requests().empty());  // no other protocol reached the server
  // A redirect to a file is not followed: the redirect itself is the reply.
  TaskResult r = run(session, URLRequest(server.url("/to-file")));
  // Unlike an unsupported address given directly, an unsupported redirect target is no error,
  // because a valid HTTP reply did arrive.
  ASSERT_FALSE(r.error);
  ASSERT_TRUE(r.response);
  EXPECT_EQ(r.response->statusCode, 302);
  EXPECT_EQ(text(r.data).find("local secret"), std::string::npos);
  std::remove(file.c_str());
}
