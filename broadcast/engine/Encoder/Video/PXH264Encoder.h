#pragma once
// PXH264Encoder — the push engine's H.264 encoder. This file holds its output side:
// the compression session's output callback, which turns each compressed sample
// into the engine's video packets (a parameter-set packet with SPS and PPS, and one
// frame packet per picture, with SPS and PPS in front of every IDR picture), taken
// from and pushed into `videoPacketQueue`. Times become milliseconds here.
//
// Samples are in length-prefixed form: every NAL unit behind its 4-byte big-endian
// length. Packets keep that form whole, so a sample of several NAL units (an SEI in
// front of the slice, as libx264 writes its first IDR) reaches the stream intact.
//
// In the media pipeline the encoder's output side is a packet sink: an encoder
// that emits length-prefixed H.264 (its configuration record, the format
// description, in StreamInfo::extraData) can feed it directly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "os/media/Media.h"

// A time as the platform encoder gives it: value / timescale seconds.
struct PXMediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
  // Milliseconds, truncated toward zero; a time scale of 0 gives 0.
  std::int64_t milliseconds() const { return timescale ? value * 1000 / timescale : 0; }
};

// One compressed sample as the compression session hands it out.
struct PXCompressedSample {
  const std::uint8_t* data = nullptr;  // length-prefixed NAL units
  std::size_t size = 0;
  bool hasAttachments = true;
  bool dependsOnOthers = true;  // false on a key frame
  PXMediaTime pts, dts, duration;
  // The sample's format description: parameter set 0 (SPS) and 1 (PPS).
  const std::uint8_t* sps = nullptr;
  std::size_t spsSize = 0;
  const std::uint8_t* pps = nullptr;
  std::size_t ppsSize = 0;
};

class PXH264Encoder : public os::Object, public os::media::PacketSink {
 public:
  static constexpr std::uint32_t kInfoFrameDropped = 2;

  PXH264Encoder() = default;

  // The compression session's output callback (context: the encoder).
  static void compressionOutputCallback(void* encoder, std::int32_t status, std::uint32_t infoFlags,
                                        const PXCompressedSample* sample);
  void outPutSps(const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps, std::int32_t ppsSize);
  // `nalType`: the type of the picture's first slice unit (5 for an IDR picture).
  void h264Out(const std::uint8_t* data, std::int32_t size, PXMediaTime time, PXMediaTime dts, PXMediaTime duration,
               const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps, std::int32_t ppsSize,
               std::int32_t nalType);

  // Pipeline entry: the format description (the AVC configuration record in
  // extraData), then each encoded packet (length-prefixed, keyframe flag, times).
  void setFormatDescription(const os::media::StreamInfo& info);
  void pushPacket(const os::media::EncodedPacket& packet) override;

  // A new compression session: the next key frame brings a parameter-set packet.
  void startSession() {
    outPutFirstSPSPPS = false;
    mFrameCount = 0;
  }

  // The type of the first slice unit (1 ... 5) of a length-prefixed sample; the
  // first unit's type when it has none; -1 when the sample is malformed.
  static int firstSliceType(const std::uint8_t* data, std::size_t size);

  std::shared_ptr<PXPakcetQueue> videoPacketQueue;
  std::atomic<bool> outPutFirstSPSPPS{false};
  std::atomic<std::uint64_t> mFrameCount{0};
  std::int32_t currentBitrate = 0;

 private:
  void handleSample(std::int32_t status, std::uint32_t infoFlags, const PXCompressedSample* sample);
  std::vector<std::uint8_t> sps_, pps_;
  int fps_ = 0;
};
