// The world's plays of its lives attacked: opens of streams that are no live, opens
// the origin never answers, idle plays of the filler clip held by the dozen, a crowd
// from several addresses opening and leaving a live over and over, and a crowd asking
// for an anchor's live that is on the air but not published. Real sockets
// on loopback (the client addresses are 127.0.0.x), the devserver's relay, an origin
// that accepts and never answers, and a real nginx-rtmp origin.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Json.h"
#include "tests/support/media/LiveOrigin.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Sockets.h"

namespace live_plays_test {

namespace world = devserver::world;
using Clock = std::chrono::steady_clock;
using px::test::connectFrom;

// Only keeps a hang from lasting: every wait below ends on what it waits for.
constexpr auto kHangGuard = std::chrono::seconds(60);

// An origin on loopback that accepts every connection and never answers: a relay's
// open of any stream waits on it. Counts the connections it took.
class SilentOrigin {
 public:
  SilentOrigin() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listening_, 128) == 0 &&
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listening_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        taken_.push_back(fd);
      }
    });
  }
  ~SilentOrigin() {
    stop_ = true;
    thread_.join();
    closeAll();
    ::close(listening_);
  }
  int port() const { return port_; }
  std::size_t taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_.size() + closed_;
  }
  // The opens waiting on it fail at once.
  void closeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : taken_) ::close(fd);
    closed_ += taken_.size();
    taken_.clear();
  }
  // Waits until it has taken `n` connections in all.
  bool awaitTaken(std::size_t n) {
    for (auto until = Clock::now() + kHangGuard; Clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (taken() >= n) return true;
    return false;
  }

 private:
  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> taken_;
  std::size_t closed_ = 0;
};

// Asks for `path` from `from`; the open connection.
int ask(const char* from, int port, const std::string& path) {
  int fd = connectFrom(from, port);
  if (fd < 0) return fd;
  std::string get = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
  return fd;
}

