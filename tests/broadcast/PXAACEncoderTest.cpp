// The AAC encoder: configuration packet first, raw frames of 1024 samples timed by
// their first sample on the broadcast's time line, whatever the buffer sizes.

#include <gtest/gtest.h>

#include <cmath>

#include "broadcast/engine/Encoder/Audio/PXAACEncoder.h"
#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/PXEncoderSetting.h"

namespace {

using os::media::AudioFrame;
using os::media::SampleFormat;

class PXAACEncoderTest : public ::testing::Test {
 protected:
  PXAACEncoderTest() {
    settings.reset();
    settings.takeVideoStartPts(0);  // the video's zero: audio before it is dropped
    settings.setFlag(PXStateAudio);
    encoder->audioPacketQueue = queue;
  }

  // Buffers of `samples` each, back to back from time 0.
  void feed(int buffers, int samples) {
    for (int i = 0; i < buffers; ++i) {
      AudioFrame f = AudioFrame::allocate(SampleFormat::S16, 44100, 1, samples);
      auto* d = reinterpret_cast<std::int16_t*>(f.data[0]);
      for (int k = 0; k < samples; ++k) d[k] = std::int16_t(8000 * std::sin(double(fed_ + k) * 0.06));
      f.pts = fed_ * 1000000 / 44100;
      fed_ += samples;
      encoder->encodeSampleBuffer(f);
    }
    encoder->queue()->sync([] {});
  }

  std::vector<PXAudioRecord> drain() {
    std::vector<PXAudioRecord> out;
    while (auto p = queue->popPacket()) out.push_back(static_cast<PXAudioPacket*>(p.get())->pkt());
    return out;
  }

  PXEncoderSetting& settings = PXEncoderSetting::shareInstance();
  std::shared_ptr<PXPakcetQueue> queue = std::make_shared<PXPakcetQueue>(false);
  std::shared_ptr<PXAACEncoder> encoder = std::make_shared<PXAACEncoder>();
  std::int64_t fed_ = 0;
};

TEST_F(PXAACEncoderTest, ConfigurationThenOneFrameForEveryThousandTwentyFourSamples) {
  feed(6, 1024);
  auto got = drain();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].nKind, 1);
  EXPECT_EQ(got[0].nFrequency, 44100);
  EXPECT_EQ(got[0].nSampleSize, 2);
  EXPECT_EQ(got[0].nChannels, 1);
  EXPECT_EQ(got[0].nSampleRateIndex, 4);
  EXPECT_EQ(encoder->bytesPerSample(), 2u);
  EXPECT_EQ(settings.bytesPerSample(), 2);
  // The encoder holds its first frame back (priming); its output is timed to the
  // sound it decodes to, so the first frame before time 0 is dropped.
  std::uint64_t want[] = {0, 23, 46, 69};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i + 1].nKind, 2);
    EXPECT_EQ(got[i + 1].nTimeStamp, want[i]);
    EXPECT_EQ(got[i + 1].nDuration, 23);
    EXPECT_GT(got[i + 1].nDataSize, 0);
    EXPECT_EQ(got[i + 1].nFrequency, 44100);
  }
}

TEST_F(PXAACEncoderTest, BuffersOfAnySizeMakeEveryWholeFrameTimedByItsFirstSample) {
  feed(2, 940);  // 1880 samples: one frame, 856 wait
  EXPECT_EQ(encoder->readyPCMSize(), 856u * 2);
  feed(18, 1200);  // larger buffers: the waiting part never passes one frame
  EXPECT_LT(encoder->readyPCMSize(), 1024u * 2);
  auto got = drain();
  std::int64_t frames = (fed_ / 1024) - 1 /* priming */ - 1 /* before zero */;
  ASSERT_EQ(std::int64_t(got.size()) - 1, frames);
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_EQ(got[i].nTimeStamp, std::uint64_t((i - 1) * 1024 * 1000 / 44100)) << i;
}

TEST_F(PXAACEncoderTest, BuffersWhileAudioIsOffAreDroppedAndABitRateChangeReconfigures) {
  feed(1, 1024);
  settings.clearFlag(PXStateAudio);
  std::uint64_t waiting = encoder->readyPCMSize();
  feed(3, 1024);
  EXPECT_EQ(encoder->readyPCMSize(), waiting);
  EXPECT_EQ(drain().size(), 1u);  // the configuration only
  settings.setFlag(PXStateAudio);
  settings.setAudioEncodeBitRate(32000);
  feed(1, 1024);
  auto got = drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].nKind, 1);
}

TEST(PXAACEncoder, SamplingFrequencyIndex) {
  struct Case {
    int rate, index;
  };
  for (auto c : {Case{96000, 0}, Case{48000, 3}, Case{44100, 4}, Case{22050, 7}, Case{8000, 11}, Case{7350, 12}, Case{44000, 15}})
    EXPECT_EQ(PXAACEncoder::sampleRateIndexFor(c.rate), c.index) << c.rate;
}

}  // namespace
