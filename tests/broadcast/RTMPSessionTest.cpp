// The session's bit-rate controller and bandwidth measure, tick by tick on the
// manual clock, with packet queues of known play time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/Encoder/PXVideoPacket.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "broadcast/engine/Stream/RTMPSession.h"
#include "os/runloop/Clock.h"
#include "os/system/Reachability.h"
#include "tests/support/os/MainLoop.h"

namespace rtmp_session_test {

namespace {

const std::uint8_t kSlice[] = {0, 0, 0, 2, 0x41, 0x9a};

struct Codes : PXEncoderSettingDelegate {
  std::vector<std::int64_t> got;
  void encoderDidChangedState(std::int64_t code) override { got.push_back(code); }
};

class RTMPSessionTest : public ::testing::Test {
 protected:
  RTMPSessionTest() {
    settings.changeState(0);
    settings.reset();
    settings.setDelegate(codes);
  }
  ~RTMPSessionTest() override {
    session.reset();
    settings.setDelegate({});
    os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  }

  // Queues whose sending threads stop at a first, empty packet: their play time
  // stays what the test put in.
  std::shared_ptr<PXPakcetQueue> heldQueue(bool video) {
    auto q = std::make_shared<PXPakcetQueue>(video);
    q->pushPacket(q->createPacket());
    q->out_wait();
    fresh_.push_back(q);
    return q;
  }
  void addVideo(PXPakcetQueue& q, int ms, int nalType = 1) {
    auto p = std::static_pointer_cast<PXVideoPacket>(q.createPacket());
    p->setH624_size_time_dts_duration(kSlice, sizeof kSlice, next_, 0, ms, nalType);
    next_ += std::uint64_t(ms);
    q.pushPacket(p);
  }
  void addAudio(PXPakcetQueue& q, int ms) {
    auto p = std::static_pointer_cast<PXAudioPacket>(q.createPacket());
    p->pkt().nDuration = ms;
    q.pushPacket(p);
  }
  // The session, once the sending thread of each queue new to a session holds that
  // queue's first, empty packet: on a busy machine a thread that has not run yet
  // would take a packet the test queued after it.
  void start() {
    std::vector<std::pair<std::shared_ptr<PXPakcetQueue>, std::size_t>> taking;
    for (const auto& q : {video, audio}) {
      auto fresh = std::find_if(fresh_.begin(), fresh_.end(), [&](const auto& w) { return w.lock() == q; });
      if (fresh == fresh_.end()) continue;
      fresh_.erase(fresh);
      taking.emplace_back(q, q->count() - 1);
    }
    session = RTMPSession::create();
    session->setVideoPacketQueue(video);
    session->setAudioPacketQueue(audio);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto& [q, left] : taking) {
      while (q->count() != left && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(q->count(), left);
    }
  }
  // Sets the measured figure: `bytes` over `micros` of socket time, one window.
  void measure(std::uint64_t bytes, std::uint64_t micros) {
    session->bandWidthCallBack_sendSize(micros, bytes);
    os::Clock::advanceManual(4.001);
    session->bandWidthCallBack_sendSize(0, 0);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) session->timerCallBack();
  }

