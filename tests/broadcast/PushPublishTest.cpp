// The push engine against a real nginx-rtmp: what it publishes is recorded byte for
// byte as written, decodes cleanly and stays in lip sync; a server restart runs the
// failure and reconnect path; IPv6 publishing through the library additions; the
// pacing of reconnects: a refused publish is tried again at growing waits and given
// up after a bound, a network drop shorter than the bound is ridden out.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "broadcast/engine/Stream/librtmp/RTMPAdditions.h"
#include "tests/broadcast/support/FlvFile.h"
#include "tests/broadcast/support/LipSync.h"
#include "tests/broadcast/support/PushPipeline.h"
#include "tests/broadcast/support/ThrottleRelay.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/ScriptedHttpServer.h"
#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"

namespace {

using namespace px::test;

struct CodeRecorder : PXEncoderSettingDelegate {
  std::vector<std::int64_t> codes;
  void encoderDidChangedState(std::int64_t code) override { codes.push_back(code); }
};

// Waits (real time) for what other threads and nginx do; the clock does not move.
bool waitFor(MainLoop& loop, const std::function<bool()>& done, double seconds = 20) {
  return loop.runUntil(done, seconds);
}

// Ends the session as the engine does and lets nginx see the publisher go.
void finish(MainLoop& loop, PushPipeline& p, StreamServer& server, const std::string& stream) {
  p.waitSent(5);
  p.stop();
  p.session->sendQueue()->sync([] {});
  p.session.reset();
  waitFor(loop, [&] { return server.accessLog().find(stream) != std::string::npos; }, 10);
}

std::vector<std::uint8_t> amfString(const std::string& s) {
  std::vector<std::uint8_t> v{0x02, std::uint8_t(s.size() >> 8), std::uint8_t(s.size())};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

void appendNumber(std::vector<std::uint8_t>& v, const std::string& name, double x) {
  v.push_back(std::uint8_t(name.size() >> 8));
  v.push_back(std::uint8_t(name.size()));
  v.insert(v.end(), name.begin(), name.end());
  v.push_back(0x00);
  std::uint64_t bits;
  std::memcpy(&bits, &x, 8);
  for (int i = 7; i >= 0; --i) v.push_back(std::uint8_t(bits >> (8 * i)));
}

// The metadata message for the default settings (360 x 640 at 20 frames per second).
std::vector<std::uint8_t> expectedMetadata() {
  auto v = amfString("@setDataFrame");
  auto onMeta = amfString("onMetaData");
  v.insert(v.end(), onMeta.begin(), onMeta.end());
  v.push_back(0x03);
  std::vector<std::uint8_t> copyright{0x00, 0x09};
  for (char c : std::string("copyright")) copyright.push_back(std::uint8_t(c));
  auto brand = amfString("Pexora");
  copyright.insert(copyright.end(), brand.begin(), brand.end());
  v.insert(v.end(), copyright.begin(), copyright.end());
  appendNumber(v, "width", 360);
  appendNumber(v, "height", 640);
  appendNumber(v, "framerate", 20);
  appendNumber(v, "videocodecid", 7);
  v.insert(v.end(), {0x00, 0x00, 0x09});
  return v;
}

// Walks the 4-byte lengths of a video tag's NAL units: true when they cover the body
// exactly; `slice` gets the first slice's type.
bool nalUnitsCover(const std::vector<std::uint8_t>& body, int& slice) {
  std::size_t o = 5;
  slice = -1;
  while (o + 4 <= body.size()) {
    std::size_t len = std::size_t(body[o]) << 24 | std::size_t(body[o + 1]) << 16 | std::size_t(body[o + 2]) << 8 | body[o + 3];
    if (len == 0 || o + 4 + len > body.size()) return false;
    int type = body[o + 4] & 0x1F;
    if (slice < 0 && type >= 1 && type <= 5) slice = type;
    o += 4 + len;
  }
  return o == body.size();
}

// A live player on the server (librtmp in play mode): the FLV stream it gets until
// `done` holds for the tags read so far, or `seconds` pass.
class LivePlayer {
 public:
  LivePlayer(std::string url, std::function<bool(const std::vector<FlvTag>&)> done)
      : url_(std::move(url) + " live=1"), done_(std::move(done)) {
    r_ = RTMP_Alloc();
    RTMP_Init(r_);
    connected_ = RTMP_SetupURL(r_, url_.data()) && (r_->Link.timeout = 4, RTMP_Connect(r_, nullptr)) &&
                 RTMP_ConnectStream(r_, 0);
    if (connected_) thread_ = std::thread([this] { run(); });
  }
  ~LivePlayer() {
    if (thread_.joinable()) thread_.join();
    RTMP_Close(r_);
    RTMP_Free(r_);
  }
  bool connected() const { return connected_; }
  std::vector<FlvTag> tags() {
    if (thread_.joinable()) thread_.join();
    return tags_;
  }

 private:
  void run() {
    std::string flv;
    char buf[16384];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      int n = RTMP_Read(r_, buf, sizeof buf);
      if (n <= 0) break;
      flv.append(buf, std::size_t(n));
      tags_ = readFlvBytes(flv);
      if (done_(tags_)) break;
    }
  }
  std::string url_;
  std::function<bool(const std::vector<FlvTag>&)> done_;
  RTMP* r_ = nullptr;
  bool connected_ = false;
  std::thread thread_;
  std::vector<FlvTag> tags_;
};

TEST(PushPublish, TenSecondsAreRecordedAsWrittenAndDecodeInSync) {
  MainLoop loop;
  StreamServerOptions so;
  so.applicationConfig = "meta copy;";
  StreamServer server(so);
  ASSERT_TRUE(server.running()) << server.errorLog();
  auto codes = std::make_shared<CodeRecorder>();
  // A code repeats nothing: the state an earlier test left is cleared first.
  PXEncoderSetting::shareInstance().changeState(0);
  PXEncoderSetting::shareInstance().setDelegate(codes);

  PushPipeline p({server.rtmpURL("ten"), 0.1});
  ASSERT_TRUE(p.x264);
  p.startSession();
  p.render(1.0);
  ASSERT_TRUE(waitFor(loop, [&] { return p.sent(); }, 30));
  // A player joining the live gets the metadata as the engine wrote it (the server
  // passes it on unchanged); the recording holds the media.
  LivePlayer player(server.rtmpURL("ten"), [](auto& tags) {
    return std::count_if(tags.begin(), tags.end(), [](auto& t) { return t.type == 9; }) > 3;
  });
  ASSERT_TRUE(player.connected());
  p.render(9.0);
  ASSERT_TRUE(waitFor(loop, [&] { return p.sent(); }, 30));
  auto played = player.tags();
  auto avcC = p.x264->streamInfo().extraData;
  auto aacConfig = p.aac->streamInfo().extraData;
  finish(loop, p, server, "ten");
  loop.runUntilIdle();
  PXEncoderSetting::shareInstance().setDelegate({});
  EXPECT_EQ(codes->codes, (std::vector<std::int64_t>{2, 3}));

  auto tags = readFlvTags(server.recordingPath("ten"));
  ASSERT_GT(tags.size(), 300u) << server.errorLog();
  // The metadata, the AVC and the AAC sequence headers, byte for byte.
  auto meta = std::find_if(played.begin(), played.end(), [](auto& t) { return t.type == 18; });
  ASSERT_NE(meta, played.end());
  auto expected = expectedMetadata();
  ASSERT_EQ(expected.size(), 129u);
  // "@setDataFrame" tells the server to keep what follows; players get the rest of
  // the message unchanged.
  EXPECT_EQ(meta->body, std::vector<std::uint8_t>(expected.begin() + 16, expected.end()));
  auto firstVideo = std::find_if(tags.begin(), tags.end(), [](auto& t) { return t.type == 9; });
  ASSERT_NE(firstVideo, tags.end());
  std::vector<std::uint8_t> avcHeader{0x17, 0x00, 0x00, 0x00, 0x00};
  avcHeader.insert(avcHeader.end(), avcC.begin(), avcC.end());
  EXPECT_EQ(firstVideo->body, avcHeader);
  auto firstAudio = std::find_if(tags.begin(), tags.end(), [](auto& t) { return t.type == 8; });
  ASSERT_NE(firstAudio, tags.end());
  EXPECT_EQ(firstAudio->body, (std::vector<std::uint8_t>{0xAE, 0x00, 0x12, 0x08}));
  EXPECT_EQ(aacConfig, (std::vector<std::uint8_t>{0x12, 0x08}));

  // Every picture: the 5-byte tag header, then its NAL units each behind its own
  // length. (The server keeps one sequence header and writes it first; the engine
  // sends one in front of every key frame, see RTMPHelperTest.)
  // Sound and pictures reach the server interleaved in time-stamp order.
  int pictures = 0, keyFrames = 0, audioFrames = 0, outOfOrder = 0;
  std::uint32_t lastVideoTime = 0, lastAudioTime = 0, lastMediaTime = 0;
  for (auto& t : tags) {
    bool media = (t.type == 9 && t.body.size() > 1 && t.body[1] == 0x01) || (t.type == 8 && t.body.size() > 4);
    if (media) {
      if (t.timestamp < lastMediaTime) ++outOfOrder;
      lastMediaTime = std::max(lastMediaTime, t.timestamp);
    }
    if (t.type == 9) {
      ASSERT_GE(t.body.size(), 5u);
      EXPECT_GE(t.timestamp, lastVideoTime);
      lastVideoTime = t.timestamp;
      if (t.body[1] == 0x00) {
        EXPECT_EQ(t.body, avcHeader);
      } else {
        EXPECT_EQ(t.body[1], 0x01);
        EXPECT_EQ(t.body[2] | t.body[3] | t.body[4], 0);
        int slice = 0;
        EXPECT_TRUE(nalUnitsCover(t.body, slice));
        bool key = t.body[0] == 0x17;
        EXPECT_EQ(key, slice == 5);
        if (key) {
          ++keyFrames;
        } else {
          EXPECT_EQ(t.body[0], 0x27);
        }
        ++pictures;
      }
    } else if (t.type == 8 && t.body.size() > 4) {
      EXPECT_EQ(t.body[0], 0xAE);
      EXPECT_EQ(t.body[1], 0x01);
      EXPECT_GE(t.timestamp, lastAudioTime);
      lastAudioTime = t.timestamp;
      ++audioFrames;
    }
  }
  // Pictures before the sound's configuration is known are not sent, and the stream
  // then starts at a key frame: the first second may be missing.
  EXPECT_GE(pictures, 175);
  EXPECT_GE(keyFrames, 9);
  EXPECT_GE(audioFrames, 420);  // 10 s of 1024-sample frames at 44.1 kHz is 430
  EXPECT_EQ(outOfOrder, 0);

  auto report = inspectStreamFile(server.recordingPath("ten"));
  ASSERT_EQ(report.error, "");
  EXPECT_TRUE(report.hasVideo);
  EXPECT_TRUE(report.hasAudio);
  EXPECT_EQ(report.decodeErrors, 0);
  EXPECT_TRUE(report.monotonic);
  ASSERT_FALSE(report.stampFrames.empty());
  EXPECT_EQ(report.stampFrames.front() % 20, 0);
  for (std::size_t i = 1; i < report.stampFrames.size(); ++i) EXPECT_EQ(report.stampFrames[i], report.stampFrames[i - 1] + 1);

  auto sync = measureLipSync(server.recordingPath("ten"), 20);
  ASSERT_EQ(sync.error, "");
  EXPECT_GE(sync.offsetsMs.size(), 8u);
  for (double d : sync.offsetsMs) EXPECT_LT(std::fabs(d), 50.0) << "sound against picture, ms";
}

TEST(PushPublish, AServerRestartReportsTheFailureAndPublishingResumesAtAKeyFrame) {
  MainLoop loop;
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  auto codes = std::make_shared<CodeRecorder>();
  // A code repeats nothing: the state an earlier test left is cleared first.
  PXEncoderSetting::shareInstance().changeState(0);
  PXEncoderSetting::shareInstance().setDelegate(codes);

  PushPipeline p({server.rtmpURL("again"), 0});
  p.startSession();
  p.render(2.0);
  ASSERT_TRUE(waitFor(loop, [&] { return p.sent(); }));
  ASSERT_TRUE(server.restart()) << server.errorLog();
  // Pictures keep coming; the first sends meet the closed connection.
  for (int i = 0; i < 6 && std::count(codes->codes.begin(), codes->codes.end(), 3) < 2; ++i) {
    p.render(0.5);
    waitFor(loop, [&] { return p.sent(); });
    loop.runUntilIdle();
  }
  finish(loop, p, server, "again");
  loop.runUntilIdle();
  PXEncoderSetting::shareInstance().setDelegate({});
  EXPECT_EQ(codes->codes, (std::vector<std::int64_t>{2, 3, 8, 3}));

  // The new publish starts with metadata and a key frame and decodes cleanly.
  auto tags = readFlvTags(server.recordingPath("again"));
  auto firstPicture = std::find_if(tags.begin(), tags.end(), [](auto& t) { return t.type == 9 && t.body.size() > 1 && t.body[1] == 1; });
  ASSERT_NE(firstPicture, tags.end());
  EXPECT_EQ(firstPicture->body[0], 0x17);
  auto report = inspectStreamFile(server.recordingPath("again"));
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.decodeErrors, 0);
  EXPECT_GT(report.videoFrames, 0);
  ASSERT_FALSE(report.stampFrames.empty());
  EXPECT_EQ(report.stampFrames.front() % 20, 0);
}

