// The devserver's HTTP front attacked by clients that take their time or announce
// more than they are owed: slow heads and bodies from several addresses against a
// server with few workers, and long bodies announced and held. Real sockets on
// loopback (the client addresses are 127.0.0.x), a server started for each test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Sockets.h"

namespace http_attacks_test {

using devserver::Reply;
using Clock = std::chrono::steady_clock;

namespace {

using px::test::connectFrom;

void sendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// What the server sent within `within` (up to its close).
std::string received(int fd, std::chrono::milliseconds within, bool* closed = nullptr) {
  std::string out;
  auto until = Clock::now() + within;
  char buf[4096];
  if (closed) *closed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return out;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
    if (out.find("\r\n\r\n") != std::string::npos && !closed) return out;
  }
}

// A request from `client`, an address the attack does not use, is answered within
// `within`, whatever the attack holds.
void expectAnsweredFrom(const char* client, int port, std::chrono::seconds within) {
  int honest = connectFrom(client, port);
  ASSERT_GE(honest, 0);
  sendText(honest, "GET /n HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  bool closed = false;
  std::string reply = received(honest, within, &closed);
  EXPECT_NE(reply.find("\r\n\r\nn"), std::string::npos) << reply;
  ::close(honest);
}

// Nothing sent and not closed: the server still waits for the rest of the request.
bool stillWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Bytes sent from `client` to the server on `port` that the server has not read yet
// (the receive queues of the server's sockets, as the kernel lists them).
std::size_t unreadFrom(const char* client, int port) {
  in_addr a{};
  ::inet_pton(AF_INET, client, &a);
  char local[32], remote[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::snprintf(remote, sizeof remote, "%08X:", a.s_addr);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::size_t unread = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string sl, l, r, st, queues;
    fields >> sl >> l >> r >> st >> queues;
    if (l == local && r.rfind(remote, 0) == 0 && queues.find(':') != std::string::npos)
      unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return unread;
}

// Waits until the server has read everything `client` sent it (a hang guard only).
void awaitRead(const char* client, int port) {
  for (auto until = Clock::now() + std::chrono::seconds(60); unreadFrom(client, port) > 0 && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the kernel's count
  EXPECT_EQ(unreadFrom(client, port), 0u) << client;
}

// Sends `bytes` for as long as the server reads them and has not answered; then what
// it answered (its head at least), or "" once the hang guard passes.
std::string sendUntilAnswered(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  std::string reply;
  for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return reply;
      reply.append(buf, static_cast<std::size_t>(n));
      if (reply.find("\r\n\r\n") != std::string::npos) return reply;
    } else if (p.revents & POLLOUT) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
    } else {
      return reply;  // the connection went away
    }
  }
  return reply;
}

// Stores a 12 MB object under `key`, far more than a socket's buffers hold; its bytes
// ("" when the upload failed).
std::string storeLargeObject(devserver::DevServer& s, const std::string& key) {
  std::string object(12 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>(i * 31 % 251);
  auto up = px::test::httpRequest(s.uploadURL(), {}, {{"token", s.issueUploadToken()}, {"key", key}, {"file", object}});
  EXPECT_EQ(up.status, 200) << up.body;
  return up.status == 200 ? object : std::string();
}

// How many replies in `replies` begin with `statusLine`.
std::size_t countOf(const std::string& replies, const std::string& statusLine) {
  std::size_t n = 0;
  for (std::size_t at = replies.find(statusLine); at != std::string::npos; at = replies.find(statusLine, at + 1)) ++n;
  return n;
}

std::string post(const std::string& path, const std::string& body, std::size_t announced) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + body;
}

}  // namespace

