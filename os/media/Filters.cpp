/*
 * Converts pictures and sound between formats by wrapping libswscale and libswresample contexts.
 * In both classes the push method runs convert() and hands on a non-empty result, so input that
 * yields nothing is silently dropped. The contexts are built on the first conversion and kept
 * between calls, then replaced when the input's shape changes. The scaler also recycles its output
 * pictures, whereas the resampler allocates a new frame each time and carries samples over from
 * one call to the next.
 */
#include "os/media/Filters.h"

#include "os/media/Internal.h"

namespace os::media {

using namespace detail;

struct VideoScaler::Impl {
  PixelFormat to;
  int width, height;
  SwsContext* sws = nullptr;
  // Frames made before: their planes are taken again once nobody else holds them.
  // A picture's planes made anew each time are allocated, zeroed and faulted in
  // (a player's 20 pictures a second cost more in that than in the conversion).
  std::vector<VideoFrame> made;
  ~Impl() { sws_freeContext(sws); }

  // A use count of 1 means that only `made` still refers to the planes; the copy returned here
  // raises it to 2 until the receivers let go. A recycled frame still holds its old pixels and
  // pts, which convert() must overwrite.
  VideoFrame frame(int w, int h) {
    for (auto& f : made)
      if (f.width == w && f.height == h && f.storage.use_count() == 1) return f;
    VideoFrame f = VideoFrame::allocate(to, w, h);
    if (!f) return f;
    constexpr std::size_t kKept = 4;
    // Dropping the oldest entry only ends its reuse: anyone still holding that picture keeps its
    // planes alive through `storage`. This also ages out frames of a former size.
    if (made.size() >= kKept) made.erase(made.begin());
    made.push_back(f);
    return f;
  }
};

VideoScaler::VideoScaler(PixelFormat to, int width, int height) : impl_(std::make_unique<Impl>()) {
  impl_->to = to;
  impl_->width = width;
  impl_->height = height;
}

VideoScaler::~VideoScaler() = default;

void VideoScaler::pushVideo(const VideoFrame& frame) {
  VideoFrame out = convert(frame);
  if (out) emit(out);
}

VideoFrame VideoScaler::convert(const VideoFrame& in) {
  if (!in) return {};
  int w = impl_->width > 0 ? impl_->width : in.width;
  int h = impl_->height > 0 ? impl_->height : in.height;
  VideoFrame out = impl_->frame(w, h);
  if (!out) return {};
  // Returns the same context while the parameters match, otherwise frees it and makes another. The
  // result must therefore be stored even when it is null, or `sws` would point to freed memory.
  impl_->sws = sws_getCachedContext(impl_->sws, in.width, in.height, toAV(in.format), w, h, toAV(impl_->to),
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!impl_->sws) return {};
  const std::uint8_t* src[kMaxPlanes];
  for (int p = 0; p < kMaxPlanes; ++p) src[p] = in.data[p];
  if (sws_scale(impl_->sws, src, in.linesize, 0, in.height, out.data, out.linesize) <= 0) return {};
  out.pts = in.pts;
  return out;
}

struct AudioResampler::Impl {
  SampleFormat to;
  int rate, channels;
  SwrPtr swr;
  // The input the context was made for.
  SampleFormat inFormat = SampleFormat::None;
  int inRate = 0, inChannels = 0;
};

AudioResampler::AudioResampler(SampleFormat to, int sampleRate, int channels) : impl_(std::make_unique<Impl>()) {
  impl_->to = to;
  impl_->rate = sampleRate;
  impl_->channels = channels;
}

AudioResampler::~AudioResampler() = default;

// Without a context the next convert() builds a fresh one, which starts with no held samples.
void AudioResampler::reset() { impl_->swr.reset(); }

void AudioResampler::pushAudio(const AudioFrame& frame) {
  AudioFrame out = convert(frame);
  if (out) emit(out);
}

// The rate is checked separately because a frame counts as non-empty without one, and it is a
// divisor below.
AudioFrame AudioResampler::convert(const AudioFrame& in) {
  if (!in || in.sampleRate <= 0) return {};
  Impl& s = *impl_;
  // Samples still held by the old context are dropped when the input format, rate or channel count
  // changes.
  if (!s.swr || s.inFormat != in.format || s.inRate != in.sampleRate || s.inChannels != in.channels) {
    AVChannelLayout outLayout, inLayout;
    av_channel_layout_default(&outLayout, s.channels);
    av_channel_layout_default(&inLayout, in.channels);
    SwrContext* ctx = nullptr;
    int rc = swr_alloc_set_opts2(&ctx, &outLayout, toAV(s.to), s.rate, &inLayout, toAV(in.format), in.sampleRate, 0,
                                 nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || !ctx) return {};
    // Ownership is taken before swr_init so that a failure frees the context; with `swr` empty,
    // the next call tries again.
    s.swr.reset(ctx);
    if (swr_init(ctx) < 0) {
      s.swr.reset();
      return {};
    }
    s.inFormat = in.format;
    s.inRate = in.sampleRate;
    s.inChannels = in.channels;
  }
  // Read before swr_convert, which changes the delay, and counted in input samples. With 16 held
  // and 1024 new at 48000 Hz, going to 44100 Hz, 1040 samples become 955.5, rounded up to 956,
  // plus 16 spare: a capacity of 972.
  std::int64_t held = swr_get_delay(s.swr.get(), in.sampleRate);
  int capacity = int(av_rescale_rnd(held + in.samples, s.rate, in.sampleRate, AV_ROUND_UP)) + 16;
  AudioFrame out = AudioFrame::allocate(s.to, s.rate, s.channels, capacity);
  if (!out) return {};
  const std::uint8_t* src[kMaxPlanes] = {};
  for (int p = 0; p < kMaxPlanes; ++p) src[p] = in.data[p];
  int n = swr_convert(s.swr.get(), out.data, capacity, src, in.samples);
  if (n <= 0) return {};
  out.samples = n;
  // The output begins with the samples held from before, so it starts earlier than this input: 16
  // held at 48000 Hz move the pts back by 333 us.
  if (in.pts != kNoTimestamp) out.pts = in.pts - held * 1000000 / in.sampleRate;
  return out;
}

}  // namespace os::media