// The status line's start of the answer on `fd` ("HTTP/1.1 200"), "" when none came
// before `until` (the hang guard from now).
std::string statusLine(int fd, Clock::time_point until = Clock::now() + kHangGuard) {
  std::string out;
  while (out.size() < 12) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[12];
    ssize_t n = ::recv(fd, buf, 12 - out.size(), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(LivePlays, OpensOfNoLiveAreRefusedAtOnceAndALiveIsOpenedOnceForAFewAsksOfOneAddress) {
  px::test::LiveDevServer s;
  // Gone before the server: the opens still waiting on it then fail, and the server stops.
  SilentOrigin origin;
  ASSERT_GT(origin.port(), 0);
  world::LiveOptions options;
  options.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(origin.port()) + "/live";
  options.relayOpenTimeout = 3600;  // an open waits on the origin all along
  world::configureLive(*s, options);

  // Attack: from one address, 40 opens at once of streams no live has.
  std::mt19937 random(7);
  std::vector<int> asked;
  for (int i = 0; i < 40; ++i) asked.push_back(ask("127.0.0.2", s->port(), "/live/z" + std::to_string(random()) + ".flv"));
  for (int fd : asked) {
    EXPECT_EQ(statusLine(fd), "HTTP/1.1 404");
    ::close(fd);
  }
  EXPECT_EQ(origin.taken(), 0u);  // none of them was asked of the origin

  // Attack: from one address, asks of a live the origin never answers. The origin is
  // asked once; a few of the address's asks wait for that open, the rest are told to
  // come back at once.
  asked.clear();
  for (int i = 0; i < 40; ++i) asked.push_back(ask("127.0.0.2", s->port(), "/live/s1001.flv"));
  std::vector<int> answered;
  for (auto until = Clock::now() + kHangGuard; answered.size() < 32 && Clock::now() < until;) {
    std::vector<pollfd> open;
    for (int fd : asked) open.push_back({fd, POLLIN, 0});
    if (::poll(open.data(), open.size(), 100) <= 0) continue;
    for (const pollfd& p : open)
      if (p.revents) {
        answered.push_back(p.fd);
        std::erase(asked, p.fd);
      }
  }
  EXPECT_EQ(answered.size(), 32u);
  for (int fd : answered) {
    EXPECT_EQ(statusLine(fd), "HTTP/1.1 503");
    ::close(fd);
  }
  EXPECT_TRUE(origin.awaitTaken(1));
  EXPECT_EQ(origin.taken(), 1u);
  // An ask from another address waits for the same open. When the open fails every
  // one waiting for it is told there is no such live (an ask that came only after it
  // failed opens anew, and that open fails the same way).
  asked.push_back(ask("127.0.0.3", s->port(), "/live/s1001.flv"));
  pollfd other{asked.back(), POLLIN, 0};
  for (auto until = Clock::now() + kHangGuard; Clock::now() < until && ::poll(&other, 1, 100) == 0;) origin.closeAll();
  for (int fd : asked) {
    EXPECT_EQ(statusLine(fd), "HTTP/1.1 404");
    ::close(fd);
  }
}

TEST(LivePlays, IdlePlaysOfTheFillerClipAreBoundedPerAddress) {
  px::test::TempDir dir;
  const std::string clip = dir.path() + "/filler.flv";
  ASSERT_TRUE(px::test::writeTestStreamFile(clip, 0.4));
  devserver::Options o;
  o.world.live.fillerClip = clip;
  o.world.live.onAir = {1001};
  o.world.live.fillerLives = {1002};
  px::test::LiveDevServer s(o);
  // An entry into the password live, as anyone who read the password makes it.
  os::Dictionary params{{"uid", "10001"}, {"type", 1}, {"lid", 1002}, {"pwd", world::kSamplePassword}};
  auto entry = px::test::callSignedIn(*s, "10001", "live.enterLeave", params);
  ASSERT_TRUE(entry.get("state").toBool()) << os::json::write(os::Value(entry)).text;
  const std::string path = entry.get("url").plainText().substr(s->baseURL().size());
  ASSERT_EQ(path.rfind("/live/feed1002.", 0), 0u) << path;

  // Attack: one address plays it again and again and reads nothing, until it is told
  // to come back.
  std::vector<int> plays;
  for (int i = 0; i < 80; ++i) {
    int fd = ask("127.0.0.2", s->port(), path);
    std::string status = statusLine(fd);
    if (status != "HTTP/1.1 200") {
      EXPECT_EQ(status, "HTTP/1.1 503") << i;
      ::close(fd);
      break;
    }
    plays.push_back(fd);
  }
  EXPECT_LT(plays.size(), 64u);  // below the server's bound of streams for one address
  // Another address plays it.
  int other = ask("127.0.0.3", s->port(), path);
  EXPECT_EQ(statusLine(other), "HTTP/1.1 200");
  ::close(other);
  // A play given up gives its place back.
  ::close(plays.back());
  plays.pop_back();
  std::string again;
  for (auto until = Clock::now() + kHangGuard; Clock::now() < until && again != "HTTP/1.1 200";) {
    int fd = ask("127.0.0.2", s->port(), path);
    again = statusLine(fd);
    if (again == "HTTP/1.1 200") {
      plays.push_back(fd);
    } else {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server notices the close as it sends
    }
  }
  EXPECT_EQ(again, "HTTP/1.1 200");
  for (int fd : plays) ::close(fd);
}

TEST(LivePlays, ALiveIsReadOnceFromTheOriginForAllItsViewersWhateverTheyDo) {
  px::test::LiveDevServer s;
  // The origin asks the devserver about every play: the plays it made are counted.
  px::test::StreamServer nginx(px::test::liveOriginOptions(*s));
  ASSERT_TRUE(nginx.running()) << nginx.errorLog();
  world::LiveOptions options = px::test::livesFrom(*s, nginx);
  options.relayOpenTimeout = 30;  // only a hang guard: the open ends with the live's first bytes
  world::configureLive(*s, options);
  px::test::TestStreamPublisher anchor(nginx.rtmpURL("s1001") + "?k=" +
                                       world::streamPublishKey(s->options().imSignSecret, "s1001"));
  ASSERT_TRUE(anchor.start()) << anchor.error();
  const std::string path = "/live/s1001.flv";
  // A viewer who watches all along, taking the live as it comes.
  int watcher = ask("127.0.0.4", s->port(), path);
  ASSERT_EQ(statusLine(watcher), "HTTP/1.1 200");
  std::atomic<bool> done{false};
  std::thread watching([&] {
    char buf[16384];
    for (pollfd p{watcher, POLLIN, 0}; !done;)
      if (::poll(&p, 1, 100) > 0 && ::recv(watcher, buf, sizeof buf, 0) <= 0) break;
  });

  // Attack: six addresses open the live and leave it again, eight plays at a time
  // each, over and over.
  std::atomic<int> refused{0};
  std::vector<std::thread> crowd;
  for (int a = 0; a < 6; ++a)
    crowd.emplace_back([&, a] {
      const std::string from = "127.0.0." + std::to_string(10 + a);
      for (int round = 0; round < 10; ++round) {
        std::vector<int> plays;
        for (int i = 0; i < 8; ++i) plays.push_back(ask(from.c_str(), s->port(), path));
        for (int fd : plays) {
          std::string status = statusLine(fd);
          // The server lets go of a play it was sending only once it finds the viewer
          // gone: on a busy machine the last rounds may still fill the address's
          // plays, and it says to come back, as a player then does.
          for (auto until = Clock::now() + kHangGuard; status == "HTTP/1.1 503" && Clock::now() < until;) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fd = ask(from.c_str(), s->port(), path);
            status = statusLine(fd);
          }
          if (status != "HTTP/1.1 200") ++refused;
          ::close(fd);
        }
      }
    });
  // Meanwhile a viewer from elsewhere opens it ten times: it plays every time.
  for (int i = 0; i < 10; ++i) {
    int fd = ask("127.0.0.3", s->port(), path);
    EXPECT_EQ(statusLine(fd), "HTTP/1.1 200") << i;
    ::close(fd);
  }
  for (auto& t : crowd) t.join();
  EXPECT_EQ(refused, 0);

  // One who joins late is sent a live that plays from its first bytes.
  px::test::TempDir dir;
  const std::string file = dir.path() + "/late.flv";
  ASSERT_TRUE(px::test::saveStreamPrefix(s->baseURL() + path, file, 64 * 1024));
  auto late = px::test::inspectStreamFile(file);
  EXPECT_TRUE(late.hasVideo && late.hasAudio) << late.error;
  EXPECT_GT(late.videoFrames, 0);
  EXPECT_EQ(late.decodeErrors, 0);
  EXPECT_TRUE(late.monotonic);
  // For all of them the origin was asked to play the live once.
  EXPECT_EQ(s->requestCount("/rtmp/play"), 1u);
  done = true;
  watching.join();
  ::close(watcher);
}

// Asks `perAddress` plays of `path` at once from each of `addresses` addresses
// (127.0.0.20 on) and gives the status lines of the answers (those that came within
// the hang guard).
std::vector<std::string> crowdAsks(int port, const std::string& path, int addresses, int perAddress) {
  std::vector<int> asked;
  for (int a = 0; a < addresses; ++a) {
    const std::string from = "127.0.0." + std::to_string(20 + a);
    for (int i = 0; i < perAddress; ++i) asked.push_back(ask(from.c_str(), port, path));
  }
  std::vector<std::string> statuses;
  const auto until = Clock::now() + kHangGuard;
  for (int fd : asked) {
    statuses.push_back(statusLine(fd, until));
    ::close(fd);
  }
  return statuses;
}

TEST(LivePlays, AnAnchorsLiveIsAskedOfTheOriginOnlyWhileItsPublishLasts) {
  px::test::LiveDevServer s;
  px::test::StreamServer nginx(px::test::liveOriginOptions(*s));
  ASSERT_TRUE(nginx.running()) << nginx.errorLog();
  world::LiveOptions options = px::test::livesFrom(*s, nginx);
  // An open of a stream the origin does not have would wait all of this; every answer
  // below comes within the hang guard, long before it.
  options.relayOpenTimeout = 3600;
  world::configureLive(*s, options);
  const std::string anchor = world::kDemoUid;
  auto address = px::test::askSampleUser(*s, anchor, "live.pushAddress");
  const std::string stream = address.get("streamName").str(), path = "/live/" + stream + ".flv";
  ASSERT_TRUE(px::test::askSampleUser(*s, anchor, "live.startStop",
                                      {{"type", 1}, {"streamName", stream}, {"title", "晚间"}})
                  .get("state")
                  .toBool());
  const std::vector<std::string> notThere(4 * 8, "HTTP/1.1 404");

  // Attack: the live is on the air and never published; four addresses ask for its
  // stream eight times each at once. None of them waits for the origin.
  EXPECT_EQ(crowdAsks(s->port(), path, 4, 8), notThere);
  EXPECT_EQ(s->requestCount("/rtmp/play"), 0u);

  // Published, it plays.
  px::test::TestStreamPublisher camera(address.get("url").str());
  ASSERT_TRUE(camera.start()) << camera.error();
  int viewer = ask("127.0.0.3", s->port(), path);
  EXPECT_EQ(statusLine(viewer), "HTTP/1.1 200");
  ::close(viewer);

  // Attack: the anchor stops publishing (the live stays on the air), and the crowd
  // asks again.
  camera.stop();
  for (auto until = Clock::now() + kHangGuard; Clock::now() < until && s->requestCount("/rtmp/publish_done") == 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(s->requestCount("/rtmp/publish_done"), 1u);
  EXPECT_EQ(crowdAsks(s->port(), path, 4, 8), notThere);
}

}  // namespace live_plays_test
