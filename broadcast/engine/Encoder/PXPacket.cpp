/*
 * Stores encoded video and audio in reusable buffers and times both against the video's start. A
 * packet is reset first, which empties the record and puts the write pointer at the buffer's
 * start; the setters then copy data in behind that pointer and advance it. The record's pointers
 * lead into the packet's own buffer, so they hold only until the next reset.
 */
#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/Encoder/PXVideoPacket.h"

#include <cstring>

#include "broadcast/engine/PXEncoderSetting.h"

// ---- PXVideoPacket ----

PXVideoPacket::PXVideoPacket() { resetWithSize(1024); }

// The buffer is replaced only when it is too small, so a reused packet keeps its largest capacity:
// after 5000 bytes, a reset to 1024 still leaves room for 5000.
void PXVideoPacket::resetWithSize(std::int32_t n) {
  if (n < 0) n = 0;
  if (pkt_.nBufferSize < n || !buffer_) {
    buffer_.reset(new std::uint8_t[std::size_t(std::max(n, 1))]);
    pkt_.nBufferSize = n;
  }
  std::memset(buffer_.get(), 0, std::size_t(pkt_.nBufferSize));
  // Saved because the next line wipes the whole record, capacity included.
  std::int32_t capacity = pkt_.nBufferSize;
  pkt_ = PXVideoRecord{};
  pkt_.pBuffer = buffer_.get();
  pkt_.nBufferSize = capacity;
  pkt_.pWrite = pkt_.pBuffer;
}

bool PXVideoPacket::setSps_spsSize_Pps_ppsSize(const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps,
                                               std::int32_t ppsSize) {
  // Added in 64 bits so that two large sizes can't overflow. The test comes before any write, so a
  // refusal leaves the packet unchanged.
  if (spsSize < 0 || ppsSize < 0 || std::int64_t(spsSize) + ppsSize > room()) return false;
  pkt_.pSPS = pkt_.pWrite;
  if (spsSize) std::memcpy(pkt_.pWrite, sps, std::size_t(spsSize));
  pkt_.nSpsSize = spsSize;
  pkt_.pWrite += spsSize;
  pkt_.pPPS = pkt_.pWrite;
  if (ppsSize) std::memcpy(pkt_.pWrite, pps, std::size_t(ppsSize));
  pkt_.nPpsSize = ppsSize;
  pkt_.pWrite += ppsSize;
  pkt_.nNalType = 6;
  return true;
}

bool PXVideoPacket::setH624_size_time_dts_duration(const std::uint8_t* data, std::int32_t size, std::uint64_t time,
                                                   std::int32_t dts, std::int32_t duration, std::int32_t nalType) {
  if (size < 0 || size > room()) return false;
  // Asked for only once the data is known to fit, so a refused frame has no part in setting the
  // zero.
  std::uint64_t zero = PXEncoderSetting::shareInstance().takeVideoStartPts(time);
  if (size) std::memcpy(pkt_.pWrite, data, std::size_t(size));
  pkt_.pData = pkt_.pWrite;
  pkt_.pWrite += size;
  // With a zero of 5000, a frame at 5040 gets 40. An earlier one gets 0, since the unsigned
  // subtraction would wrap to a huge time.
  pkt_.nTimeStamp = time >= zero ? time - zero : 0;
  pkt_.nDuration = duration;
  pkt_.nDataSize = size;
  pkt_.nDts = dts;
  pkt_.nNalType = nalType;
  return true;
}

// ---- PXAudioPacket ----

PXAudioPacket::PXAudioPacket() { resetWithSize(100); }

void PXAudioPacket::resetWithSize(std::int32_t n) {
  if (n < 0) n = 0;
  if (mAACPacket.nBufferSize < n || !buffer_) {
    // At least one byte is allocated, so pBuffer is valid even at size 0, while the recorded
    // capacity stays 0.
    buffer_.reset(new std::uint8_t[std::size_t(std::max(n, 1))]);
    mAACPacket.nBufferSize = n;
  }
  std::memset(buffer_.get(), 0, std::size_t(mAACPacket.nBufferSize));
  std::int32_t capacity = mAACPacket.nBufferSize;
  mAACPacket = PXAudioRecord{};
  mAACPacket.pBuffer = buffer_.get();
  mAACPacket.nBufferSize = capacity;
  mAACPacket.pWrite = mAACPacket.pBuffer;
}

bool PXAudioPacket::setAACData_aacSize_time_duration(const std::uint8_t* data, std::int32_t size, std::uint64_t time,
                                                     std::int32_t duration) {
  auto& settings = PXEncoderSetting::shareInstance();
  if (size < 0 || size > std::int32_t(mAACPacket.pBuffer + mAACPacket.nBufferSize - mAACPacket.pWrite)) return false;
  // Keeps the time of the first frame stored; the time stamp below doesn't use it, only the
  // video's zero.
  if (settings.audioStartPts() == 0) settings.setAudioStartPts(time);
  std::uint64_t zero = settings.videoStartPts();
  if (size) std::memcpy(mAACPacket.pWrite, data, std::size_t(size));
  mAACPacket.nDataSize = size;
  mAACPacket.nTimeStamp = time >= zero ? time - zero : 0;
  mAACPacket.nDuration = duration;
  mAACPacket.pData = mAACPacket.pWrite;
  mAACPacket.pWrite += size;
  mAACPacket.nKind = 2;
  return true;
}
