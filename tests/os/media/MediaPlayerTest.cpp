// The media player against real streams: a live published into a real nginx-rtmp,
// and recordings written by the project's encoders. Media time is real time, so
// the tests pump the main loop until what they wait for has happened (bounded).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/media/MediaPlayer.h"
#include "os/media/StreamAddress.h"
#include "os/system/Application.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/ScriptedHttpServer.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"

namespace {

using namespace os::media;
using px::test::MainLoop;

// Every notification the player posts, in order, as short names.
struct NotificationLog {
  explicit NotificationLog(const std::shared_ptr<MediaPlayer>& player) : player(player) {
    auto& nc = os::NotificationCenter::defaultCenter();
    for (auto [name, tag] : {std::pair{MediaPlayer::kLoadStateDidChangeNotification, "load"},
                             std::pair{MediaPlayer::kIsPreparedToPlayDidChangeNotification, "prepared"},
                             std::pair{MediaPlayer::kPlaybackStateDidChangeNotification, "playback"}}) {
      std::string t = tag;
      tokens.push_back(nc.addObserverForName(name, os::Value(std::static_pointer_cast<os::Object>(player)), nullptr,
                                             [this, t](const os::Notification&) {
                                               auto p = this->player.lock();
                                               if (t == "load") entries.push_back("load:" + std::to_string(p->loadState()));
                                               else if (t == "playback")
                                                 entries.push_back("playback:" + std::to_string(int(p->playbackState())));
                                               else entries.push_back(t);
                                             }));
    }
  }
  ~NotificationLog() {
    for (auto& t : tokens) os::NotificationCenter::defaultCenter().removeObserver(t);
  }
  std::size_t count(const std::string& e) const { return std::count(entries.begin(), entries.end(), e); }
  std::ptrdiff_t indexOf(const std::string& e) const {
    auto it = std::find(entries.begin(), entries.end(), e);
    return it == entries.end() ? -1 : it - entries.begin();
  }
  std::string text() const {
    std::string s;
    for (auto& e : entries) s += e + " ";
    return s;
  }
  std::weak_ptr<MediaPlayer> player;
  std::vector<os::ObserverToken> tokens;
  std::vector<std::string> entries;
};

const std::string kPlayable = "load:" + std::to_string(LoadStatePlayable | LoadStatePlaythroughOK);
const std::string kStalled = "load:" + std::to_string(LoadStateStalled);
const std::string kPlaying = "playback:" + std::to_string(int(PlaybackState::Playing));
const std::string kPaused = "playback:" + std::to_string(int(PlaybackState::Paused));
const std::string kStopped = "playback:" + std::to_string(int(PlaybackState::Stopped));

std::int64_t shownFrameNumber(const MediaPlayer& p) {
  auto s = px::test::readFrameStamp(p.currentVideoFrame());
  return s ? s->frame : -1;
}

std::shared_ptr<MediaPlayer> makePlayer(const std::string& url, bool live, bool recordSound = false) {
  PlayerOptions o = PlayerOptions::defaults();
  o.logReport = false;
  if (recordSound) o.audioDevice = [] { return std::make_unique<NullAudioDevice>(true); };
  auto p = MediaPlayer::make(url, o);
  p->setLiveMode(live);
  p->setShouldAutoplay(true);
  p->setScalingMode(ScalingMode::AspectFill);
  return p;
}

TEST(MediaPlayerLive, PlaysAnRtmpLiveFromNginxAndReportsAStallWhenThePublisherStops) {
  MainLoop loop;
  px::test::StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  auto publisher = std::make_unique<px::test::TestStreamPublisher>(server.rtmpURL("s1"));
  ASSERT_TRUE(publisher->start()) << publisher->error();

  auto player = makePlayer(server.rtmpURL("s1"), true, true);
  NotificationLog log(player);
  player->view()->setFrame({0, 0, 90, 160});
  EXPECT_EQ(player->playbackState(), PlaybackState::Paused);  // never "stopped" before playing
  player->prepareToPlay();

  ASSERT_TRUE(loop.runUntil([&] { return player->isPreparedToPlay() && shownFrameNumber(*player) >= 0; }, 8))
      << log.text() << player->error();
  ASSERT_TRUE(loop.runUntil([&] { return player->loadState() == (LoadStatePlayable | LoadStatePlaythroughOK); }, 5))
      << log.text();
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(player->duration(), 0);  // a live has no length
  // The pictures move on: the burnt-in counter advances by what the publisher sent.
  std::int64_t first = shownFrameNumber(*player);
  ASSERT_TRUE(loop.runUntil([&] { return shownFrameNumber(*player) >= first + 10; }, 5)) << log.text();
  // Sound is decoded and played: the device got the tone, not silence.
  auto sound = static_cast<NullAudioDevice*>(player->audioDevice())->recorded();
  EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 5000);