TEST(HttpAttacks, SlowRequestsFromAnyNumberOfAddressesHoldNoWorker) {
  devserver::Options o;
  o.http.maxWorkers = 16;
  // The slow requests stay open all along: none is cut off to make room.
  o.http.headTimeout = o.http.readTimeout = o.http.requestTimeout = std::chrono::seconds(60);
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  // Attack: from each of two addresses, twice as many requests as there are workers,
  // none of them whole: a head a line at a time, or a head with a body still to come.
  std::vector<int> slow;
  for (const char* from : {"127.0.0.2", "127.0.0.3"})
    for (int i = 0; i < 32; ++i) {
      int fd = connectFrom(from, s->port());
      ASSERT_GE(fd, 0);
      sendText(fd, i % 2 ? "POST /call.do?cmd=user.info HTTP/1.1\r\nHost: x\r\n"
                         : "POST /call.do?cmd=user.info HTTP/1.1\r\nHost: x\r\nContent-Length: 64\r\n\r\n{\"uid\"");
      slow.push_back(fd);
    }
  for (std::size_t i = 1; i < slow.size(); i += 2) sendText(slow[i], "X-Next: line\r\n");
  // A whole request from a third address is answered while every one of them waits.
  ASSERT_NO_FATAL_FAILURE(expectAnsweredFrom("127.0.0.4", s->port(), std::chrono::seconds(20)));
  for (int fd : slow) {
    EXPECT_TRUE(stillWaiting(fd));
    ::close(fd);
  }
  EXPECT_EQ(s->requestCount("/call.do"), 0u);
}

TEST(HttpAttacks, AHeadArrivesWholeWithinItsDeadlineHoweverItTrickles) {
  devserver::Options o;
  o.http.headTimeout = std::chrono::milliseconds(500);
  o.http.readTimeout = o.http.requestTimeout = std::chrono::seconds(60);
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  // Attack: a header line every 100 ms never leaves the connection silent for long.
  int fd = connectFrom("127.0.0.2", s->port());
  ASSERT_GE(fd, 0);
  sendText(fd, "GET /n HTTP/1.1\r\n");
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    received(fd, std::chrono::milliseconds(100), &closed);
    if (!closed) sendText(fd, "X-Line-" + std::to_string(i) + ": 1\r\n");
  }
  EXPECT_TRUE(closed);
  ::close(fd);
  EXPECT_EQ(s->requestCount("/n"), 0u);
  // A kept-alive connection's next head has the same deadline, from its first byte.
  int kept = connectFrom("127.0.0.2", s->port());
  sendText(kept, "GET /n HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(received(kept, std::chrono::seconds(10)).find("200"), std::string::npos);
  sendText(kept, "GET /n HTTP/1.1\r\n");
  closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    received(kept, std::chrono::milliseconds(100), &closed);
    if (!closed) sendText(kept, "X-Line-" + std::to_string(i) + ": 1\r\n");
  }
  EXPECT_TRUE(closed);
  ::close(kept);
  EXPECT_EQ(s->requestCount("/n"), 1u);
}

