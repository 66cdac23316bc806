#pragma once
// PXAudioPacket — one AAC packet: a configuration packet (nKind 1, no data) that
// tells the publishing layer the audio format, or one raw AAC frame (nKind 2).

#include <cstdint>
#include <memory>

#include "broadcast/engine/Encoder/PXPacket.h"

struct PXAudioRecord {
  std::int32_t nFrequency = 0;     // Hz
  std::int32_t nSampleSize = 0;    // bytes of one PCM frame, all channels
  std::int32_t nChannels = 0;
  std::int32_t nSampleRateIndex = 0;
  std::int32_t nKind = 0;          // 1 configuration, 2 one AAC frame
  std::int32_t nDataSize = 0;
  std::uint64_t nTimeStamp = 0;    // ms from the broadcast's zero
  std::int32_t nDuration = 0;      // ms
  std::uint8_t* pWrite = nullptr;
  std::uint8_t* pData = nullptr;
  std::uint8_t* pBuffer = nullptr;
  std::int32_t nBufferSize = 0;
};

class PXAudioPacket : public PXPacket {
 public:
  PXAudioPacket();
  const PXAudioRecord& pkt() const { return mAACPacket; }
  PXAudioRecord& pkt() { return mAACPacket; }

  void resetWithSize(std::int32_t n) override;
  // Copies one AAC frame in, timed `time` ms on the capture clock. Audio is timed
  // from the video's zero, so both streams share one time line; the caller drops
  // audio from before that zero. False (nothing written) when it does not fit.
  bool setAACData_aacSize_time_duration(const std::uint8_t* data, std::int32_t size, std::uint64_t time,
                                        std::int32_t duration);

  std::int32_t packetDuration() const override { return mAACPacket.nDuration; }
  // The base's 0: a reused audio packet keeps the buffer it has.

 private:
  PXAudioRecord mAACPacket;
  std::unique_ptr<std::uint8_t[]> buffer_;
};