  // The view shows the current frame scaled to fill: 320x180 into 90x160 scales by
  // 160/180 and crops the sides.
  auto frame = player->currentVideoFrame();
  auto snap = player->view()->snapshotImage(1);
  ASSERT_TRUE(snap);
  double s = 160.0 / 180.0, cropX = (320 * s - 90) / 2;
  for (auto [vx, vy] : {std::pair{45, 80}, std::pair{10, 150}}) {
    int fx = int((vx + 0.5 + cropX) / s), fy = int((vy + 0.5) / s);
    const std::uint8_t* px = frame.data[0] + std::size_t(fy) * frame.linesize[0] + std::size_t(fx) * 4;
    auto c = snap->pixelAt(vx, vy);
    EXPECT_NEAR(c.r * 255, px[2], 40) << vx << "," << vy;
    EXPECT_NEAR(c.g * 255, px[1], 40) << vx << "," << vy;
    EXPECT_NEAR(c.b * 255, px[0], 40) << vx << "," << vy;
  }

  // Order of the first notifications: prepared, then playing.
  ASSERT_GE(log.indexOf("prepared"), 0);
  EXPECT_LT(log.indexOf("prepared"), log.indexOf(kPlaying));
  // (A machine too busy to keep the publisher in real time may stall the live
  // before this point too; that is a true stall, so it is not counted here.)

  // The publisher goes: the buffer runs dry and the player says so, exactly.
  publisher->stop();
  ASSERT_TRUE(loop.runUntil([&] { return player->loadState() == LoadStateStalled; }, 5)) << log.text();
  EXPECT_EQ(log.entries.back(), kStalled);
  EXPECT_EQ(log.count(kStopped), 0u);

  // A publisher comes back: the data flows again and so do the pictures.
  px::test::TestStreamOptions second;
  second.firstFrameNumber = 100000;
  publisher = std::make_unique<px::test::TestStreamPublisher>(server.rtmpURL("s1"), second);
  ASSERT_TRUE(publisher->start()) << publisher->error();
  ASSERT_TRUE(loop.runUntil([&] { return player->loadState() == (LoadStatePlayable | LoadStatePlaythroughOK); }, 8))
      << log.text();
  ASSERT_TRUE(loop.runUntil([&] { return shownFrameNumber(*player) >= 100000; }, 3)) << "the new publish is shown";
  std::int64_t resumed = shownFrameNumber(*player);
  ASSERT_TRUE(loop.runUntil([&] { return shownFrameNumber(*player) >= resumed + 5; }, 3));
  player->shutdown();
}

