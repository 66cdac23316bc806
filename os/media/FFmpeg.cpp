// The FFmpeg glue of Internal.h.

#include <mutex>

#include "os/media/Internal.h"

namespace os::media::detail {

// The zeroed buffer keeps the text terminated, and av_strerror writes a generic message even for a
// code it does not know, so callers can print the result without checking it.
std::string errorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The log level is global to the process, so it is set once however many threads or objects call
// this; a level set elsewhere afterwards is not overwritten by later calls.
void quietFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Without a default case the compiler can warn when a PixelFormat is added but not mapped here.
// None comes out as AV_PIX_FMT_NONE.
AVPixelFormat toAV(PixelFormat f) {
  switch (f) {
    case PixelFormat::I420: return AV_PIX_FMT_YUV420P;
    case PixelFormat::NV12: return AV_PIX_FMT_NV12;
    case PixelFormat::BGRA: return AV_PIX_FMT_BGRA;
    case PixelFormat::None: break;
  }
  return AV_PIX_FMT_NONE;
}

// The mapping is not one to one: YUVJ420P goes in as I420 and comes back from toAV as YUV420P, so
// the colour range is not carried by the pipeline format. The None result is what wrap() uses to
// refuse a frame.
PixelFormat fromAV(AVPixelFormat f) {
  switch (f) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: return PixelFormat::I420;
    case AV_PIX_FMT_NV12: return PixelFormat::NV12;
    case AV_PIX_FMT_BGRA: return PixelFormat::BGRA;
    default: return PixelFormat::None;
  }
}

AVSampleFormat toAV(SampleFormat f) {
  switch (f) {
    case SampleFormat::S16: return AV_SAMPLE_FMT_S16;
    case SampleFormat::S16Planar: return AV_SAMPLE_FMT_S16P;
    case SampleFormat::F32: return AV_SAMPLE_FMT_FLT;
    case SampleFormat::F32Planar: return AV_SAMPLE_FMT_FLTP;
    case SampleFormat::None: break;
  }
  return AV_SAMPLE_FMT_NONE;
}

SampleFormat fromAV(AVSampleFormat f) {
  switch (f) {
    case AV_SAMPLE_FMT_S16: return SampleFormat::S16;
    case AV_SAMPLE_FMT_S16P: return SampleFormat::S16Planar;
    case AV_SAMPLE_FMT_FLT: return SampleFormat::F32;
    case AV_SAMPLE_FMT_FLTP: return SampleFormat::F32Planar;
    default: return SampleFormat::None;
  }
}

AVCodecID toAV(CodecId c) {
  switch (c) {
    case CodecId::H264: return AV_CODEC_ID_H264;
    case CodecId::AAC: return AV_CODEC_ID_AAC;
    case CodecId::None: break;
  }
  return AV_CODEC_ID_NONE;
}

CodecId fromAV(AVCodecID c) {
  switch (c) {
    case AV_CODEC_ID_H264: return CodecId::H264;
    case AV_CODEC_ID_AAC: return CodecId::AAC;
    default: return CodecId::None;
  }
}

// The missing-time markers are tested before rescaling, which would otherwise turn them into an
// ordinary-looking time. av_rescale_q rounds to the nearest unit: 3003 ticks of 1/90000 s become
// 33367 us.
std::int64_t toMicroseconds(std::int64_t ts, AVRational tb) {
  if (ts == AV_NOPTS_VALUE || ts == kNoTimestamp) return kNoTimestamp;
  return av_rescale_q(ts, tb, AVRational{1, 1000000});
}

// The reverse is rounded too, so a coarse time base loses detail: 33367 us is 3003 ticks of
// 1/90000 s but only 33 ticks of 1/1000 s.
std::int64_t fromMicroseconds(std::int64_t us, AVRational tb) {
  if (us == kNoTimestamp) return AV_NOPTS_VALUE;
  return av_rescale_q(us, AVRational{1, 1000000}, tb);
}

