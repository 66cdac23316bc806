#pragma once
// FFmpeg glue shared by this folder's implementations (and by test fixtures that
// build streams with the same libraries). Application code includes the public
// headers (Media.h, Filters.h, AudioDevice.h, MediaPlayer.h) and never this one.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include "os/media/Media.h"

namespace os::media::detail {

struct FormatInputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
using FormatInputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// FFmpeg's text for an error code.
std::string errorText(int code);

// FFmpeg writes its own log lines to standard error; the media code reports what
// matters itself, so only FFmpeg's serious errors get through.
void quietFFmpegLog();

AVPixelFormat toAV(PixelFormat f);
PixelFormat fromAV(AVPixelFormat f);  // yuvj420p reads as I420
AVSampleFormat toAV(SampleFormat f);
SampleFormat fromAV(AVSampleFormat f);
AVCodecID toAV(CodecId c);
CodecId fromAV(AVCodecID c);

inline AVRational toAV(TimeBase tb) { return AVRational{tb.num, tb.den}; }
inline TimeBase fromAV(AVRational r) { return TimeBase{r.num, r.den}; }

// Microseconds from a timestamp in `tb` (kNoTimestamp stays kNoTimestamp), and back.
std::int64_t toMicroseconds(std::int64_t ts, AVRational tb);
std::int64_t fromMicroseconds(std::int64_t us, AVRational tb);

// A decoded frame as a pipeline frame, sharing the decoder's buffers (no copy).
// False when the frame's format has no pipeline form.
bool wrap(const AVFrame* frame, AVRational timeBase, VideoFrame& out);
bool wrap(const AVFrame* frame, AVRational timeBase, AudioFrame& out);

// Points an AVFrame at a pipeline frame's planes (for an encoder; the pipeline frame
// must outlive the encode call). Timestamps are set in `timeBase`.
void describe(const VideoFrame& in, AVRational timeBase, AVFrame* out);
void describe(const AudioFrame& in, AVRational timeBase, AVFrame* out);

}  // namespace os::media::detail