TEST(PushPublish, TheAdditionsPublishOverIPv6AndReportEveryChunkWrite) {
  StreamServerOptions so;
  so.ipv6 = true;
  StreamServer server(so);
  ASSERT_TRUE(server.running()) << server.errorLog();
  std::string url = server.rtmpURL("six");
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  ASSERT_TRUE(RTMP_SetupURL(r, url.data()));
  // librtmp reads no bracketed address: the host is set to the IPv6 literal.
  char host[] = "::1";
  r->Link.hostname = AVal{host, 3};
  r->Link.timeout = 4;
  RTMP_EnableWrite(r);
  std::int32_t seconds = -1;
  ASSERT_TRUE(RTMP_Connect_Get_ConnectTime(r, nullptr, &seconds));
  // Whole seconds: 0 on loopback, unless a busy machine stalls the handshake.
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, r->Link.timeout);
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  getsockname(r->m_sb.sb_socket, reinterpret_cast<sockaddr*>(&local), &len);
  EXPECT_EQ(local.ss_family, AF_INET6);
  ASSERT_TRUE(RTMP_ConnectStream(r, 0));

  // One 20000-byte video message in 128-byte chunks: 12 header bytes, then one
  // byte in front of each of the 156 further chunks.
  std::vector<char> buf(RTMP_MAX_HEADER_SIZE + 20000, 0x27);
  RTMPPacket packet{};
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_packetType = RTMP_PACKET_TYPE_VIDEO;
  packet.m_nChannel = 6;
  packet.m_nInfoField2 = r->m_stream_id;
  packet.m_nBodySize = 20000;
  packet.m_body = buf.data() + RTMP_MAX_HEADER_SIZE;
  std::uint64_t micros = 0, bytes = 0;
  ASSERT_TRUE(RTMP_SendPacket_Get_SendTime_SendSize(r, &packet, 1, &micros, &bytes));
  EXPECT_EQ(bytes, 12u + 20000u + 156u);
  EXPECT_GT(micros, 0u);
  RTMP_Close(r);
  RTMP_Free(r);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.accessLog().find("six") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(server.accessLog().find("::1"), std::string::npos) << server.accessLog();
}