TEST(HttpAttacks, BodiesAreBoundedByWhatTheRequestIsForAndWaitOnDisk) {
  devserver::Options o;
  o.http.maxWaitingBodyBytesPerPeer = 56 * 1024 * 1024;
  // The bodies held half sent stay open all along, however long the others take.
  o.http.headTimeout = o.http.readTimeout = o.http.requestTimeout = std::chrono::seconds(600);
  px::test::LiveDevServer s(o);
  // Attack: bodies announced far past what the request needs are refused at once,
  // before any of them is sent.
  struct Case {
    std::string head;
  } cases[] = {
      {"POST /call.do?cmd=user.info HTTP/1.1\r\nHost: x\r\nContent-Length: 60000000\r\n\r\n"},
      {"POST /mobileApplepayback.do HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n"},
      {"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 60000000\r\n\r\n"},
      {"POST /rtmp/play HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 40));
    int fd = connectFrom("127.0.0.2", s->port());
    ASSERT_GE(fd, 0);
    sendText(fd, c.head);
    std::string reply = received(fd, std::chrono::seconds(20));
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    ::close(fd);
  }
  // An upload's long body, within its bound, waits for its handler on disk: a crowd
  // of them held half sent costs the server no memory.
  const std::size_t kAnnounced = 12 * 1024 * 1024, kSent = 10 * 1024 * 1024;
  const std::string part(kSent, 'p');
  std::vector<int> held;
  for (int i = 0; i < 5; ++i) {
    int fd = connectFrom("127.0.0.3", s->port());
    ASSERT_GE(fd, 0);
    sendText(fd, "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                     std::to_string(kAnnounced) + "\r\n\r\n");
    for (std::size_t sent = 0; sent < part.size();) {
      ssize_t n = ::send(fd, part.data() + sent, part.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      sent += static_cast<std::size_t>(n);
    }
    held.push_back(fd);
  }
  // Sent means in the server's socket buffers at least: wait until it has read it all.
  awaitRead("127.0.0.3", s->port());
  // Of the 50 MB they sent, the server keeps less than one body's worth in memory.
  EXPECT_LT(s->bodyBytesInMemory(), kSent);
  // The bodies waiting from one address are bounded: the next one is told to come
  // back once what has arrived of it passes the address's bound.
  int more = connectFrom("127.0.0.3", s->port());
  std::string reply = sendUntilAnswered(
      more, "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                std::to_string(kAnnounced) + "\r\n\r\n" + std::string(kAnnounced, 'p'));
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  ::close(more);
  for (int fd : held) ::close(fd);

  // An honest upload of a long picture goes through the disk whole.
  std::string token = s->issueUploadToken();
  std::string picture(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 31 % 251);
  auto up = px::test::httpRequest(s->uploadURL(), {}, {{"token", token}, {"key", "pictures/long.jpg"}, {"file", picture}});
  EXPECT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(s->storedObject("pictures/long.jpg"), picture);
}

TEST(HttpAttacks, SlowBodiesHoldWhatHasArrivedAndEachAddressKeepsAShareOfItsOwn) {
  devserver::Options o;
  const std::size_t kMB = 1024 * 1024, kKB = 1024;
  o.http.maxWaitingBodyBytes = 3 * kMB;
  o.http.maxWaitingBodyBytesPerPeer = kMB;
  o.http.bodyShareBytesPerPeer = 32 * kKB;
  // The slow bodies stay open all along.
  o.http.headTimeout = o.http.readTimeout = o.http.requestTimeout = std::chrono::seconds(600);
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  auto answer = [&](const char* from, const std::string& request) {
    int fd = connectFrom(from, s->port());
    std::string reply = sendUntilAnswered(fd, request);
    ::close(fd);
    return reply.substr(0, 12);
  };
  std::vector<int> held;

  // Attack: from four addresses, calls announcing a whole megabyte each and sending
  // one byte of it. What they announce would fill every bound; what has come is
  // next to nothing.
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
    for (int i = 0; i < 8; ++i) {
      int fd = connectFrom(from, s->port());
      ASSERT_GE(fd, 0);
      sendText(fd, post("/call.do?cmd=user.info", "{", kMB));
      held.push_back(fd);
    }
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) awaitRead(from, s->port());
  // An honest call from elsewhere is answered.
  EXPECT_EQ(answer("127.0.0.6", post("/n", "hello", 5)), "HTTP/1.1 200");
  // So is one from an address among them: what it sent is far within its share.
  EXPECT_EQ(answer("127.0.0.2", post("/n", "hello", 5)), "HTTP/1.1 200");

  // Attack: four more addresses send most of such bodies, filling the room all
  // addresses share (what is past each one's own share).
  const std::string most(800 * kKB, 'b');
  for (const char* from : {"127.0.0.7", "127.0.0.8", "127.0.0.9", "127.0.0.10"}) {
    int fd = connectFrom(from, s->port());
    ASSERT_GE(fd, 0);
    sendText(fd, post("/call.do?cmd=user.info", most, kMB));
    held.push_back(fd);
  }
  for (const char* from : {"127.0.0.7", "127.0.0.8", "127.0.0.9", "127.0.0.10"}) awaitRead(from, s->port());
  // The shared room is full: a body past a fresh address's own share is told to come back...
  EXPECT_EQ(answer("127.0.0.11", post("/n", std::string(40 * kKB, 'x'), 40 * kKB)), "HTTP/1.1 503");
  // ...while a call within its share is answered from any other address; one that
  // spent its own share on what it holds waits with the rest.
  EXPECT_EQ(answer("127.0.0.12", post("/n", "hello", 5)), "HTTP/1.1 200");
  EXPECT_EQ(answer("127.0.0.3", post("/n", "hello", 5)), "HTTP/1.1 200");
  EXPECT_EQ(answer("127.0.0.7", post("/n", "hello", 5)), "HTTP/1.1 503");
  for (int fd : held) ::close(fd);
  EXPECT_EQ(s->requestCount("/call.do"), 0u);
}

TEST(HttpAttacks, ABodyTakesNoLongerThanTheRequestsDeadline) {
  devserver::Options o;
  o.http.requestTimeout = std::chrono::milliseconds(500);
  o.http.readTimeout = std::chrono::seconds(600);
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  // Attack: a body announced long and sent a byte at a time, never silent for long.
  int fd = connectFrom("127.0.0.2", s->port());
  ASSERT_GE(fd, 0);
  sendText(fd, post("/n", "", 1000));
  bool closed = false;
  for (int i = 0; i < 600 && !closed; ++i) {
    received(fd, std::chrono::milliseconds(100), &closed);
    if (!closed) sendText(fd, "b");
  }
  EXPECT_TRUE(closed);
  ::close(fd);
  EXPECT_EQ(s->requestCount("/n"), 0u);
}

TEST(HttpAttacks, ALargeObjectGoesToSlowReadersAPieceAtATimeFromWhereItIsKept) {
  px::test::LiveDevServer s;
  const std::string object = storeLargeObject(*s, "pictures/large.jpg");
  ASSERT_FALSE(object.empty());
  const std::size_t kObject = object.size();
  // Attack: readers that ask for it and stop reading at once.
  const std::string get = "GET /pictures/large.jpg HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> readers;
  for (int i = 0; i < 24; ++i) {
    int fd = connectFrom(i % 2 ? "127.0.0.2" : "127.0.0.3", s->port(), 4096);
    ASSERT_GE(fd, 0);
    sendText(fd, get);
    readers.push_back(fd);
  }
  // Each reply has begun (its head came, the body follows it): together they hold
  // less than one copy of the object.
  for (int fd : readers) {
    char head[12];
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 60000), 0);
    ASSERT_EQ(::recv(fd, head, sizeof head, MSG_WAITALL), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(std::string(head, sizeof head), "HTTP/1.1 200");
  }
  EXPECT_LT(s->replyBytesInMemory(), kObject);
  // A reader that takes it gets all of it.
  auto whole = px::test::httpRequest(s->baseURL() + "/pictures/large.jpg");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == object) << whole.body.size();
  for (int fd : readers) ::close(fd);
}

TEST(HttpAttacks, ClientsThatNeverReadTheirRepliesHoldNoWorker) {
  devserver::Options o;
  o.http.maxWorkers = 8;
  // The readers that never read stay all along: none is let go to make room.
  o.http.writeTimeout = std::chrono::seconds(600);
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  ASSERT_FALSE(storeLargeObject(*s, "pictures/large.jpg").empty());
  // Attack: from four addresses, four times as many asks for the object as there are
  // workers, from clients that never read a byte of it.
  std::vector<int> readers;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
    for (int i = 0; i < 8; ++i) {
      int fd = connectFrom(from, s->port(), 4096);
      ASSERT_GE(fd, 0);
      sendText(fd, "GET /pictures/large.jpg HTTP/1.1\r\nHost: x\r\n\r\n");
      readers.push_back(fd);
    }
  // A request from a fifth address is answered while every one of them still holds on.
  ASSERT_NO_FATAL_FAILURE(expectAnsweredFrom("127.0.0.6", s->port(), std::chrono::seconds(30)));
  // Every reader's reply has begun (none waits for a worker) and none has ended.
  auto until = Clock::now() + std::chrono::seconds(60);
  for (int fd : readers) {
    char head[12];
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    ASSERT_GT(::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))), 0);
    ASSERT_EQ(::recv(fd, head, sizeof head, MSG_WAITALL), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(std::string(head, sizeof head), "HTTP/1.1 200");
  }
  for (int fd : readers) ::close(fd);
}

