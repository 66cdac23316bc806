// Packets and packet queues: play time held, the order of popping, the idle list,
// cleaning back to the newest key frame, time stamps from the broadcast's zero.

#include <gtest/gtest.h>

#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "broadcast/engine/Encoder/PXVideoPacket.h"
#include "broadcast/engine/PXEncoderSetting.h"

namespace {

const std::uint8_t kSlice[] = {0, 0, 0, 2, 0x41, 0x9a};

std::shared_ptr<PXVideoPacket> picture(PXPakcetQueue& q, std::uint64_t ms, int duration, int nalType) {
  auto p = std::static_pointer_cast<PXVideoPacket>(q.createPacket());
  p->resetWithSize(sizeof kSlice);
  EXPECT_TRUE(p->setH624_size_time_dts_duration(kSlice, sizeof kSlice, ms, std::int32_t(ms), duration, nalType));
  return p;
}

class PXPakcetQueueTest : public ::testing::Test {
 protected:
  PXPakcetQueueTest() { PXEncoderSetting::shareInstance().reset(); }
  PXPakcetQueue video{true};
};

TEST_F(PXPakcetQueueTest, DurationAndOrder) {
  auto first = picture(video, 1000, 50, 5);
  video.pushPacket(first);
  video.pushPacket(picture(video, 1050, 50, 1));
  video.pushPacket(picture(video, 1100, 40, 1));
  EXPECT_EQ(video.bufferDuration(), 140u);
  EXPECT_EQ(video.popPacket(), first);
  EXPECT_EQ(video.bufferDuration(), 90u);
  video.popPacket();
  video.popPacket();
  EXPECT_EQ(video.popPacket(), nullptr);
  EXPECT_EQ(video.bufferDuration(), 0u);
  // The first video packet after a reset is at 0, whatever the encoder's clock says.
  EXPECT_EQ(first->pkt().nTimeStamp, 0u);
}

TEST_F(PXPakcetQueueTest, CleanKeepsTheNewestKeyFrameAndWhatFollows) {
  video.pushPacket(picture(video, 500, 1000, 1));  // zero at 500
  video.pushPacket(picture(video, 1500, 1000, 5));
  video.pushPacket(picture(video, 2500, 1000, 1));
  video.pushPacket(picture(video, 3500, 1000, 5));
  video.pushPacket(picture(video, 4500, 1000, 1));
  EXPECT_EQ(video.bufferDuration(), 5000u);
  EXPECT_EQ(video.videoQueueAutoClean(), 0u);  // 5000 ms: left alone
  EXPECT_EQ(video.count(), 5u);
  video.pushPacket(picture(video, 5500, 1, 1));
  EXPECT_EQ(video.videoQueueAutoClean(), 3000u);  // the key frame at 3500, from the zero at 500
  EXPECT_EQ(video.count(), 3u);
  EXPECT_EQ(video.bufferDuration(), 2001u);
  auto next = std::static_pointer_cast<PXVideoPacket>(video.popPacket());
  EXPECT_EQ(next->pkt().nNalType, 5);

  // The in semaphore counts pushes: after a clean a wait returns and finds nothing.
  PXPakcetQueue q{true};
  q.pushPacket(picture(q, 6000, 10, 1));
  q.pushPacket(picture(q, 6010, 10, 5));
  EXPECT_EQ(q.videoQueueClean(), 6010u - 500u);
  q.popPacket();
  q.in_wait();
  q.in_wait();
  EXPECT_EQ(q.popPacket(), nullptr);
}

TEST_F(PXPakcetQueueTest, CleanWithoutAKeyFrameOrAtTimeZero) {
  video.pushPacket(picture(video, 100, 10, 1));
  video.pushPacket(picture(video, 110, 10, 1));
  EXPECT_EQ(video.videoQueueClean(), 0u);
  EXPECT_EQ(video.count(), 2u);

  PXEncoderSetting::shareInstance().reset();
  PXPakcetQueue r{true};
  r.pushPacket(picture(r, 7, 10, 1));
  r.pushPacket(picture(r, 7, 10, 5));  // the newest key frame at time stamp 0
  r.pushPacket(picture(r, 17, 10, 1));
  EXPECT_EQ(r.videoQueueClean(), 0u);  // cleaned, but reads as not cleaned
  EXPECT_EQ(r.count(), 2u);
}

TEST_F(PXPakcetQueueTest, IdlePacketsAreReusedUpToALimit) {
  std::vector<std::shared_ptr<PXPacket>> out;
  for (int i = 0; i < 102; ++i) out.push_back(video.createPacket());
  for (auto& p : out) video.recyclePacket(p);
  EXPECT_EQ(video.idleCount(), PXPakcetQueue::kMaxIdlePackets);
  auto reused = video.createPacket();
  EXPECT_EQ(reused, out.front());  // first in, first reused
  EXPECT_EQ(static_cast<PXVideoPacket*>(reused.get())->pkt().nBufferSize, 1024);

  // Audio packets keep the buffer they grew to.
  PXPakcetQueue audio{false};
  auto a = std::static_pointer_cast<PXAudioPacket>(audio.createPacket());
  a->resetWithSize(300);
  audio.recyclePacket(a);
  auto again = std::static_pointer_cast<PXAudioPacket>(audio.createPacket());
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->pkt().nBufferSize, 300);
}

TEST_F(PXPakcetQueueTest, WritesPastTheBufferAreRefused) {
  PXVideoPacket p;  // 1024 bytes
  std::vector<std::uint8_t> big(1020, 0x41);
  std::uint8_t sps[6] = {0x67, 1, 2, 3, 4, 5}, pps[8] = {0x68, 1, 2, 3};
  EXPECT_FALSE(p.setSps_spsSize_Pps_ppsSize(big.data(), 1020, pps, 8));
  EXPECT_EQ(p.pkt().pWrite, p.pkt().pBuffer);
  EXPECT_TRUE(p.setSps_spsSize_Pps_ppsSize(sps, 6, pps, 4));
  EXPECT_EQ(p.pkt().nNalType, 6);
  EXPECT_FALSE(p.setH624_size_time_dts_duration(big.data(), 1020, 0, 0, 50, 1));
  EXPECT_TRUE(p.setH624_size_time_dts_duration(big.data(), 1014, 0, 0, 50, 1));
  PXAudioPacket a;  // 100 bytes
  EXPECT_FALSE(a.setAACData_aacSize_time_duration(big.data(), 101, 0, 23));
  EXPECT_TRUE(a.setAACData_aacSize_time_duration(big.data(), 100, 0, 23));
}

}  // namespace
