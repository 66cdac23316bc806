/*
 * Measures how far sound and picture are apart in a recording. Both streams are decoded in one
 * pass: the video gives the time of the picture that starts each second, the audio the times at
 * which a tone begins after silence. Only when the file is read to its end are the two lists
 * matched, so the order in which the streams are interleaved does not matter.
 */
#include "tests/broadcast/support/LipSync.h"

#include <cmath>
#include <map>

#include "os/media/Internal.h"
#include "tests/support/media/TestStream.h"

namespace px::test {

using namespace os::media;
using namespace os::media::detail;

LipSyncReport measureLipSync(const std::string& path, int fps) {
  quietFFmpegLog();
  LipSyncReport r;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(ic, nullptr) < 0) {
    r.error = "cannot open " + path;
    if (ic) avformat_close_input(&ic);
    return r;
  }
  FormatInputPtr hold(ic);
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int ai = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0 || ai < 0) {
    r.error = "a stream is missing";
    return r;
  }
  // Slot 0 is video and slot 1 audio, in dec, in index and in the k passed to drain.
  CodecContextPtr dec[2];
  int index[2] = {vi, ai};
  for (int k = 0; k < 2; ++k) {
    auto* par = ic->streams[index[k]]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    dec[k].reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec[k].get(), par);
    if (avcodec_open2(dec[k].get(), codec, nullptr) < 0) {
      r.error = "no decoder";
      return r;
    }
  }
  std::map<std::int64_t, double> secondPicture;  // second -> ms
  std::vector<double> onsets;
  bool sounding = false;
  // Starts as a very long silence so that a tone on the very first samples counts as an onset.
  double silentRun = 1e9;
  PacketPtr pkt = makePacket();
  FramePtr frame = makeFrame();
  auto drain = [&](int k) {
    while (avcodec_receive_frame(dec[k].get(), frame.get()) == 0) {
      AVRational tb = ic->streams[index[k]]->time_base;
      double t0 = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : double(frame->best_effort_timestamp) * av_q2d(tb) * 1000;
      if (k == 0) {
        VideoFrame vf;
        // At 30 fps the picture stamped 60 is the start of second 2; stamps 61 to 89 are passed
        // over.
        if (wrap(frame.get(), tb, vf))
          if (auto s = readFrameStamp(vf); s && s->frame % fps == 0) secondPicture[s->frame / fps] = t0;
      } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
        // Planar float keeps each channel apart, and only the first is examined.
        const float* x = reinterpret_cast<const float*>(frame->data[0]);
        double rate = frame->sample_rate;
        for (int i = 0; i < frame->nb_samples; ++i) {
          double t = t0 + i * 1000.0 / rate;
          if (std::fabs(x[i]) > 0.05) {
            // A rise after at least 200 ms of silence starts a second's tone.
            if (!sounding && silentRun >= 200) onsets.push_back(t);
            sounding = true;
            silentRun = 0;
          } else {
            silentRun += 1000.0 / rate;
            // A tone passes through zero in every cycle, so quiet samples end it only after more
            // than 20 ms, about 960 samples at 48 kHz.
            if (silentRun > 20) sounding = false;
          }
        }
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(ic, pkt.get()) >= 0) {
    for (int k = 0; k < 2; ++k)
      if (pkt->stream_index == index[k] && avcodec_send_packet(dec[k].get(), pkt.get()) >= 0) drain(k);
    av_packet_unref(pkt.get());
  }
  // Each onset belongs to the second whose first picture is nearest.
  for (double on : onsets) {
    std::optional<double> best;
    for (auto& [second, t] : secondPicture)
      if (!best || std::fabs(on - t) < std::fabs(*best)) best = on - t;
    // An onset at 2040 ms with pictures at 1000 and 2000 gives +40, the sound being late. At 500
    // ms or more the onset has no picture of its own and is dropped.
    if (best && std::fabs(*best) < 500) r.offsetsMs.push_back(*best);
  }
  return r;
}

}  // namespace px::test