  std::vector<std::weak_ptr<PXPakcetQueue>> fresh_;  // queues no session has started on yet
  px::test::MainLoop loop;
  PXEncoderSetting& settings = PXEncoderSetting::shareInstance();
  std::shared_ptr<Codes> codes = std::make_shared<Codes>();
  std::shared_ptr<PXPakcetQueue> video = heldQueue(true), audio = heldQueue(false);
  std::shared_ptr<RTMPSession> session;
  std::uint64_t next_ = 1000;
};

TEST_F(RTMPSessionTest, DecisionsComeEveryThirdTickAfterTheFirstFive) {
  struct Case {
    int waitingMs;
    std::int64_t level;
    std::uint64_t bytes, micros;
    std::int64_t want;
  };
  for (auto c : {Case{500, 2, 1000000, 1000000, 3}, Case{500, 4, 1000000, 1000000, 4}, Case{500, 2, 100000, 1000000, 2},
                 Case{3200, 2, 1000000, 1000000, 1}, Case{2000, 2, 1000000, 1000000, 2}}) {
    video = heldQueue(true);
    addVideo(*video, c.waitingMs);
    start();
    measure(c.bytes, c.micros);  // 800000 or 80000
    settings.setBitrateLevel(c.level);
    ticks(5);
    EXPECT_EQ(settings.bitrateLevel(), c.level);
    ticks(1);
    EXPECT_EQ(settings.bitrateLevel(), c.want) << c.waitingMs << " ms, level " << c.level;
    session.reset();
  }
}

TEST_F(RTMPSessionTest, ABackedUpQueueIsCleanedToItsNewestKeyFrameAndTheLevelDropsToZero) {
  addVideo(*video, 3000, 5);
  addVideo(*video, 2000, 1);
  addVideo(*video, 100, 5);
  addVideo(*video, 500, 1);
  start();
  measure(1000000, 1000000);
  ticks(1);
  EXPECT_EQ(video->bufferDuration(), 600u);
  EXPECT_EQ(settings.bitrateLevel(), 0);
  EXPECT_EQ(settings.videoEncodeBitrate(), 300000);
  // Ten reachable ticks later comes the next decision (600 ms wait, figure above).
  ticks(9);
  EXPECT_EQ(settings.bitrateLevel(), 0);
  ticks(1);
  EXPECT_EQ(settings.bitrateLevel(), 1);
}

TEST_F(RTMPSessionTest, StalledAudioAndAnUnreachableNetworkRaiseCodeNine) {
  addAudio(*audio, 21000);
  start();
  loop.runUntilIdle();
  ticks(3);
  loop.runUntilIdle();
  EXPECT_EQ(codes->got, (std::vector<std::int64_t>{2, 9}));  // raised every tick, delivered once

  audio = heldQueue(false);
  session.reset();
  start();
  settings.changeState(3);
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  settings.setFlag(PXStateVideoEncode | PXStateAudio);
  ticks(1);
  EXPECT_FALSE(settings.hasFlags(PXStateVideoEncode));
  EXPECT_FALSE(settings.hasFlags(PXStateAudio));
  ticks(100);
  loop.runUntilIdle();
  EXPECT_EQ(codes->got.back(), 3);
  ticks(1);  // the 102nd
  loop.runUntilIdle();
  EXPECT_EQ(codes->got.back(), 9);
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  ticks(1);
  EXPECT_TRUE(settings.hasFlags(PXStateVideoEncode | PXStateAudio));
}

TEST_F(RTMPSessionTest, TheBandwidthFigure) {
  start();
  EXPECT_EQ(session->suggestBitrate(), 600000);
  session->bandWidthCallBack_sendSize(1000000, 250000);
  os::Clock::advanceManual(4.0);
  session->bandWidthCallBack_sendSize(1000000, 250000);
  EXPECT_EQ(session->suggestBitrate(), 600000);  // 4000 ms: not yet
  os::Clock::advanceManual(0.001);
  session->bandWidthCallBack_sendSize(500000, 0);
  EXPECT_EQ(session->suggestBitrate(), 100000);  // 160000 in whole 100000s

  // A window without measurable write time keeps the figure; one beyond the
  // integer's range is held at the top.
  measure(1000, 0);
  EXPECT_EQ(session->suggestBitrate(), 100000);
  measure(std::uint64_t(1) << 40, 1);
  EXPECT_EQ(session->suggestBitrate(), 2147400000);
}

// A packet waiting for the other stream's turn is neither in its queue nor on
// "mqueue", yet not sent: ending the live then would drop it.
TEST(RTMPSessionTurns, APacketHeldForTheOtherStreamIsNotYetSent) {
  px::test::MainLoop loop;
  PXEncoderSetting::shareInstance().reset();
  auto video = std::make_shared<PXPakcetQueue>(true), audio = std::make_shared<PXPakcetQueue>(false);
  auto session = RTMPSession::create();
  session->setVideoPacketQueue(video);
  session->setAudioPacketQueue(audio);
  EXPECT_TRUE(session->allSent());
  {
    // Sound on its way: the picture waits for it (up to four half-second waits).
    auto soundComing = audio->producing();
    auto p = std::static_pointer_cast<PXVideoPacket>(video->createPacket());
    p->setH624_size_time_dts_duration(kSlice, sizeof kSlice, 1000, 0, 50, 1);
    p->pkt().nTimeStamp = 1000;
    video->pushPacket(p);
    ASSERT_TRUE(loop.runUntil([&] { return video->count() == 0; }, 30));
    EXPECT_FALSE(session->sendQueue()->busy());
    EXPECT_FALSE(session->allSent());
  }
  // No sound after all: the picture goes once the sound is found silent.
  EXPECT_TRUE(loop.runUntil([&] { return session->allSent(); }, 30));
  session->stop();
}

}  // namespace

}  // namespace rtmp_session_test