namespace {
// The clone is a second AVFrame referring to the same reference-counted buffers, so the caller may
// unref or reuse its own frame. When the last pipeline copy goes, the deleter frees the clone and
// with it that reference. Null means the clone could not be made.
std::shared_ptr<const void> holdFrame(const AVFrame* frame) {
  AVFrame* ref = av_frame_clone(frame);
  if (!ref) return nullptr;
  return std::shared_ptr<const void>(ref, [](const void* p) {
    auto* f = static_cast<AVFrame*>(const_cast<void*>(p));
    av_frame_free(&f);
  });
}

// Falls back to the frame's own pts when the decoder offers no estimate. That may be missing as
// well, which toMicroseconds() turns into kNoTimestamp.
std::int64_t bestTimestamp(const AVFrame* frame) {
  return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}
}  // namespace

// Everything that can fail comes before the first write to `out`, so a false return leaves it as
// it was. The plane pointers are read from the clone, whose lifetime `storage` controls, and not
// from the caller's frame.
bool wrap(const AVFrame* frame, AVRational timeBase, VideoFrame& out) {
  PixelFormat format = fromAV(AVPixelFormat(frame->format));
  if (format == PixelFormat::None || frame->width <= 0 || frame->height <= 0) return false;
  auto storage = holdFrame(frame);
  if (!storage) return false;
  auto* ref = static_cast<const AVFrame*>(storage.get());
  out = VideoFrame{};
  out.format = format;
  out.width = ref->width;
  out.height = ref->height;
  for (int p = 0; p < kMaxPlanes && p < AV_NUM_DATA_POINTERS; ++p) {
    out.data[p] = ref->data[p];
    out.linesize[p] = ref->linesize[p];
  }
  out.pts = toMicroseconds(bestTimestamp(ref), timeBase);
  out.storage = std::move(storage);
  return true;
}

// More than kMaxPlanes channels are refused even when interleaved, because a planar frame needs
// one data pointer per channel and AudioFrame has only that many.
bool wrap(const AVFrame* frame, AVRational timeBase, AudioFrame& out) {
  SampleFormat format = fromAV(AVSampleFormat(frame->format));
  int channels = frame->ch_layout.nb_channels;
  if (format == SampleFormat::None || channels <= 0 || channels > kMaxPlanes || frame->nb_samples <= 0) return false;
  auto storage = holdFrame(frame);
  if (!storage) return false;
  auto* ref = static_cast<const AVFrame*>(storage.get());
  out = AudioFrame{};
  out.format = format;
  out.sampleRate = ref->sample_rate;
  out.channels = channels;
  out.samples = ref->nb_samples;
  int planes = out.isPlanar() ? channels : 1;
  // FFmpeg's extended_data lists every channel's plane, while interleaved sound has a single plane
  // holding all the channels.
  for (int p = 0; p < planes; ++p) out.data[p] = ref->extended_data[p];
  out.pts = toMicroseconds(bestTimestamp(ref), timeBase);
  out.storage = std::move(storage);
  return true;
}

// Only pointers are set and no buffer reference is taken, so `out` does not own the pixels.
void describe(const VideoFrame& in, AVRational timeBase, AVFrame* out) {
  out->format = toAV(in.format);
  out->width = in.width;
  out->height = in.height;
  for (int p = 0; p < kMaxPlanes && p < AV_NUM_DATA_POINTERS; ++p) {
    out->data[p] = in.data[p];
    out->linesize[p] = in.linesize[p];
  }
  out->pts = fromMicroseconds(in.pts, timeBase);
}

void describe(const AudioFrame& in, AVRational timeBase, AVFrame* out) {
  out->format = toAV(in.format);
  out->sample_rate = in.sampleRate;
  // A reused AVFrame may still own a custom channel map. It is released first because
  // av_channel_layout_default overwrites the layout without freeing it.
  av_channel_layout_uninit(&out->ch_layout);
  av_channel_layout_default(&out->ch_layout, in.channels);
  out->nb_samples = in.samples;
  int planes = in.isPlanar() ? in.channels : 1;
  for (int p = 0; p < planes; ++p) {
    out->data[p] = in.data[p];
    // Bytes in one plane: 1024 samples of stereo S16 give 1024 * 2 * 2 = 4096 interleaved, or 2048
    // in each plane when planar.
    out->linesize[p] = in.samples * in.bytesPerSample() * (in.isPlanar() ? 1 : in.channels);
  }
  out->extended_data = out->data;
  out->pts = fromMicroseconds(in.pts, timeBase);
}

}  // namespace os::media::detail
