#pragma once
// libx264 driven directly, as a media-pipeline encoder: I420 pictures in, H.264 out
// in length-prefixed form (every NAL unit behind its 4-byte length, no start codes)
// with the AVC configuration record as the stream's extra data. Key frames every
// `keyint` pictures, ABR with a VBV buffer of one second, zero latency, no
// B-frames; the bit rate changes without a restart and an IDR can be forced.
// Tests and benchmarks feed the engine's H.264 packetiser with it.

#include <cstdint>
#include <string>

#include "os/media/Media.h"

struct x264_t;

namespace px::test {

struct X264Options {
  int width = 360, height = 640, fps = 20;
  int keyint = 20;
  int bitRate = 600000;  // bits per second
  std::string preset = "ultrafast";
  int threads = 1;
};

class X264Encoder : public os::media::Encoder {
 public:
  explicit X264Encoder(X264Options options);
  ~X264Encoder() override;
  bool ok() const { return enc_ != nullptr; }

  std::string name() const override { return "libx264"; }
  os::media::MediaType type() const override { return os::media::MediaType::Video; }
  os::media::CodecId codec() const override { return os::media::CodecId::H264; }
  os::media::StreamInfo streamInfo() const override;
  void flush() override;
  bool setBitRate(int bitsPerSecond) override;
  void pushVideo(const os::media::VideoFrame& frame) override;
  void forceKeyFrame() { forceIDR_ = true; }
  int bitRate() const { return bitRate_; }
  std::int64_t framesOut() const { return framesOut_; }

 private:
  void emitNals(void* nals, int count, int bytes, const void* picOut);
  X264Options o_;
  x264_t* enc_ = nullptr;
  std::string extra_;
  int bitRate_ = 0;
  bool forceIDR_ = false;
  std::int64_t framesOut_ = 0;
};

}  // namespace px::test