// The publisher behind a relay that counts its connects (each a try of the session,
// the network between them able to drop), pushing a few pictures and sounds per
// second of the session's clock.
struct PacedPush {
  PacedPush(MainLoop& loop, StreamServer& server, const std::string& stream)
      : loop(loop), relay(server.host(), server.port()),
        p({"rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/" + server.application() + "/" + stream, 0}) {
    PXEncoderSetting::shareInstance().changeState(0);
    PXEncoderSetting::shareInstance().setDelegate(codes);
  }
  ~PacedPush() { PXEncoderSetting::shareInstance().setDelegate({}); }

  // A fifth of a second of media sent as it comes, the clock standing still.
  bool push() {
    p.render(0.2);
    bool sent = waitFor(loop, [&] { return p.sent(); }, 30);
    loop.runUntilIdle();
    return sent;
  }
  // One second on the session's clock (its timer ticks), then media.
  bool second() {
    os::Clock::advanceManual(1.0);
    os::queues::fireDueForTesting();
    p.session->timerQueue()->sync([] {});
    return push();
  }
  bool raised(std::int64_t code) const { return std::count(codes->codes.begin(), codes->codes.end(), code) > 0; }
  std::string codeList() const {
    std::string s;
    for (auto c : codes->codes) s += std::to_string(c) + " ";
    return s;
  }