TEST(MediaPlayerLive, RepullOpensAgainAndStopNeverComesBeforePlaying) {
  MainLoop loop;
  px::test::StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  px::test::TestStreamPublisher publisher(server.rtmpURL("s2"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  auto player = makePlayer(server.rtmpURL("s2"), true);
  NotificationLog log(player);
  // In a window, the first picture of each opening is on its way until it shows.
  auto window = std::make_shared<os::ui::Window>();
  window->addSubview(player->view());
  auto waiting = [] { return MediaPlayer::firstPicturesOnTheirWay(); };
  EXPECT_EQ(waiting(), 0u);
  player->prepareToPlay();
  EXPECT_EQ(waiting(), 1u);
  ASSERT_TRUE(loop.runUntil([&] { return player->displayedFrameCount() > 3 && waiting() == 0; }, 8)) << log.text();
  // Preparing again (the re-pull of a stalled live) opens a new connection and is
  // announced as prepared once more.
  player->prepareToPlay();
  EXPECT_FALSE(player->isPreparedToPlay());
  EXPECT_EQ(waiting(), 1u);
  ASSERT_TRUE(loop.runUntil(
      [&] { return log.count("prepared") == 2 && player->displayedFrameCount() > 3 && waiting() == 0; }, 8))
      << log.text();
  EXPECT_EQ(log.count(kStopped), 0u);
  player->stop();
  EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
  player->shutdown();
  loop.runUntilIdle();
  EXPECT_EQ(log.count(kStopped), 1u) << log.text();
}

class MediaPlayerReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new px::test::TempDir();
    ASSERT_TRUE(px::test::writeTestStreamFile(path(), 3.0));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path() { return dir_->path() + "/replay.mp4"; }
  static px::test::TempDir* dir_;
};
px::test::TempDir* MediaPlayerReplay::dir_ = nullptr;

TEST_F(MediaPlayerReplay, SeeksPausesAndPlaysToTheEnd) {
  MainLoop loop;
  auto player = makePlayer(path(), false);
  player->setShouldAutoplay(false);
  NotificationLog log(player);
  player->prepareToPlay();
  ASSERT_TRUE(loop.runUntil([&] { return player->isPreparedToPlay() && shownFrameNumber(*player) == 0; }, 5))
      << log.text() << player->error();
  EXPECT_NEAR(player->duration(), 3.1, 0.1);
  EXPECT_EQ(player->playbackState(), PlaybackState::Paused);

  // Seeking while paused shows the picture at the new time at once. The recording
  // starts with the sound, 1024 samples before the first picture (AAC priming), so
  // picture n is on screen from n/20 + 1024/44100 s.
  auto pictureAt = [](double t) { return std::int64_t(std::floor((t - 1024.0 / 44100) * 20)); };
  player->setCurrentPlaybackTime(2.0);
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 2.0);
  ASSERT_TRUE(loop.runUntil([&] { return shownFrameNumber(*player) == pictureAt(2.0); }, 5))
      << shownFrameNumber(*player);
  EXPECT_NEAR(player->currentPlaybackTime(), 2.0, 0.05);

  // Seeking back, then playing: time and pictures move on from there.
  player->setCurrentPlaybackTime(0.5);
  ASSERT_TRUE(loop.runUntil([&] { return shownFrameNumber(*player) == pictureAt(0.5); }, 5))
      << shownFrameNumber(*player);
  player->play();
  EXPECT_EQ(player->playbackState(), PlaybackState::Playing);
  ASSERT_TRUE(loop.runUntil([&] { return player->currentPlaybackTime() > 1.0; }, 5));
  player->pause();
  EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
  double at = player->currentPlaybackTime();
  auto shown = player->displayedFrameCount();
  loop.runUntil([] { return false; }, 0.3);  // real time passes; a paused clock does not move
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), at);
  EXPECT_LE(player->displayedFrameCount(), shown + 1);

  player->play();
  ASSERT_TRUE(loop.runUntil([&] { return player->playbackState() == PlaybackState::Stopped; }, 6)) << log.text();
  EXPECT_NEAR(player->currentPlaybackTime(), player->duration(), 0.01);
  EXPECT_GE(shownFrameNumber(*player), 58);
  // Prepared, paused/playing changes, then one stop at the end and nothing stalled.
  EXPECT_EQ(log.count(kStopped), 1u) << log.text();
  EXPECT_EQ(log.entries.back(), kStopped) << log.text();
  EXPECT_LT(log.indexOf(kPlaying), log.indexOf(kStopped));
  EXPECT_EQ(log.count(kStalled), 0u) << log.text();
  EXPECT_EQ(log.count("prepared"), 1u);
  player->shutdown();
}

TEST_F(MediaPlayerReplay, PausesInTheBackgroundWhenAsked) {
  MainLoop loop;
  for (bool pauseInBackground : {true, false}) {
    auto player = makePlayer(path(), false);
    player->setPauseInBackground(pauseInBackground);
    player->prepareToPlay();
    ASSERT_TRUE(loop.runUntil([&] { return player->isPlaying(); }, 5));
    auto& nc = os::NotificationCenter::defaultCenter();
    nc.postNotificationName(os::Application::kDidEnterBackgroundNotification);
    EXPECT_EQ(player->isPlaying(), !pauseInBackground);
    nc.postNotificationName(os::Application::kWillEnterForegroundNotification);
    EXPECT_TRUE(player->isPlaying());
    player->shutdown();
  }
}

