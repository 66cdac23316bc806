// The H.264 encoder's output into packets: a parameter-set packet at a session's
// first key frame, SPS and PPS in front of every IDR picture, samples of several NAL
// units kept whole, times in milliseconds.

#include <gtest/gtest.h>

#include "broadcast/engine/Encoder/PXVideoPacket.h"
#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/PXEncoderSetting.h"

namespace {

// Feeds hand-built compressed samples straight into the H.264 encoder's output callback and checks
// the records that arrive in its packet queue. The fixture and the encoder share one queue: out()
// wraps bytes and a time into a sample and makes the call, and drain() then empties the queue in
// order. The tests compare unit types, bytes and times, and send failed, dropped or malformed
// input that must leave the queue empty.
const std::uint8_t kSps[] = {0x67, 0x4d, 0x00, 0x1e, 0xab, 0xcd};
const std::uint8_t kPps[] = {0x68, 0xee, 0x3c, 0x80};
// Length-prefixed samples.
const std::uint8_t kIdr[] = {0, 0, 0, 3, 0x65, 0x88, 0x84};
// The low five bits of a unit's first byte are its type: 0x06 gives 6 (SEI), and 0x65 gives 5 (IDR
// slice).
const std::uint8_t kSeiIdr[] = {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 3, 0x65, 0x88, 0x84};
const std::uint8_t kP[] = {0, 0, 0, 2, 0x41, 0x9a};

class PXH264EncoderOutputTest : public ::testing::Test {
 protected:
  PXH264EncoderOutputTest() {
    // The settings are one shared instance, so without this reset a time zero left by an earlier
    // test would shift the expected stamps.
    PXEncoderSetting::shareInstance().reset();
    encoder->videoPacketQueue = queue;
  }
  void out(const std::uint8_t* data, std::size_t size, bool key, std::int64_t ptsMs) {
    PXCompressedSample s;
    s.data = data;
    s.size = size;
    s.dependsOnOthers = !key;
    // Nanosecond ticks: 1050 ms becomes 1050000000 over 1000000000.
    s.pts = {ptsMs * 1000000, 1000000000};
    s.dts = s.pts;
    s.duration = {1, 20};
    s.sps = kSps;
    s.spsSize = sizeof kSps;
    s.pps = kPps;
    s.ppsSize = sizeof kPps;
    PXH264Encoder::compressionOutputCallback(encoder.get(), 0, 0, &s);
  }
  std::vector<PXVideoRecord> drain() {
    std::vector<PXVideoRecord> r;
    while (auto p = queue->popPacket()) {
      // The records hold raw pointers such as pSPS and pData, so the packets must outlive this
      // loop for the tests to read them.
      keep.push_back(p);
      r.push_back(static_cast<PXVideoPacket*>(p.get())->pkt());
    }
    return r;
  }
  std::shared_ptr<PXPakcetQueue> queue = std::make_shared<PXPakcetQueue>(true);
  std::shared_ptr<PXH264Encoder> encoder = std::make_shared<PXH264Encoder>();
  std::vector<std::shared_ptr<PXPacket>> keep;
};

bool bytesAre(const std::uint8_t* p, int n, const std::uint8_t* want, std::size_t wantSize) {
  // The size is compared first, so std::equal never reads past the end of the expected bytes.
  return p && n == int(wantSize) && std::equal(p, p + n, want);
}

TEST_F(PXH264EncoderOutputTest, KeyFramesCarryTheParameterSets) {
  out(kIdr, sizeof kIdr, true, 1000);
  out(kP, sizeof kP, false, 1050);
  out(kIdr, sizeof kIdr, true, 2000);
  auto got = drain();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].nNalType, 6);
  EXPECT_TRUE(bytesAre(got[0].pSPS, got[0].nSpsSize, kSps, sizeof kSps));
  EXPECT_TRUE(bytesAre(got[0].pPPS, got[0].nPpsSize, kPps, sizeof kPps));
  EXPECT_EQ(got[0].nWidth, 360);
  EXPECT_EQ(got[0].nHeight, 640);
  EXPECT_EQ(got[0].nFrameRate, 20);
  EXPECT_EQ(got[1].nNalType, 5);
  EXPECT_TRUE(bytesAre(got[1].pSPS, got[1].nSpsSize, kSps, sizeof kSps));
  EXPECT_TRUE(bytesAre(got[1].pData, got[1].nDataSize, kIdr, sizeof kIdr));
  EXPECT_EQ(got[1].nTimeStamp, 0u);
  EXPECT_EQ(got[1].nDuration, 50);
  EXPECT_EQ(got[2].nNalType, 1);
  EXPECT_EQ(got[2].pSPS, nullptr);
  // Stamps count from the first key frame at 1000 ms, so 1050 becomes 50.
  EXPECT_EQ(got[2].nTimeStamp, 50u);
  EXPECT_EQ(got[3].nNalType, 5);  // a later key frame: no second parameter-set packet
  EXPECT_EQ(got[3].nSpsSize, int(sizeof kSps));
  EXPECT_EQ(got[3].nTimeStamp, 1000u);
  EXPECT_EQ(encoder->mFrameCount.load(), std::uint64_t(-1));  // one parameter-set packet
}

TEST_F(PXH264EncoderOutputTest, AKeyFrameOpeningWithAnSeiIsSentWhole) {
  out(kSeiIdr, sizeof kSeiIdr, true, 0);
  auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].nNalType, 6);
  EXPECT_EQ(got[1].nNalType, 5);  // typed by its slice, not by the SEI in front
  EXPECT_TRUE(bytesAre(got[1].pData, got[1].nDataSize, kSeiIdr, sizeof kSeiIdr));
}

TEST_F(PXH264EncoderOutputTest, FailedDroppedAndMalformedSamplesAreIgnored) {
  PXCompressedSample s;
  s.data = kIdr;
  s.size = sizeof kIdr;
  PXH264Encoder::compressionOutputCallback(encoder.get(), -1, 0, &s);
  PXH264Encoder::compressionOutputCallback(encoder.get(), 0, PXH264Encoder::kInfoFrameDropped, &s);
  // The prefix announces nine bytes, but only two follow.
  const std::uint8_t overrun[] = {0, 0, 0, 9, 0x41, 0x9a};
  out(overrun, sizeof overrun, false, 0);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ((PXMediaTime{123456789, 1000000000}.milliseconds()), 123);
  // -1999 microseconds is -1.999 ms; rounding down would give -2.
  EXPECT_EQ((PXMediaTime{-1999, 1000000}.milliseconds()), -1);  // toward zero
  // A zero timescale must yield 0, not a division by zero.
  EXPECT_EQ((PXMediaTime{5, 0}.milliseconds()), 0);
}

}  // namespace
