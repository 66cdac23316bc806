// The nginx-rtmp fixture with the test publisher: a real publish is taken, recorded
// and decodes cleanly; the server restarts on its port.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/WaitUntil.h"

namespace {

using px::test::StreamServer;
using px::test::TestStreamPublisher;
using px::test::waitUntil;

TEST(StreamServer, RecordsAPublishThatDecodesCleanly) {
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  {
    TestStreamPublisher publisher(server.rtmpURL("rec1"));
    ASSERT_TRUE(publisher.start()) << publisher.error() << server.errorLog();
    ASSERT_TRUE(waitUntil([&] { return publisher.framesSent() >= 30; }, 10));
    publisher.stop();
    EXPECT_EQ(publisher.error(), "");
  }
  // nginx closes the recording when it sees the publisher go.
  ASSERT_TRUE(waitUntil([&] { return server.accessLog().find("rec1") != std::string::npos; }, 5)) << server.errorLog();
  auto r = px::test::inspectStreamFile(server.recordingPath("rec1"));
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.hasVideo);
  EXPECT_TRUE(r.hasAudio);
  EXPECT_GE(r.videoFrames, 25);
  EXPECT_EQ(r.decodeErrors, 0);
  EXPECT_TRUE(r.monotonic);
  // Every picture arrived, in order.
  ASSERT_FALSE(r.stampFrames.empty());
  for (std::size_t i = 1; i < r.stampFrames.size(); ++i) EXPECT_EQ(r.stampFrames[i], r.stampFrames[i - 1] + 1);
}

TEST(StreamServer, RestartsOnTheSamePortAndStopsForGood) {
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  int port = server.port();
  ASSERT_TRUE(server.restart()) << server.errorLog();
  EXPECT_EQ(server.port(), port);
  TestStreamPublisher publisher(server.rtmpURL("again"));
  EXPECT_TRUE(publisher.start()) << publisher.error();
  publisher.stop();
  server.stop();
  EXPECT_FALSE(server.running());
  // Nothing listens any more: publishing fails rather than hangs.
  TestStreamPublisher late(server.rtmpURL("again"));
  EXPECT_FALSE(late.start());
}

}  // namespace

namespace {

TEST(StreamServer, TakesAPublishOverIpv6LoopbackWhenAsked) {
  px::test::StreamServerOptions o;
  o.ipv6 = true;
  o.record = false;
  StreamServer server(o);
  ASSERT_TRUE(server.running()) << server.errorLog();
  TestStreamPublisher publisher(server.rtmpURL6("v6"));
  ASSERT_TRUE(publisher.start()) << publisher.error() << server.errorLog();
  ASSERT_TRUE(waitUntil([&] { return publisher.framesSent() >= 5; }, 10));
  publisher.stop();
  EXPECT_EQ(publisher.error(), "");
  EXPECT_TRUE(waitUntil([&] { return server.accessLog().find("::1") != std::string::npos; }, 5)) << server.accessLog();
}

}  // namespace