TEST_F(MediaPlayerReplay, KeepsItsPacketQueuesBounded) {
  MainLoop loop;
  PlayerOptions o = PlayerOptions::defaults();
  o.logReport = false;
  o.maxBufferDuration = 1.0;
  auto player = MediaPlayer::make(path(), o);
  player->prepareToPlay();  // no autoplay: it loads and waits
  ASSERT_TRUE(loop.runUntil([&] { return player->isPreparedToPlay() && player->bufferedDuration() >= 1.0; }, 5));
  loop.runUntil([] { return false; }, 0.3);  // the reader would go on reading if nothing held it
  EXPECT_LT(player->bufferedDuration(), 1.3);
  player->shutdown();
}

// A recording whose connection is cut midway has not ended: what was read plays,
// the failure is reported where the end would be (no "stopped"), and preparing
// again carries on from there to the real end.
TEST_F(MediaPlayerReplay, AConnectionCutMidwayIsAFailureAndPreparingAgainCarriesOn) {
  MainLoop loop;
  std::ifstream in(path(), std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  const std::size_t cut = file.size() * 6 / 10;
  px::test::ScriptedHttpServer server;
  std::atomic<bool> cutDone{false};
  server.on("/replay/a.mp4", [&](const httplib::Request&, httplib::Response& res) {
    if (cutDone.exchange(true)) {
      res.set_content(file, "video/mp4");  // the library answers byte ranges
      return;
    }
    res.set_content_provider(file.size(), "video/mp4",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= cut) return false;  // the connection drops
                               return sink.write(file.data() + offset, std::min(length, cut - offset));
                             });
  });
  auto player = makePlayer(server.url("/replay/a.mp4"), false);
  NotificationLog log(player);
  player->prepareToPlay();
  ASSERT_TRUE(loop.runUntil([&] { return player->loadState() == LoadStateStalled && !player->error().empty(); }, 10))
      << log.text();
  EXPECT_EQ(log.count(kStopped), 0u) << log.text();
  double at = player->currentPlaybackTime();
  EXPECT_GT(at, 0.5);
  EXPECT_LT(at, 2.9);
  std::int64_t shown = shownFrameNumber(*player);
  player->prepareToPlay();
  ASSERT_TRUE(loop.runUntil([&] { return player->playbackState() == PlaybackState::Stopped; }, 10)) << log.text();
  EXPECT_GE(shownFrameNumber(*player), 58);
  EXPECT_GT(shown, 5) << "it had played a good part before the cut";
  player->shutdown();
}

// The HTTP-FLV road of a live: an FLV served over HTTP, opened in live mode.
TEST(MediaPlayerLive, PlaysAnHttpFlvInLiveMode) {
  MainLoop loop;
  px::test::TempDir dir;
  std::string file = dir.path() + "/live.flv";
  ASSERT_TRUE(px::test::writeTestStreamFile(file, 1.5));
  px::test::LiveDevServer dev;
  std::ifstream in(file, std::ios::binary);
  dev->addStaticFile("/live/a.flv", std::string(std::istreambuf_iterator<char>(in), {}), "video/x-flv");
  auto player = makePlayer(dev->baseURL() + "/live/a.flv", true);
  NotificationLog log(player);
  player->prepareToPlay();
  ASSERT_TRUE(loop.runUntil([&] { return player->playbackState() == PlaybackState::Stopped; }, 6)) << log.text();
  EXPECT_GE(shownFrameNumber(*player), 25);
  EXPECT_LT(log.indexOf("prepared"), log.indexOf(kStopped));
  player->shutdown();
}

