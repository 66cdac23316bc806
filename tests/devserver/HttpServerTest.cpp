// The devserver's HTTP front under abuse: many connections, stalled clients, bodies
// whose framing lies, and a log that must not grow without end. Everything runs on
// loopback against a server started for the test, with bounded counts and times.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Sockets.h"

namespace http_server_test {

using devserver::Reply;
using Clock = std::chrono::steady_clock;

namespace {

using px::test::connectTo;

// Closes with a reset: the test's own side keeps no TIME_WAIT entry per connection.
void abortClose(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// Everything the server sends until it closes, or what came before `timeout`.
// `closed` tells which.
std::string readAll(int fd, std::chrono::milliseconds timeout, bool* closed = nullptr) {
  std::string out;
  auto until = Clock::now() + timeout;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      if (closed) *closed = false;
      return out;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::string exchange(int port, const std::string& bytes, bool* closed = nullptr) {
  int fd = connectTo(port);
  if (fd < 0) return "<no connection>";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out = readAll(fd, std::chrono::seconds(5), closed);
  abortClose(fd);
  return out;
}

int statusOf(const std::string& response) {
  return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

std::string bodyOf(const std::string& response) {
  auto p = response.find("\r\n\r\n");
  return p == std::string::npos ? "" : response.substr(p + 4);
}

std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

const std::string kGet = "GET /n HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

}  // namespace

TEST(DevServerHttp, SurvivesAHundredThousandConnectionsAndKeepsItsLogBounded) {
  devserver::Options o;
  o.log.maxEntries = 1000;
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  // A few clients side by side, each opening its connections one after the other:
  // every connection is closed before its client opens the next.
  const int kClients = 4;
  const int kConnections = 100000;
  std::atomic<int> answered{0};
  std::atomic<bool> failed{false};
  std::mutex failureLock;
  std::string failure;
  auto fail = [&](int i, const std::string& what) {
    std::lock_guard lock(failureLock);
    if (failure.empty()) failure = "connection " + std::to_string(i) + ": " + what;
    failed = true;
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = c; i < kConnections && !failed; i += kClients) {
        int fd = connectTo(s->port());
        if (fd < 0) {
          fail(i, "no connection");
          break;
        }
        ::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL);
        // The wait only keeps a lost answer from hanging the run: a busy machine may
        // hold one connection back for seconds.
        std::string res = readAll(fd, std::chrono::seconds(60));
        abortClose(fd);
        if (statusOf(res) == 200 && bodyOf(res) == "n") ++answered;
        else fail(i, res.empty() ? "no answer" : res.substr(0, res.find("\r\n")));
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, kConnections) << failure;
  std::string last = exchange(s->port(), "GET /n?last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bodyOf(last), "n");
  auto log = s->requests();
  EXPECT_EQ(log.size(), 1000u);
  EXPECT_EQ(log.back().target, "/n?last");
  // Workers are reused, not left behind one per connection.
  EXPECT_LT(threadCount(), 64u);
}

TEST(DevServerHttp, StalledClientsDoNotKeepOthersWaiting) {
  // The stalled clients would hold their workers for the whole read time-out: a
  // request queued behind them would be answered only once they are let go, and a
  // stop that waited for them would not return within the test's own time. The
  // time-outs are an hour, so they are still waiting when the answer comes; the
  // deadline below only keeps a hang from lasting.
  const auto kHeld = std::chrono::hours(1);
  const auto kHangGuard = std::chrono::seconds(60);
  devserver::Options o;
  o.http.headTimeout = kHeld;
  o.http.readTimeout = kHeld;
  o.http.requestTimeout = kHeld;
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n"));
  // Half a request each, then silence.
  std::vector<int> stalled;
  for (int i = 0; i < 500; ++i) {
    int fd = connectTo(s->port());
    ASSERT_GE(fd, 0) << "client " << i;
    std::string half = "POST /call.do?cmd=a.b HTTP/1.1\r\nHost: x\r\nContent-Le";
    ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  int fd = connectTo(s->port());
  ASSERT_GE(fd, 0);
  ::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL);
  std::string res = readAll(fd, kHangGuard);
  abortClose(fd);
  EXPECT_EQ(bodyOf(res), "n");
  // Answered while every stalled client is still held, not once they were let go.
  for (int c : stalled) {
    pollfd p{c, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }
  EXPECT_EQ(s->requestCount("/call.do"), 0u);
  // Stopping closes every connection at once, stalled ones included: it returns
  // (rather than waiting out their hour), and then each of them is closed.
  s->stop();
  for (int c : stalled) {
    bool closed = false;
    readAll(c, kHangGuard, &closed);
    EXPECT_TRUE(closed);
    abortClose(c);
  }
}

TEST(DevServerHttp, SilentAndTricklingClientsAreLetGo) {
  devserver::Options o;
  o.http.readTimeout = std::chrono::milliseconds(300);
  o.http.requestTimeout = std::chrono::milliseconds(1000);
  px::test::LiveDevServer s(o);
  // Silent after half a request: closed once the read time-out passes.
  int silent = connectTo(s->port());
  ASSERT_GE(silent, 0);
  std::string half = "GET /n HTTP/1.1\r\nHo";
  ::send(silent, half.data(), half.size(), MSG_NOSIGNAL);
  bool closed = false;
  readAll(silent, std::chrono::seconds(5), &closed);
  EXPECT_TRUE(closed);
  abortClose(silent);
  // A byte every 100 ms never trips the read time-out; the request's deadline ends it.
  int trickle = connectTo(s->port());
  ASSERT_GE(trickle, 0);
  std::string head = "GET /n HTTP/1.1\r\nX-Padding: ";
  ::send(trickle, head.data(), head.size(), MSG_NOSIGNAL);
  closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    readAll(trickle, std::chrono::milliseconds(100), &closed);
    if (!closed) ::send(trickle, "a", 1, MSG_NOSIGNAL);
  }
  EXPECT_TRUE(closed);
  abortClose(trickle);
  EXPECT_EQ(s->requestCount("/n"), 0u);
}

struct FramingCase {
  const char* name;
  std::string request;  // sent as is
  int status;
};

class DevServerFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(DevServerFraming, RefusesAndClosesWithoutReachingTheHandler) {
  devserver::Options o;
  o.http.maxBodyBytes = 4096;
  o.http.readTimeout = std::chrono::milliseconds(500);  // ends the cases that wait for more of a body
  px::test::LiveDevServer s(o);
  bool closed = false;
  std::string res = exchange(s->port(), GetParam().request, &closed);
  EXPECT_EQ(statusOf(res), GetParam().status) << res;
  EXPECT_TRUE(closed);
  EXPECT_TRUE(s->requests().empty());
  // The server goes on serving.
  EXPECT_EQ(statusOf(exchange(s->port(), kGet)), 404);
}

namespace {
const std::string kPost = "POST /p HTTP/1.1\r\nHost: x\r\n";
// Each header below the parser's line limit, all of them past the head limit.
std::string manyHeaders(int count, std::size_t size) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "X-H" + std::to_string(i) + ": " + std::string(size, 'h') + "\r\n";
  return out;
}
}  // namespace

// A request another reading of the head would see a body in, or none: what follows
// it would be served as a request of its own.
const std::string kSmuggled = "GET /n HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kSmuggledLength = std::to_string(kSmuggled.size());

INSTANTIATE_TEST_SUITE_P(
    Requests, DevServerFraming,
    ::testing::Values(
        FramingCase{"twoLengths", kPost + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 400},
        FramingCase{"twoDifferentLengths", kPost + "Content-Length: 3\r\nContent-Length: 1\r\n\r\nabc", 400},
        FramingCase{"lengthAndChunked", kPost + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
        FramingCase{"unknownCoding", kPost + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
        FramingCase{"negativeLength", kPost + "Content-Length: -1\r\n\r\n", 400},
        // The library alone would decode the escape and read "abc" as the body.
        FramingCase{"lengthEscaped", kPost + "Content-Length: %33\r\n\r\nabc", 400},
        // The library alone would end the head at the bare LF and serve what follows
        // as a request of its own.
        FramingCase{"headLineEndedBare", kPost + "X-A: 1\n\r\nGET /n HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        FramingCase{"spaceBeforeColon", kPost + "Content-Length : " + kSmuggledLength + "\r\n\r\n" + kSmuggled, 400},
        FramingCase{"tabBeforeColon", kPost + "Content-Length\t: " + kSmuggledLength + "\r\n\r\n" + kSmuggled, 400},
        FramingCase{"foldedLine", kPost + "X-A: 1\r\n Content-Length: " + kSmuggledLength + "\r\n\r\n" + kSmuggled, 400},
        FramingCase{"foldedLineByTab", kPost + "X-A: 1\r\n\tContent-Length: " + kSmuggledLength + "\r\n\r\n" + kSmuggled, 400},
        FramingCase{"bareCR", kPost + "X-A: 1\rContent-Length: " + kSmuggledLength + "\r\n\r\n" + kSmuggled, 400},
        // A line that is no field: skipped, it would leave the body to be served as a
        // request of its own.
        FramingCase{"lineWithoutColon", kPost + "Content-Length " + kSmuggledLength + "\r\n\r\n" + kSmuggled, 400},
        FramingCase{"nulInValue", kPost + "X-A: a" + std::string(1, '\0') + "b\r\n\r\n", 400},
        FramingCase{"controlInValue", kPost + "X-A: a\x01" "b\r\n\r\n", 400},
        FramingCase{"delInValue", kPost + "X-A: a\x7f\r\n\r\n", 400},
        FramingCase{"escapeInValue", kPost + "X-A: \x1b[2J\r\n\r\n", 400},
        FramingCase{"lengthNotANumber", kPost + "Content-Length: 3x\r\n\r\nabc", 400},
        FramingCase{"lengthPastTheLimit", kPost + "Content-Length: 99999999999999999999\r\n\r\nabc", 400},
        FramingCase{"bodyPastTheLimit", kPost + "Content-Length: 5000\r\n\r\nabc", 413},
        FramingCase{"chunkSizeAllOnes", kPost + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabc", 400},
        FramingCase{"chunkSizeOverflowing", kPost + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\nabc", 400},
        FramingCase{"chunkSizeNegative", kPost + "Transfer-Encoding: chunked\r\n\r\n-2\r\nabc", 400},
        FramingCase{"chunksPastTheLimit",
                    kPost + "Transfer-Encoding: chunked\r\n\r\n" + std::string("800\r\n") + std::string(0x800, 'a') + "\r\n" +
                        "800\r\n" + std::string(0x800, 'a') + "\r\n" + "800\r\n" + std::string(0x800, 'a') + "\r\n" +
                        "800\r\n" + std::string(0x800, 'a') + "\r\n" + "800\r\n" + std::string(0x800, 'a') + "\r\n0\r\n\r\n",
                    400},
        FramingCase{"chunksPastTheLimitByLittle",
                    kPost + "Transfer-Encoding: chunked\r\n\r\n" + std::string("800\r\n") + std::string(0x800, 'a') + "\r\n" +
                        "800\r\n" + std::string(0x800, 'a') + "\r\n" + "800\r\n" + std::string(0x800, 'a') + "\r\n0\r\n\r\n",
                    413},
        // The library alone would end the chunk's line at the bare LF and serve what
        // follows the body as a request of its own.
        FramingCase{"chunkLineEndedBare", kPost + "Transfer-Encoding: chunked\r\n\r\n3;x\nabc\r\n0\r\n\r\nGET /n HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        FramingCase{"chunkTrailer", kPost + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Late: 1\r\n\r\n", 400},
        FramingCase{"headPastTheLimit", "GET /n HTTP/1.1\r\n" + manyHeaders(20, 4000) + "\r\n", 400},
        FramingCase{"unknownMethod", "BREW /n HTTP/1.1\r\nHost: x\r\n\r\nGET /n HTTP/1.1\r\n\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevServerHttp, PostWithoutLengthHasNoBodyAndPipelinedRequestsAreServedInOrder) {
  px::test::LiveDevServer s;
  s->setPathReply("/a", Reply::text("A"));
  s->setPathReply("/b", Reply::text("B"));
  std::string res = exchange(s->port(), "POST /a HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  auto second = res.find("HTTP/1.1", 1);
  ASSERT_NE(second, std::string::npos) << res;
  EXPECT_EQ(bodyOf(res.substr(0, second)), "A");
  EXPECT_EQ(bodyOf(res.substr(second)), "B");
  auto log = s->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].body, "");
  EXPECT_EQ(log[1].path, "/b");
}

TEST(DevServerHttp, AnEmptyFileIsAnsweredWithItsHeadAndTheConnectionGoesOn) {
  px::test::TempDir dir;
  std::ofstream(dir.path() + "/empty.png").flush();
  devserver::Options o;
  o.staticDir = dir.path();
  px::test::LiveDevServer s(o);
  s->setPathReply("/b", Reply::text("B"));
  int fd = connectTo(s->port());
  ASSERT_GE(fd, 0);
  const std::string requests = "GET /empty.png HTTP/1.1\r\nHost: x\r\n\r\n"
                               "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
  bool closed = false;
  std::string res = readAll(fd, std::chrono::seconds(60), &closed);
  abortClose(fd);
  EXPECT_TRUE(closed);
  auto second = res.find("HTTP/1.1", 1);
  ASSERT_NE(second, std::string::npos) << res;
  EXPECT_EQ(statusOf(res), 200);
  EXPECT_NE(res.substr(0, second).find("Content-Length: 0\r\n"), std::string::npos) << res;
  EXPECT_NE(res.substr(0, second).find("Content-Type: image/png\r\n"), std::string::npos) << res;
  EXPECT_EQ(bodyOf(res.substr(0, second)), "");
  EXPECT_EQ(bodyOf(res.substr(second)), "B");
}

// A HEAD is answered with the head its GET gets and nothing after it, however the GET's
// body is sent: held in the reply, read from a file, or produced as a stream (which
// never starts). A connection kept alive goes on with its next request.
TEST(DevServerHttp, AHeadHasTheHeadOfItsGetAndNoBody) {
  px::test::TempDir dir;
  std::ofstream(dir.path() + "/file.png") << std::string(200000, 'p');
  devserver::Options o;
  o.staticDir = dir.path();
  px::test::LiveDevServer s(o);
  s->setPathReply("/short", Reply::text("short", 200, "text/plain"));
  s->setPathReply("/long", Reply::text(std::string(300000, 'l'), 200, "text/plain"));
  auto produced = std::make_shared<std::atomic<int>>(0);
  Reply live = Reply::text("", 200, "video/x-flv");
  live.stream.produce = [produced](const devserver::BodyStream::Write& write, const devserver::BodyStream::Cancelled&) {
    ++*produced;
    write("FLV", 3);
  };
  s->setPathReply("/live", live);
  s->setPathReply("/next", Reply::text("next", 200, "text/plain"));
  auto headOf = [](const std::string& response) { return response.substr(0, response.find("\r\n\r\n") + 4); };
  for (const char* path : {"/short", "/long", "/file.png", "/live", "/nothing"}) {
    SCOPED_TRACE(path);
    const std::string get = exchange(s->port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const int producedByGet = produced->load();
    bool closed = false;
    const std::string head =
        exchange(s->port(), std::string("HEAD ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &closed);
    EXPECT_TRUE(closed);
    ASSERT_NE(get.find("\r\n\r\n"), std::string::npos) << get;
    EXPECT_EQ(head, headOf(get));
    EXPECT_EQ(produced->load(), producedByGet) << "a HEAD starts no stream";
    if (std::string(path) == "/live") continue;  // a stream's connection ends with it
    const std::string kept = exchange(s->port(), std::string("HEAD ") + path +
                                                     " HTTP/1.1\r\nHost: x\r\n\r\n"
                                                     "GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string first = headOf(kept);
    EXPECT_EQ(first.substr(0, first.find("\r\n")), get.substr(0, get.find("\r\n")));
    EXPECT_EQ(statusOf(kept.substr(first.size())), 200) << kept;
    EXPECT_EQ(bodyOf(kept.substr(first.size())), "next");
  }
}

TEST(DevServerHttp, BodiesAndHeadersReachTheLogAsSent) {
  px::test::LiveDevServer s;
  // Neither inflated, nor parsed as a form, nor answered compressed or in ranges.
  std::string body = "a=1&b=%20";
  std::string res = exchange(s->port(), "POST /f?q=%41+b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Encoding: gzip\r\n"
                                        "Accept-Encoding: gzip\r\nRange: bytes=0-1\r\nX-Pct: a%20b\r\n"
                                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(statusOf(res), 404);
  auto log = s->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].body, body);
  EXPECT_EQ(log[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0].headers["content-encoding"], "gzip");
  EXPECT_EQ(log[0].headers.count("remote_addr"), 0u);
  s->setPathReply("/r", Reply::text(std::string(2000, 'r'), 200, "text/plain"));
  res = exchange(s->port(), "GET /r HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept-Encoding: gzip\r\nRange: bytes=0-9\r\n\r\n");
  EXPECT_EQ(statusOf(res), 200);
  EXPECT_EQ(bodyOf(res), std::string(2000, 'r'));
}

TEST(DevServerHttp, LogKeepsTheNewestEntriesAndCutsLongBodies) {
  devserver::Options o;
  o.log.maxEntries = 3;
  o.log.maxBodyBytes = 16;
  px::test::LiveDevServer s(o);
  for (int i = 0; i < 5; ++i)
    exchange(s->port(), "POST /raw" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 100\r\n\r\n" +
                            std::string(100, 'b'));
  auto log = s->requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, "/raw2");
  EXPECT_EQ(log[2].path, "/raw4");
  EXPECT_EQ(log[2].body, std::string(16, 'b'));
  EXPECT_EQ(log[2].bodySize, 100u);

  // The command's handler sees the whole call; the log keeps it cut, without params.
  std::size_t seen = 0;
  s->setHandler("big.call", [&](const devserver::CallRecord& call) {
    seen = call.params.dict().get("blob").str().size();
    return Reply::json(os::Dictionary{{"state", true}});
  });
  auto& c = s->cipher();
  std::string params = c.encrypt(R"({"blob":")" + std::string(500, 'x') + R"("})");
  std::string res = exchange(s->port(), "POST /call.do?cmd=big.call HTTP/1.1\r\nHost: x\r\nConnection: close\r\nheadKey: " +
                                            c.encrypt("{}") + "\r\nContent-Length: " + std::to_string(params.size()) +
                                            "\r\n\r\n" + params);
  EXPECT_EQ(statusOf(res), 200);
  EXPECT_EQ(seen, 500u);
  auto call = s->lastCall("big.call");
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->truncated);
  EXPECT_EQ(call->paramsText.size(), 16u);
  EXPECT_TRUE(call->params.isNil());
  EXPECT_EQ(s->calls().size(), 1u);

  // A byte budget drops the oldest entries too, but never the newest.
  devserver::BoundedLog<std::string> bounded;
  bounded.setLimits(10, 40);
  for (int i = 0; i < 4; ++i) bounded.push(std::string(16, 'a' + i), 16);
  EXPECT_EQ(bounded.all(), (std::vector<std::string>{std::string(16, 'c'), std::string(16, 'd')}));
  bounded.push(std::string(100, 'e'), 100);
  EXPECT_EQ(bounded.size(), 1u);
}

}  // namespace http_server_test
