// The pipeline's pieces end to end: the test pattern through the real H.264 and AAC
// encoders into a muxed file, read back with the demuxer and decoders; the filters'
// conversions; packet times.

#include <gtest/gtest.h>

#include <cmath>

#include "os/media/Filters.h"
#include "os/media/Media.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/media/TestStream.h"

namespace {

using namespace os::media;
using px::test::TestStreamOptions;

TEST(MediaPipeline, PacketTimesConvertExactlyToMicroseconds) {
  struct Case {
    std::int64_t ts;
    TimeBase tb;
    std::int64_t us;
  } cases[] = {
      {1500, {1, 1000}, 1500000},        // FLV milliseconds
      {90000 * 3601, {1, 90000}, 3601000000LL},  // an hour of 90 kHz, no overflow
      {1024, {1, 44100}, 23219},         // one AAC frame, truncated toward zero
      {kNoTimestamp, {1, 1000}, kNoTimestamp},
  };
  for (auto& c : cases) {
    EncodedPacket p;
    p.pts = p.dts = c.ts;
    p.timeBase = c.tb;
    EXPECT_EQ(p.ptsMicroseconds(), c.us) << c.ts << " @ " << c.tb.num << "/" << c.tb.den;
    EXPECT_EQ(p.dtsMicroseconds(), c.us);
  }
}

TEST(MediaPipeline, ScalerKeepsTheStampReadableAndResamplerKeepsTime) {
  TestStreamOptions o;
  auto i420 = px::test::drawTestPattern(o, 123456, 1700000000123);
  i420.pts = 777;
  auto stamp = px::test::readFrameStamp(i420);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->frame, 123456);
  EXPECT_EQ(stamp->captureTimeMs, 1700000000123);

  VideoScaler scaler(PixelFormat::BGRA);
  VideoFrame got;
  struct Keep : VideoSink {
    VideoFrame* out;
    void pushVideo(const VideoFrame& f) override { *out = f; }
  } keep;
  keep.out = &got;
  scaler.setOutput(&keep);
  scaler.pushVideo(i420);
  ASSERT_TRUE(got);
  EXPECT_EQ(got.format, PixelFormat::BGRA);
  EXPECT_EQ(got.width, o.width);
  EXPECT_EQ(got.pts, 777);
  stamp = px::test::readFrameStamp(got);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->frame, 123456);
  // A picture without a stamp is not mistaken for one.
  EXPECT_FALSE(px::test::readFrameStamp(VideoFrame::allocate(PixelFormat::BGRA, o.width, o.height)));

  // 48 kHz stereo float to 44.1 kHz mono s16: a second in, about a second out, the
  // time of the first sample kept.
  AudioResampler resampler(SampleFormat::S16, 44100, 1);
  std::int64_t outSamples = 0, firstPts = kNoTimestamp;
  for (int i = 0; i < 50; ++i) {
    auto in = AudioFrame::allocate(SampleFormat::F32Planar, 48000, 2, 960);
    in.pts = 5000000 + std::int64_t(i) * 20000;
    auto out = resampler.convert(in);
    if (!out) continue;
    if (firstPts == kNoTimestamp) firstPts = out.pts;
    EXPECT_EQ(out.format, SampleFormat::S16);
    EXPECT_EQ(out.channels, 1);
    outSamples += out.samples;
  }
  EXPECT_NEAR(double(outSamples), 44100, 200);
  EXPECT_NEAR(double(firstPts), 5000000, 2000);
}

TEST(MediaPipeline, PatternThroughEncodersAndMuxerDecodesFrameByFrame) {
  px::test::TempDir dir;
  for (std::string ext : {"mp4", "flv"}) {
    std::string path = dir.path() + "/pattern." + ext;
    ASSERT_TRUE(px::test::writeTestStreamFile(path, 1.0)) << ext;
    px::test::StreamFileReport r = px::test::inspectStreamFile(path);
    ASSERT_EQ(r.error, "") << ext;
    EXPECT_EQ(r.videoFrames, 20) << ext;
    EXPECT_GE(r.audioFrames, 43) << ext;  // a second of 1024-sample AAC frames
    EXPECT_EQ(r.decodeErrors, 0) << ext;
    EXPECT_TRUE(r.monotonic) << ext;
    ASSERT_EQ(r.stampFrames.size(), 20u) << ext;
    for (std::size_t i = 0; i < r.stampFrames.size(); ++i) EXPECT_EQ(r.stampFrames[i], std::int64_t(i)) << ext;
  }
}

}  // namespace
