#pragma once
// PXSampleBuffer — one buffer of the capture session: a camera frame (NV12) or a
// piece of microphone PCM, with its presentation time as value / timescale and the
// frame's colour matrix. Copying it shares the pixels (the frame's storage).

#include <cstdint>

#include "os/media/Media.h"

enum class PXYCbCrMatrix { None, ITU_R_601_4, ITU_R_709_2 };

struct PXSampleBuffer {
  bool isVideo = true;
  os::media::VideoFrame video;
  os::media::AudioFrame audio;
  std::int64_t ptsValue = 0;
  std::int32_t ptsTimescale = 0;  // 0: no valid time
  bool dataReady = true;
  PXYCbCrMatrix matrix = PXYCbCrMatrix::ITU_R_601_4;
  bool timeValid() const { return ptsTimescale > 0; }
};