TEST(HttpAttacks, RangesAreBoundedPerConnectionAndPerAddress) {
  px::test::TempDir dir;
  std::string replay(4096, '\0');
  for (std::size_t i = 0; i < replay.size(); ++i) replay[i] = static_cast<char>('a' + i % 26);
  std::ofstream(dir.path() + "/r2001.flv", std::ios::binary) << replay;
  devserver::Options o;
  o.http.maxRangesPerConnection = 8;
  o.http.rangeBurstPerPeer = 20;
  o.http.rangesPerSecondPerPeer = 0.001;  // nothing comes back while the test runs
  px::test::LiveDevServer s(o);
  devserver::world::LiveOptions options;
  options.recordingsDir = dir.path();
  devserver::world::configureLive(*s, options);
  auto ranges = [](int count, int from) {
    std::string requests;
    for (int i = from; i < from + count; ++i)
      requests += "GET /replay/r2001.flv HTTP/1.1\r\nHost: x\r\nRange: bytes=" + std::to_string(i) + "-" +
                  std::to_string(i) + "\r\n\r\n";
    return requests;
  };
  // Everything the server answers to `requests` from `client`, up to its close.
  auto answers = [&](const char* client, const std::string& requests) {
    int fd = connectFrom(client, s->port());
    sendText(fd, requests);
    bool closed = false;
    std::string replies = received(fd, std::chrono::seconds(60), &closed);
    EXPECT_TRUE(closed);
    ::close(fd);
    return replies;
  };

  // Attack: one connection pipelining a hundred one-byte ranges. It is answered the
  // connection's few, the last of them closing it; the rest are never read.
  std::string replies = answers("127.0.0.2", ranges(100, 0));
  EXPECT_EQ(countOf(replies, "HTTP/1.1 206"), 8u);
  EXPECT_EQ(countOf(replies, "HTTP/1.1 "), 8u);
  EXPECT_NE(replies.rfind("Connection: close"), std::string::npos);
  EXPECT_NE(replies.find("\r\n\r\na"), std::string::npos);
  // More connections from the same address spend its budget, and then are refused.
  replies = answers("127.0.0.2", ranges(8, 0)) + answers("127.0.0.2", ranges(8, 0));
  EXPECT_EQ(countOf(replies, "HTTP/1.1 206"), 12u);
  EXPECT_EQ(countOf(replies, "HTTP/1.1 429"), 1u);
  EXPECT_EQ(answers("127.0.0.2", ranges(1, 0)).rfind("HTTP/1.1 429", 0), 0u);
  EXPECT_EQ(s->requestCount("/replay/r2001.flv"), 20u);
  // Another address plays the replay as ever, whole and in ranges.
  replies = answers("127.0.0.3", "GET /replay/r2001.flv HTTP/1.1\r\nHost: x\r\n\r\n" + ranges(1, 25) +
                                     "GET /replay/r2001.flv HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(countOf(replies, "HTTP/1.1 200"), 2u);
  EXPECT_EQ(countOf(replies, "HTTP/1.1 206"), 1u);
  EXPECT_NE(replies.find("\r\n\r\nz"), std::string::npos);
  EXPECT_EQ(countOf(replies, replay), 2u);
}

}  // namespace http_attacks_test