  MainLoop& loop;
  ThrottleRelay relay;
  std::shared_ptr<CodeRecorder> codes = std::make_shared<CodeRecorder>();
  PushPipeline p;
};

// An origin whose hook refuses the publish (as the world refuses an ended live's) is
// tried again once at once, then at waits that grow up to a few seconds of the
// session's clock; each refusal is reported (code 10), and once nothing has gone
// through for the bound the session gives up for good (code 6): nothing connects any
// more.
TEST(PushPublish, ARefusedPublishIsTriedAgainAtGrowingWaitsAndGivenUpAfterTheBound) {
  MainLoop loop;
  ScriptedHttpServer hooks;
  hooks.on("/publish", [](const auto&, auto& res) { res.status = 403; });
  StreamServerOptions so;
  so.applicationConfig = "notify_method post; on_publish " + hooks.url("/publish") + ";";
  StreamServer server(so);
  ASSERT_TRUE(server.running()) << server.errorLog();
  PacedPush push(loop, server, "refused");
  push.p.startSession();
  // Two seconds of media while the clock stands still: the first try and the one
  // right after it, no more.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(push.push());
  EXPECT_EQ(push.relay.connections(), 2) << server.accessLog();
  EXPECT_TRUE(push.raised(RTMPSession::kCodePublishRefused)) << push.codeList();

  // The clock moves on: a try a few seconds apart at most, until the bound.
  std::vector<int> triesBySecond;
  const int bound = int(RTMPSession::kGiveUpSeconds);
  for (int second = 1; second <= bound + 10; ++second) {
    ASSERT_TRUE(push.second()) << "second " << second;
    triesBySecond.push_back(push.relay.connections());
  }
  EXPECT_TRUE(push.p.session->gaveUp());
  EXPECT_TRUE(push.raised(RTMPSession::kCodeGaveUp)) << push.codeList();
  // Waits of 0.5, 1, 2 and then 4 seconds (of the second-long steps): about one try
  // in four seconds up to the bound, then none.
  const int tries = triesBySecond.back();
  EXPECT_GE(tries, 2 + bound / 4) << "it kept trying up to the bound";
  EXPECT_LE(tries, 2 + 4 + bound / 4 + 1);
  EXPECT_EQ(triesBySecond[bound + 3], tries) << "nothing connects after it gave up";
  for (int second = 1; second < int(triesBySecond.size()); ++second)
    EXPECT_LE(triesBySecond[second] - triesBySecond[second - 1], 1) << "second " << second + 1;
  push.p.stop();
}

