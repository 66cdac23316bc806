/*
 * Remuxes a recorded FLV into a finished one without re-encoding, and measures how long a
 * recording plays. The remux opens the input, mirrors its audio and video streams in an output
 * context, copies packets one by one with their times converted, then writes the trailer.
 * Everything goes to a ".part" file beside the target, which is renamed only after the trailer is
 * written and the file closed. FFmpeg's contexts and packets are held by unique_ptr with the
 * deleters below, so early returns release them.
 */
#include "devserver/world/ReplayFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace devserver::world {

namespace {

std::string errorText(int rc) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, buf, sizeof buf);
  return buf;
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// avformat_free_context does not close the file behind pb, so that is closed first. pb is still
// null when a return comes before avio_open.
struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

bool makeReplayFile(const std::string& recording, const std::string& replay, std::string& error,
                    double upToSeconds) {
  AVFormatContext* rawIn = nullptr;
  int rc = avformat_open_input(&rawIn, recording.c_str(), av_find_input_format("flv"), nullptr);
  // The comma expression sets the error text and then returns false; the other failures use the
  // same form.
  if (rc < 0) return error = "cannot open " + recording + ": " + errorText(rc), false;
  std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
  if ((rc = avformat_find_stream_info(in.get(), nullptr)) < 0)
    return error = "cannot read " + recording + ": " + errorText(rc), false;

  const std::string part = replay + ".part";
  AVFormatContext* rawOut = nullptr;
  // The muxer is named outright because the ".part" ending gives FFmpeg no format to guess from.
  if ((rc = avformat_alloc_output_context2(&rawOut, nullptr, "flv", part.c_str())) < 0 || !rawOut)
    return error = "no FLV muxer: " + errorText(rc), false;
  std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);

  // Audio and video go across; the recording's other streams (data) do not.
  std::vector<int> to(in->nb_streams, -1);
  bool picture = false;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* par = in->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* s = avformat_new_stream(out.get(), nullptr);
    if (!s || avcodec_parameters_copy(s->codecpar, par) < 0) return error = "cannot copy a stream", false;
    // A codec tag belongs to the container it came from; zero lets the FLV muxer choose its own.
    s->codecpar->codec_tag = 0;
    to[i] = s->index;
    picture = picture || par->codec_type == AVMEDIA_TYPE_VIDEO;
  }
  if (!picture) return error = recording + " holds no picture", false;
  if ((rc = avio_open(&out->pb, part.c_str(), AVIO_FLAG_WRITE)) < 0)
    return error = "cannot write " + part + ": " + errorText(rc), false;
  if ((rc = avformat_write_header(out.get(), nullptr)) < 0) {
    // Resetting the context closes the file before it is removed.
    out.reset();
    std::remove(part.c_str());
    return error = "cannot write " + part + ": " + errorText(rc), false;
  }

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  // Last decoding time written per output stream, in that stream's time base; the minimum lets any
  // first packet through.
  std::vector<std::int64_t> last(out->nb_streams, INT64_MIN);
  // The recording's time starts at its first packet; a packet that would end past
  // upToSeconds from there is left out (with its duration: the replay says how long it
  // plays from its last packet's end).
  std::int64_t start = AV_NOPTS_VALUE;
  bool written = true, pictured = false;
  while (written && av_read_frame(in.get(), packet.get()) >= 0) {
    const int source = packet->stream_index;
    const int target = source >= 0 && static_cast<unsigned>(source) < to.size() ? to[static_cast<unsigned>(source)] : -1;
    // A packet without a time, or one that would go back in its stream (a publish
    // appended over a reconnect), has no place in the replay.
    if (target < 0 || packet->dts == AV_NOPTS_VALUE) {
      av_packet_unref(packet.get());
      continue;
    }
    if (upToSeconds >= 0) {
      const AVRational tb = in->streams[source]->time_base;
      const std::int64_t at = av_rescale_q(packet->dts, tb, AVRational{1, 1000});
      if (start == AV_NOPTS_VALUE) start = at;
      const std::int64_t ends = at + av_rescale_q(std::max<std::int64_t>(packet->duration, 0), tb, AVRational{1, 1000});
      // With upToSeconds 10 and a first packet at 500 ms, a packet at 10480 ms lasting 40 ms ends
      // at 10020 ms from the start, so it is left out.
      if (static_cast<double>(ends - start) > upToSeconds * 1000) {
        av_packet_unref(packet.get());
        // The streams come interleaved in time: well past the end, nothing after is before it.
        if (static_cast<double>(at - start) > (upToSeconds + 2) * 1000) break;
        continue;
      }
    }
    // The output time base is settled by avformat_write_header, so times can be converted only
    // after it. The order check below compares converted times and lets equal ones pass.
    av_packet_rescale_ts(packet.get(), in->streams[source]->time_base, out->streams[target]->time_base);
    if (packet->dts < last[static_cast<unsigned>(target)]) {
      av_packet_unref(packet.get());
      continue;
    }
    last[static_cast<unsigned>(target)] = packet->dts;
    pictured = pictured || out->streams[target]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    packet->stream_index = target;
    // The packet's byte position in the recording means nothing in the new file; -1 marks it
    // unknown.
    packet->pos = -1;
    written = av_interleaved_write_frame(out.get(), packet.get()) >= 0;
    av_packet_unref(packet.get());
  }
  // The trailer goes back to the metadata and writes the duration and the size.
  if (written && !pictured) {
    out.reset();
    std::remove(part.c_str());
    return error = recording + " holds no picture up to the end", false;
  }
  if (!written || (rc = av_write_trailer(out.get())) < 0) {
    out.reset();
    std::remove(part.c_str());
    return error = "cannot write " + part, false;
  }
  // Closing flushes what is still buffered, so the rename publishes a complete file.
  out.reset();
  if (std::rename(part.c_str(), replay.c_str()) != 0) {
    std::remove(part.c_str());
    return error = "cannot put the replay in place at " + replay, false;
  }
  return true;
}

double recordingSeconds(const std::string& file) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return 0;
  std::unique_ptr<AVFormatContext, InputCloser> in(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return 0;
  // The container's duration counts in AV_TIME_BASE units, microseconds: 12500000 gives 12.5
  // seconds.
  if (in->duration > 0) return static_cast<double>(in->duration) / AV_TIME_BASE;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  double last = 0;
  // Without a duration, the whole file is read and the latest packet end of any stream counts: pts
  // 4000 with duration 40 in a 1/1000 time base gives 4.04 seconds. The maximum is needed because
  // presentation times need not rise from packet to packet.
  while (packet && av_read_frame(in.get(), packet.get()) >= 0) {
    const AVStream* st = in->streams[packet->stream_index];
    if (packet->pts != AV_NOPTS_VALUE)
      last = std::max(last, static_cast<double>(packet->pts + std::max<std::int64_t>(packet->duration, 0)) *
                                av_q2d(st->time_base));
    av_packet_unref(packet.get());
  }
  return last;
}

}  // namespace devserver::world
