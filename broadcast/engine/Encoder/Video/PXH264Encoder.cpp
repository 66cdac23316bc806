/*
 * Turns each compressed sample of the session into packets for videoPacketQueue.
 * compressionOutputCallback passes the sample to handleSample, which checks it, finds its slice
 * type and, on a key frame, picks up the SPS and PPS. A parameter-set packet is made ahead of the
 * first key frame after startSession; then the picture gets a packet of its own, with its times
 * cut to milliseconds. All of this runs on the thread that calls the callback.
 */
#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"


#include "broadcast/engine/Encoder/PXVideoPacket.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/core/Log.h"

int PXH264Encoder::firstSliceType(const std::uint8_t* data, std::size_t size) {
  int first = -1;
  std::size_t o = 0;
  while (o + 4 < size) {
    std::size_t len = (std::size_t(data[o]) << 24) | (std::size_t(data[o + 1]) << 16) | (std::size_t(data[o + 2]) << 8) |
                      std::size_t(data[o + 3]);
    // Compared with what is left behind the prefix, not added to o, so that a huge length cannot
    // wrap around.
    if (len == 0 || len > size - o - 4) return -1;
    // The low five bits of the header byte are the type: 0x65 gives 5. An SEI followed by that
    // slice yields 5, not 6.
    int type = data[o + 4] & 0x1F;
    if (first < 0) first = type;
    if (type >= 1 && type <= 5) return type;
    o += 4 + len;
  }
  return first;
}

void PXH264Encoder::compressionOutputCallback(void* encoder, std::int32_t status, std::uint32_t infoFlags,
                                              const PXCompressedSample* sample) {
  if (encoder) static_cast<PXH264Encoder*>(encoder)->handleSample(status, infoFlags, sample);
}

void PXH264Encoder::handleSample(std::int32_t status, std::uint32_t infoFlags, const PXCompressedSample* sample) {
  if (status != 0 || (infoFlags & kInfoFrameDropped) || !sample) return;
  // PXCompressionSession::deliver leaves hasAttachments at its default of true, so for its samples
  // dependsOnOthers alone decides.
  bool keyFrame = sample->hasAttachments && !sample->dependsOnOthers;
  // Four bytes are a length with no unit behind it, and data[4] is read below.
  if (!sample->data || sample->size <= 4) {
    os::log(std::string("pexorastream sdk decode h264 data fail bufferData == NULL ? ") + (sample->data ? "NO" : "YES") +
            " error = " + std::to_string(status) + " pts.value = " + std::to_string(sample->pts.value) +
            " pts.timescale = " + std::to_string(sample->pts.timescale));
    return;
  }
  int firstUnit = sample->data[4] & 0x1F;
  int sliceType = firstSliceType(sample->data, sample->size);
  if (sliceType < 0) return;  // lengths that run past the sample: not ours to send

  const std::uint8_t *sps = nullptr, *pps = nullptr;
  std::int32_t spsSize = 0, ppsSize = 0;
  if (keyFrame) {
    sps = sample->sps;
    spsSize = std::int32_t(sample->spsSize);
    pps = sample->pps;
    ppsSize = std::int32_t(sample->ppsSize);
    // Done before the picture is queued, so that the consumer gets the parameter sets first. A key
    // frame led by an SEI asks for them again each time.
    if (firstUnit == 6 || !outPutFirstSPSPPS) {
      outPutSps_spsSize_pps_ppsSize(sps, spsSize, pps, ppsSize);
      outPutFirstSPSPPS = true;
    }
  }
  // A key frame whose first unit is an SEI is sent like any other: its IDR slice
  // follows the SEI in the same sample.
  h264Out_size_time_dts_duration_sps_spsSize_pps_ppsSize(sample->data, std::int32_t(sample->size), sample->pts,
                                                         sample->dts, sample->duration, sps, spsSize, pps, ppsSize,
                                                         sliceType);
}

void PXH264Encoder::outPutSps_spsSize_pps_ppsSize(const std::uint8_t* sps, std::int32_t spsSize,
                                                  const std::uint8_t* pps, std::int32_t ppsSize) {
  auto queue = videoPacketQueue;
  if (!queue || !sps || !pps) return;
  auto& settings = settings_;
  // The cast needs a queue made with isVideo true, whose packets are video packets.
  auto packet = std::static_pointer_cast<PXVideoPacket>(queue->createPacket());
  packet->resetWithSize(spsSize + ppsSize);
  if (!packet->setSps_spsSize_Pps_ppsSize(sps, spsSize, pps, ppsSize)) return;
  auto& r = packet->pkt();
  r.nWidth = settings.videoEncodeWidth;
  r.nHeight = settings.videoEncodeHeight;
  r.nFrameRate = settings.fps;
  r.nBitrate = currentBitrate;
  mFrameCount.fetch_sub(1);
  r.nNalType = 6;
  queue->pushPacket(packet);
}

void PXH264Encoder::h264Out_size_time_dts_duration_sps_spsSize_pps_ppsSize(
    const std::uint8_t* data, std::int32_t size, PXMediaTime time, PXMediaTime dts, PXMediaTime duration,
    const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps, std::int32_t ppsSize,
    std::int32_t nalType) {
  auto queue = videoPacketQueue;
  if (!queue) return;
  auto& settings = settings_;
  auto packet = std::static_pointer_cast<PXVideoPacket>(queue->createPacket());
  bool withSets = nalType == 5 && sps && pps && spsSize > 0 && ppsSize > 0;
  // Sized for both parts at once, since a reset clears the packet and the two setters write one
  // behind the other: 24 + 4 + 5000 = 5028 bytes.
  packet->resetWithSize((withSets ? spsSize + ppsSize : 0) + size);
  if (withSets) packet->setSps_spsSize_Pps_ppsSize(sps, spsSize, pps, ppsSize);
  auto pts = time.milliseconds();
  // A negative time becomes 0, as the unsigned cast would turn it into a huge one. A packet that
  // cannot take the picture is never queued.
  if (!packet->setH624_size_time_dts_duration(data, size, std::uint64_t(pts < 0 ? 0 : pts),
                                              std::int32_t(dts.milliseconds()), std::int32_t(duration.milliseconds()),
                                              nalType))
    return;
  auto& r = packet->pkt();
  r.nWidth = settings.videoEncodeWidth;
  r.nHeight = settings.videoEncodeHeight;
  r.nFrameRate = settings.fps;
  r.nBitrate = currentBitrate;
  r.nDataSize = size;
  // Pushed last, since the consumer may take the packet as soon as it is queued.
  queue->pushPacket(packet);
}