// A loopback listener that either answers garbage or never answers.
class RawServer {
 public:
  explicit RawServer(bool garbage) : garbage_(garbage) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      if (garbage_) {
        std::string junk(4096, '\x5a');
        for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 131 + 7) & 0xff);
        [[maybe_unused]] auto n = ::send(c, junk.data(), junk.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_RDWR);
      } else {
        while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(c);
    });
  }
  ~RawServer() {
    done_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  bool garbage_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(MediaPlayerBadInput, FailuresStallWithoutStoppingAndShutdownIsPrompt) {
  MainLoop loop;
  px::test::TempDir dir;
  std::string truncated = dir.path() + "/cut.flv";
  ASSERT_TRUE(px::test::writeTestStreamFile(truncated, 2.0));
  std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) * 6 / 10);
  RawServer garbage(true);
  px::test::LiveDevServer dev;
  std::string garbageURL = "rtmp://127.0.0.1:" + std::to_string(garbage.port()) + "/live/x";

  struct Case {
    std::string name, url;
    bool live;
  } failing[] = {
      {"missing file", dir.path() + "/nothing-here.mp4", false},
      {"garbage on the RTMP port", garbageURL, true},
      {"404 over HTTP", dev->baseURL() + "/replays/none.mp4", false},
  };
  auto window = std::make_shared<os::ui::Window>();
  for (auto& c : failing) {
    auto player = makePlayer(c.url, c.live);
    NotificationLog log(player);
    window->addSubview(player->view());
    player->prepareToPlay();
    ASSERT_TRUE(loop.runUntil([&] { return player->loadState() == LoadStateStalled; }, 8)) << c.name << log.text();
    EXPECT_NE(player->error(), "") << c.name;
    EXPECT_EQ(MediaPlayer::firstPicturesOnTheirWay(), 0u) << c.name << ": no picture is coming";
    EXPECT_FALSE(player->isPreparedToPlay()) << c.name;
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused) << c.name;
    EXPECT_EQ(log.count(kStopped), 0u) << c.name;
    player->shutdown();
  }

  // A cut recording plays what it has and ends.
  {
    auto player = makePlayer(truncated, false);
    NotificationLog log(player);
    player->prepareToPlay();
    ASSERT_TRUE(loop.runUntil([&] { return player->playbackState() == PlaybackState::Stopped; }, 6)) << log.text();
    EXPECT_GE(shownFrameNumber(*player), 15);  // the last picture there is, about 60 % in
    player->shutdown();
  }

  // A server that accepts and then says nothing: shutting down does not wait for it.
  // The network timeout is set past any test's life, so a shutdown that waited for
  // the server (or for that timeout) would not return before the test's own time
  // limit ends it.
  RawServer silent(false);
  PlayerOptions o = PlayerOptions::defaults();
  o.logReport = false;
  o.networkTimeout = 24 * 3600;
  auto player = MediaPlayer::make("rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/x", o);
  player->setLiveMode(true);
  player->setShouldAutoplay(true);
  player->prepareToPlay();
  loop.runUntil([] { return false; }, 0.2);
  player->shutdown();
  EXPECT_FALSE(player->isPreparedToPlay());
}

}  // namespace

namespace {
// Addresses as a server may answer them: one URL each, or text that would hand the
// RTMP library options of its own (what follows a space) or smuggle other lines.
TEST(StreamAddress, OnlyOneWholeUrlIsUsable) {
  struct Case {
    const char* url;
    bool usable;
  } cases[] = {
      {"rtmp://10.1.2.3/live/x", true},
      {"rtmp://[2001:db8::1]:1935/live/x?token=a%20b", true},
      {"http://pull.example.com:8080/live/x.flv", true},
      {"RTMP://Push.Example.com/live/x", true},
      {"rtmp://10.1.2.3/live/x socks=10.9.9.9:1080", false},
      {"rtmp://10.1.2.3/live/x\tswfVfy=1", false},
      {"rtmp://10.1.2.3/live/x\r\n", false},
      {"rtmp://10.1.2.3/live/\x01x", false},
      {"rtmp://user@10.1.2.3/live/x", false},
      {"rtmp://10.1.2.3:99999/live/x", false},
      {"rtmp:///live/x", false},
      {"rtmp://[2001:db8::1/live/x", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUsableStreamAddress(c.url), c.usable) << c.url;
  EXPECT_FALSE(isUsableStreamAddress("rtmp://10.1.2.3/" + std::string(kMaxStreamAddressBytes, 'x')));
}
}  // namespace

// The player refuses such an address before it connects anywhere: no connection
// reaches the proxy the text names, and the failure is the one of an address that
// cannot be opened.
TEST(MediaPlayerBadInput, AnAddressCarryingLibraryOptionsIsRefusedBeforeAnyConnection) {
  MainLoop loop;
  int proxy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(proxy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(proxy, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(::listen(proxy, 4), 0);
  const std::string at = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  for (const std::string& url : {"rtmp://127.0.0.1:1/live/x socks=" + at, "rtmp://127.0.0.1:1/live/x\nsocks=" + at}) {
    auto player = makePlayer(url, true);
    player->prepareToPlay();
    ASSERT_TRUE(loop.runUntil([&] { return player->loadState() == LoadStateStalled; }, 8)) << url;
    EXPECT_NE(player->error(), "") << url;
    player->shutdown();
  }
  pollfd p{proxy, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0) << "a connection reached the proxy";
  ::close(proxy);
}
