// Bit-rate control under a real bottleneck: the engine publishes to nginx through a
// token-bucket relay. Throttled to 100 kbit/s the video queue backs up, the level
// falls to 300k and the queue is cut back to its newest key frame; with the limit
// lifted the level climbs again. The session's one-second tick and its bandwidth
// window run on the manual clock, moved one second per tick here; the network and
// the encoders run in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/broadcast/support/PushPipeline.h"
#include "tests/broadcast/support/ThrottleRelay.h"
#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/media/StreamServer.h"

namespace {

using namespace px::test;

TEST(PushBitrateControl, LevelsFollowAThrottledLinkDownAndBackUp) {
  MainLoop loop;
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  ThrottleRelay relay(server.host(), server.port());
  ASSERT_GT(relay.port(), 0);
  // Well under the lowest level's bit rate, so the backlog grows even when encoding
  // runs slower than real time on a busy machine.
  relay.setRate(100000);
  auto& settings = PXEncoderSetting::shareInstance();

  std::string url = "rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/" + server.application() + "/slow";
  PushPipeline p({url, 0});
  p.startSession();
  // One second on the session's clock: its timer fires on "timerqueue".
  auto tick = [&] {
    os::Clock::advanceManual(1.0);
    os::queues::fireDueForTesting();
    p.session->timerQueue()->sync([] {});
    loop.runUntilIdle();
  };
  auto sent = [&] { return p.sent(); };
  os::queues::fireDueForTesting();  // the timer's first tick comes at once
  p.session->timerQueue()->sync([] {});

  // Throttled: pictures and sound come faster than the link takes them. Before the
  // first decision (the sixth tick) three to five seconds wait: one level down; by
  // the next tick more than five: the clean, level 0.
  std::vector<std::int64_t> levels{settings.bitrateLevel()};
  auto fillTo = [&](std::uint64_t ms) {
    for (int k = 0; k < 120 && p.videoQueue->bufferDuration() < ms; ++k) p.render(0.25);
  };
  bool cleaned = false;
  for (int i = 0; i < 6; ++i) {
    if (i < 4) p.render(0.25);
    else fillTo(i == 4 ? 3500 : 5600);
    std::uint64_t before = p.videoQueue->bufferDuration();
    tick();
    levels.push_back(settings.bitrateLevel());
    std::printf("throttled tick %d: %llu ms of video waited, level %lld\n", i, (unsigned long long)before,
                (long long)settings.bitrateLevel());
    if (p.session->tick() == RTMPSession::kTicksAfterClean - 1) {
      cleaned = true;
      EXPECT_GE(before, PXPakcetQueue::kAutoCleanDuration);
      EXPECT_LT(p.videoQueue->bufferDuration(), before);
    }
  }
  EXPECT_EQ(levels, (std::vector<std::int64_t>{3, 3, 3, 3, 3, 2, 0}));
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(settings.bitrateLevel(), 0);
  EXPECT_EQ(settings.videoEncodeBitrate(), 300000);
  p.render(0.05);  // libx264 follows the setting at the next picture
  EXPECT_EQ(p.x264->bitRate(), 300000);

  // Lifted: the backlog drains, the measured figure runs far above the bit rate,
  // and every third tick after the clean's ten raises one level.
  relay.setRate(0);
  for (int i = 0; i < 24 && settings.bitrateLevel() < 2; ++i) {
    p.render(0.25);
    ASSERT_TRUE(loop.runUntil(sent, 20)) << "the link did not drain";
    tick();
    levels.push_back(settings.bitrateLevel());
    std::printf("open tick %d: level %lld, suggested %d\n", i, (long long)settings.bitrateLevel(), p.session->suggestBitrate());
  }
  EXPECT_EQ(settings.bitrateLevel(), 2);
  EXPECT_NE(std::find(levels.begin(), levels.end(), 1), levels.end());
  EXPECT_GT(p.session->suggestBitrate(), 500000);
  p.render(0.05);
  EXPECT_EQ(p.x264->bitRate(), 500000);

  p.stop();
  p.session->sendQueue()->sync([] {});
  p.session.reset();
  ASSERT_TRUE(loop.runUntil([&] { return server.accessLog().find("slow") != std::string::npos; }, 10));
  auto report = inspectStreamFile(server.recordingPath("slow"));
  ASSERT_EQ(report.error, "");
  EXPECT_TRUE(report.hasVideo);
  EXPECT_TRUE(report.hasAudio);
  EXPECT_EQ(report.decodeErrors, 0);
  EXPECT_TRUE(report.monotonic);
  // How much of the throttled stretch the clean drops depends on the machine's
  // timing (99 frames on a busy two-core machine); what matters is a long
  // recording that decodes in order.
  EXPECT_GT(report.videoFrames, 60);
}

}  // namespace