// The network drops for ten seconds of the live: the session tries again a few times
// meanwhile, and when the network is back its next try publishes again (code 3 after
// the failure's 8), from a key frame; it does not give up.
TEST(PushPublish, ATenSecondNetworkDropIsRiddenOut) {
  MainLoop loop;
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  PacedPush push(loop, server, "drop");
  push.p.startSession();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(push.push());
  ASSERT_EQ(push.codes->codes, (std::vector<std::int64_t>{2, 3})) << server.errorLog();
  const int before = push.relay.connections();

  push.relay.setDown(true);
  for (int second = 1; second <= 10; ++second) ASSERT_TRUE(push.second()) << "second " << second;
  const int triesWhileDown = push.relay.connections() - before;
  EXPECT_GE(triesWhileDown, 2);
  EXPECT_LE(triesWhileDown, 7) << "tries while the network was down";
  EXPECT_TRUE(push.raised(8)) << push.codeList();

  push.relay.setDown(false);
  for (int second = 1; second <= 8 && push.codes->codes.back() != 3; ++second)
    ASSERT_TRUE(push.second()) << "second " << second;
  EXPECT_EQ(push.codes->codes.back(), 3) << push.codeList();
  EXPECT_FALSE(push.p.session->gaveUp());
  EXPECT_FALSE(push.raised(RTMPSession::kCodeGaveUp)) << push.codeList();
  // What goes out after the drop is a new publish that opens with a key frame.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(push.push());
  push.p.waitSent(5);
  push.p.stop();
  push.p.session->sendQueue()->sync([] {});
  push.p.session.reset();
  // nginx logs each publish as it ends: the one the drop cut, then this one.
  auto publishesLogged = [&] {
    std::string log = server.accessLog();
    int n = 0;
    for (auto at = log.find("\"drop\""); at != std::string::npos; at = log.find("\"drop\"", at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(waitFor(loop, [&] { return publishesLogged() >= 2; }, 10)) << server.accessLog();
  auto report = inspectStreamFile(server.recordingPath("drop"));
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.decodeErrors, 0);
  EXPECT_GT(report.videoFrames, 0);
}

// A stalled connection's send fails after a second, not the product's few (each
// pipeline's settings start from the product's): the tests of a silent network wait
// for less.
void shortSendTimeOut() { PXEncoderSetting::shareInstance().timeOut = 1; }

// The network goes silent (nothing passes, a connect goes unanswered, as when a phone
// has lost its way): each try waits for its own bound only, never for the kernel's
// minutes of tries. A drop longer than the give-up ends the push at the give-up's time
// (code 6, the bound after the first failed send), and nothing connects after it; a
// shorter drop is ridden out: once the network is back, the push is back (code 3)
// within one wait of the pacing.
TEST(PushPublish, ASilentNetworkIsGivenUpAtItsTimeOrFoundAgainWithinAWait) {
  RTMPSession::Pacing pacing;
  pacing.giveUpSeconds = 15;
  pacing.connectBound = 1;  // real seconds: a try over the silent network fails then
  // How long the network stays silent after the stalled connection's send failed
  // (the buffers on the way fill first, sooner or later as the bit rate goes).
  struct Case {
    const char* name;
    int silentAfterFailure;
    bool givesUp;
  } cases[] = {{"a drop longer than the give-up", int(pacing.giveUpSeconds) + 3, true}, {"a shorter drop", 8, false}};
  MainLoop loop;
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacedPush push(loop, server, c.givesUp ? "silentlong" : "silentshort");
    shortSendTimeOut();
    push.p.startSession();
    push.p.session->setPacing(pacing);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(push.push());
    ASSERT_EQ(push.codes->codes, (std::vector<std::int64_t>{2, 3})) << server.errorLog();

    push.relay.setSilent(true);
    int failedAt = -1, gaveUpAt = -1;
    for (int second = 1; second <= 200 && (failedAt < 0 || second - failedAt <= c.silentAfterFailure); ++second) {
      ASSERT_TRUE(push.second()) << "second " << second << ": " << push.codeList();
      if (failedAt < 0 && push.raised(8)) failedAt = second;
      if (gaveUpAt < 0 && push.raised(RTMPSession::kCodeGaveUp)) gaveUpAt = second;
    }
    ASSERT_GT(failedAt, 0) << "the stalled connection's send failed: " << push.codeList();
    const int connections = push.relay.connections();
    push.relay.setSilent(false);
    if (c.givesUp) {
      EXPECT_TRUE(push.p.session->gaveUp());
      EXPECT_GE(gaveUpAt - failedAt, int(pacing.giveUpSeconds)) << push.codeList();
      EXPECT_LE(gaveUpAt - failedAt, int(pacing.giveUpSeconds) + 1) << "given up late: " << push.codeList();
      for (int second = 1; second <= 5; ++second) ASSERT_TRUE(push.second());
      EXPECT_EQ(push.relay.connections(), connections) << "nothing connects after it gave up";
    } else {
      EXPECT_EQ(gaveUpAt, -1) << push.codeList();
      int back = 0;
      for (int second = 1; second <= 8 && push.codes->codes.back() != 3; ++second) {
        ASSERT_TRUE(push.second()) << "second " << second;
        back = second;
      }
      EXPECT_EQ(push.codes->codes.back(), 3) << push.codeList();
      EXPECT_LE(back, int(pacing.maxRetryWait) + 1) << "back after the network";
      EXPECT_FALSE(push.p.session->gaveUp());
    }
    push.p.stop();
  }
}

// A stop while a connect is under way over a silent network ends that connect at once:
// the session's work is over without waiting for the connect's bound, and when the
// network is back nothing of the stopped push reaches the origin.
TEST(PushPublish, AStopEndsTheConnectUnderWay) {
  MainLoop loop;
  ScriptedHttpServer hooks;
  std::atomic<int> publishes{0};
  hooks.on("/publish", [&](const auto&, auto& res) {
    ++publishes;
    res.status = 204;
  });
  StreamServerOptions so;
  so.applicationConfig = "notify_method post; on_publish " + hooks.url("/publish") + ";";
  StreamServer server(so);
  ASSERT_TRUE(server.running()) << server.errorLog();
  PacedPush push(loop, server, "stopped");
  shortSendTimeOut();
  push.p.startSession();
  RTMPSession::Pacing pacing;
  pacing.connectBound = 120;  // longer than anything here waits
  push.p.session->setPacing(pacing);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(push.push());
  ASSERT_EQ(publishes.load(), 1);

  push.relay.setSilent(true);
  // Media until the stalled connection's send fails; the next packet connects again at
  // once, and that connect waits on the silent network.
  for (int i = 0; i < 100 && !push.raised(8); ++i) {
    push.p.render(0.2);
    waitFor(loop, [&] { return push.raised(8) || push.p.sent(); }, 30);
    loop.runUntilIdle();
  }
  ASSERT_TRUE(push.raised(8)) << push.codeList();
  push.p.render(0.2);
  auto connecting = [&] { return push.p.session->sendQueue()->busy(); };
  ASSERT_TRUE(waitFor(loop, connecting, 30));
  // Still at it a while later: not a send (a send over the closed connection fails at
  // once) but the connect.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  waitFor(loop, [&] { return std::chrono::steady_clock::now() > until; }, 5);
  ASSERT_TRUE(connecting());

  push.p.stop();
  EXPECT_TRUE(waitFor(loop, [&] { return !connecting(); }, 20)) << "the connect went on after the stop";
  push.relay.setSilent(false);
  const int connections = push.relay.connections();
  const auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  waitFor(loop, [&] { return std::chrono::steady_clock::now() > quiet; }, 10);
  EXPECT_EQ(push.relay.connections(), connections) << "a connect of the stopped push went through";
  EXPECT_EQ(publishes.load(), 1) << "a publish after the stop";
}

}  // namespace
