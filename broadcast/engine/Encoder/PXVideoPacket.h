#pragma once
// PXVideoPacket — one H.264 packet: either a parameter-set packet (SPS and PPS only,
// nNalType 6) or one compressed picture, preceded by SPS and PPS when it is a key
// frame. Times are milliseconds from the broadcast's first video packet.

#include <cstdint>
#include <memory>

#include "broadcast/engine/Encoder/PXPacket.h"

struct PXVideoRecord {
  std::uint8_t* pSPS = nullptr;
  std::int32_t nSpsSize = 0;
  std::uint8_t* pPPS = nullptr;
  std::int32_t nPpsSize = 0;
  std::int32_t nWidth = 0, nHeight = 0;
  std::int32_t nFrameRate = 0;
  std::int32_t nBitrate = 0;
  // 5: IDR picture; 6: parameter-set packet; otherwise another picture (usually 1).
  std::int32_t nNalType = 0;
  // The picture's NAL units, each with its 4-byte big-endian length.
  std::uint8_t* pData = nullptr;
  std::int32_t nDataSize = 0;
  std::uint64_t nTimeStamp = 0;
  std::int32_t nDts = 0;
  std::int32_t nDuration = 0;
  std::uint8_t* pWrite = nullptr;
  std::uint8_t* pBuffer = nullptr;
  std::int32_t nBufferSize = 0;
};

class PXVideoPacket : public PXPacket {
 public:
  PXVideoPacket();
  const PXVideoRecord& pkt() const { return pkt_; }
  PXVideoRecord& pkt() { return pkt_; }

  // Grows the buffer to at least n bytes (never shrinks), zeroes it, rewinds, and
  // clears every field but the buffer.
  void resetWithSize(std::int32_t n) override;
  // Copies SPS then PPS into the buffer; the packet becomes a parameter-set packet.
  // False (nothing written) when they do not fit behind what the buffer holds.
  bool setSps_spsSize_Pps_ppsSize(const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps,
                                  std::int32_t ppsSize);
  // Copies one picture in. `time` is the presentation time in ms; the first video
  // packet's time becomes the broadcast's zero. `nalType` is the picture's type (the
  // type of its first slice unit). False (nothing written) when it does not fit.
  bool setH624_size_time_dts_duration(const std::uint8_t* data, std::int32_t size, std::uint64_t time, std::int32_t dts,
                                      std::int32_t duration, std::int32_t nalType);

  std::int32_t packetDuration() const override { return pkt_.nDuration; }
  std::int32_t packetSize() const override { return pkt_.nBufferSize; }

 private:
  std::int32_t room() const { return std::int32_t(pkt_.pBuffer + pkt_.nBufferSize - pkt_.pWrite); }
  PXVideoRecord pkt_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};
