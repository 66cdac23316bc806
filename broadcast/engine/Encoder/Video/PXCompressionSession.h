#pragma once
// PXCompressionSession — the platform's H.264 compression session, here libx264: a
// session is made for one size and frame rate, takes properties (key-frame
// interval, frame rate, reordering, average bit rate, data-rate limits, real time,
// profile, entropy mode), is prepared, then takes 4:2:0 pictures (I420 planes, any
// strides) with a time, a duration and a force-key-frame option. Each compressed picture goes to the output
// callback as a PXCompressedSample (length-prefixed NAL units, with the SPS and PPS
// of the session's format description); libx264 with zero latency hands it out
// within the encode call, on the caller's thread. A session is invalidated once and
// then refuses pictures.
//
// It is the one libx264 wrapper of the program: in the media pipeline it is a video
// encoder (pushVideo takes I420 frames timed in microseconds, setBitRate follows a
// new rate); its pictures leave through the output callback, the engine's H.264
// output side (PXH264Encoder::compressionOutputCallback), not through setOutput().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"

struct x264_t;

class PXCompressionSession : public os::media::Encoder {
 public:
  using OutputCallback = void (*)(void* context, std::int32_t status, std::uint32_t infoFlags,
                                  const PXCompressedSample* sample);
  static constexpr std::uint32_t kInfoAsynchronous = 1;
  static constexpr std::uint32_t kInfoFrameDropped = 2;
  enum class Profile { Baseline, Main };

  // Null when the size or rate cannot be encoded.
  static std::unique_ptr<PXCompressionSession> create(int width, int height, OutputCallback callback, void* context);
  ~PXCompressionSession() override;

  // Properties: false when the session refuses the value.
  bool setMaxKeyFrameInterval(int frames);
  bool setExpectedFrameRate(int fps);
  bool setAllowFrameReordering(bool allow);
  bool setAverageBitRate(std::int32_t bitsPerSecond);
  bool averageBitRate(std::int32_t* out) const;
  bool setRealTime(bool realTime);
  bool setProfile(Profile profile);
  bool setEntropyCABAC(bool cabac);
  bool setDataRateLimits(std::int64_t bytes, double seconds);
  // The engine's set of properties, in its order, stopping at the first refused one:
  // a key frame at least every second, the frame rate, reordering unless baseline,
  // the average bit rate, real time, the profile; then (outcome ignored) CABAC unless
  // baseline and a data-rate limit of one eighth of the bit rate a second.
  bool configure(int fps, bool baseline, std::int32_t bitsPerSecond);
  // Opens the encoder with the properties set so far.
  bool prepareToEncodeFrames();

  // ---- as a media-pipeline encoder ----
  std::string name() const override { return "libx264"; }
  os::media::MediaType type() const override { return os::media::MediaType::Video; }
  os::media::CodecId codec() const override { return os::media::CodecId::H264; }
  // Size, rate, bit rate and the AVC configuration record (SPS, PPS) as extra data.
  os::media::StreamInfo streamInfo() const override;
  // The average bit rate and a data-rate limit of one eighth of it a second.
  bool setBitRate(int bitsPerSecond) override;
  int bitRate() const;
  // One picture at its own time (microseconds), lasting one frame of the rate.
  void pushVideo(const os::media::VideoFrame& frame) override;
  void forceKeyFrame() { forceNext_ = true; }
  void flush() override;

  // One I420 or NV12 picture of the session's size. Returns the information flags:
  // kInfoAsynchronous when the picture was taken, 0 when it was refused.
  std::uint32_t encodeFrame(const os::media::VideoFrame& picture, PXMediaTime pts, PXMediaTime duration,
                            bool forceKeyFrame);
  void invalidate();
  bool valid() const { return enc_ != nullptr && !invalid_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Test hook: the next `count` sessions fail to be made.
  static void failNextCreationsForTesting(int count);

 private:
  PXCompressionSession() = default;
  bool reconfigure();
  int width_ = 0, height_ = 0;
  OutputCallback callback_ = nullptr;
  void* context_ = nullptr;
  int keyint_ = 0, fps_ = 20;
  bool reorder_ = false, realTime_ = true, cabac_ = true;
  Profile profile_ = Profile::Main;
  std::int32_t bitRate_ = 0;
  std::int64_t vbvBytes_ = 0;
  double vbvSeconds_ = 1;
  x264_t* enc_ = nullptr;
  bool invalid_ = false;
  std::vector<std::uint8_t> sps_, pps_;
  // A picture is being handed to the callback straight from the codec's buffer: the
  // codec is closed only after the callback returns.
  bool delivering_ = false;
  bool forceNext_ = false;
  void deliver(void* nals, int bytes, const void* picture, PXMediaTime duration, std::unique_lock<std::mutex>& lock);
  mutable std::mutex mutex_;
};
