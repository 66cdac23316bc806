#pragma once
// Filters of the media pipeline: VideoScaler (pixel format and size, libswscale) and
// AudioResampler (sample format, rate and channels, libswresample). Each works on
// the thread that pushes into it; one instance serves one thread at a time.

#include <memory>

#include "os/media/Media.h"

namespace os::media {

class VideoScaler : public VideoFilter {
 public:
  // A width or height of 0 keeps the input's.
  explicit VideoScaler(PixelFormat to, int width = 0, int height = 0);
  ~VideoScaler() override;
  VideoScaler(const VideoScaler&) = delete;
  VideoScaler& operator=(const VideoScaler&) = delete;

  void pushVideo(const VideoFrame& frame) override;
  // The converted frame (planes of its own for as long as anyone holds it: the
  // scaler takes planes again only once every holder has let them go; the input's
  // pts), or an empty frame when the input cannot be converted.
  VideoFrame convert(const VideoFrame& frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class AudioResampler : public AudioFilter {
 public:
  AudioResampler(SampleFormat to, int sampleRate, int channels);
  ~AudioResampler() override;
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  void pushAudio(const AudioFrame& frame) override;
  // The converted samples (the count may differ by the resampler's delay); the pts
  // is the input's less what the resampler still holds. An empty frame when nothing
  // came out. A change of input format starts a new conversion.
  AudioFrame convert(const AudioFrame& frame);
  // Forgets held samples (after a seek).
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace os::media
