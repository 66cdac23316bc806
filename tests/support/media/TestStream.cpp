/*
 * Makes a synthetic audio and video stream, sends it to a file or an RTMP server, and reads a
 * recorded one back to check what arrived. TestPatternSource draws pictures and a tone,
 * CodecEncoder turns them into packets, and MuxOutput writes both kinds through one FFmpeg muxer.
 * TestStreamPublisher runs that chain in real time on the source's thread, writeTestStreamFile as
 * fast as it can on the caller's. Each picture carries its number and capture time as black and
 * white blocks, so inspectStreamFile can tell which frames came through. Encoders are opened
 * before the muxer, whose header needs their extradata.
 */
#include "tests/support/media/TestStream.h"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <cmath>
#include <cstring>

#include "os/media/Internal.h"

namespace px::test {

using namespace os::media;
using namespace os::media::detail;

namespace {
// A stamp is 24 blocks of 8 pixels wide and 4 high, so it takes the top left 192 by 32 pixels. In
// 4:2:0 a block is exactly 4 by 4 chroma samples.
constexpr int kBlock = 8;
constexpr int kBitsPerRow = 24;
constexpr std::uint32_t kRowMask = (1u << kBitsPerRow) - 1;

// The stamp's rows: frame number, capture time (high, low), and the frame number
// inverted (tells a stamp from a picture that has none).
std::uint32_t stampRow(const FrameStamp& s, int row) {
  switch (row) {
    // Only the low 24 bits are kept, so frame 16777216 reads back as 0.
    case 0: return std::uint32_t(s.frame) & kRowMask;
    // Two rows hold 48 bits of the time. Milliseconds since 1970 need 41 of them now, so nothing
    // is cut off.
    case 1: return std::uint32_t(std::uint64_t(s.captureTimeMs) >> kBitsPerRow) & kRowMask;
    case 2: return std::uint32_t(s.captureTimeMs) & kRowMask;
    default: return ~std::uint32_t(s.frame) & kRowMask;
  }
}
constexpr int kStampRows = 4;
}  // namespace

std::int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

VideoFrame drawTestPattern(const TestStreamOptions& o, std::int64_t index, std::int64_t captureTimeMs) {
  VideoFrame f = VideoFrame::allocate(PixelFormat::I420, o.width, o.height);
  if (!f) return f;
  // A luma ramp with a bright bar sweeping across once a second; colour quadrants.
  int bar = int((index % std::max(1, o.fps)) * o.width / std::max(1, o.fps));
  for (int y = 0; y < o.height; ++y) {
    std::uint8_t* row = f.data[0] + std::size_t(y) * f.linesize[0];
    for (int x = 0; x < o.width; ++x) {
      // With 25 fps and 640 pixels, frame 30 has its bar at 5 * 640 / 25 = 128, and the bar is 640
      // / 16 = 40 wide.
      bool inBar = x >= bar && x < bar + o.width / 16;
      // x + y stays below width + height, so the ramp runs from 40 to at most 159 and never
      // reaches the bar's 220.
      row[x] = inBar ? 220 : std::uint8_t(40 + (x + y) * 120 / (o.width + o.height));
    }
  }
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < f.planeHeight(p); ++y) {
      std::uint8_t* row = f.data[p] + std::size_t(y) * f.linesize[p];
      for (int x = 0; x < f.planeWidthBytes(p); ++x) {
        // Chroma has half the resolution, so positions are doubled before they are compared with
        // the picture's middle. One plane changes from left to right and the other from top to
        // bottom, which gives four colours.
        bool right = x * 2 >= o.width / 2, bottom = y * 2 >= o.height / 2;
        row[x] = p == 1 ? (right ? 170 : 90) : (bottom ? 170 : 90);
      }
    }
  }
  // The stamp is drawn last, over the pattern, or the sweeping bar would wipe out its bits.
  FrameStamp stamp{index, captureTimeMs};
  for (int r = 0; r < kStampRows; ++r) {
    std::uint32_t bits = stampRow(stamp, r);
    for (int b = 0; b < kBitsPerRow; ++b) {
      // The highest bit is leftmost, the order in which readFrameStamp shifts them in.
      bool one = (bits >> (kBitsPerRow - 1 - b)) & 1;
      int x0 = b * kBlock, y0 = r * kBlock;
      // Blocks that do not fit are left out. A picture smaller than 192 by 32 thus has an
      // incomplete stamp, and readFrameStamp refuses it by its size.
      if (x0 + kBlock > o.width || y0 + kBlock > o.height) continue;
      for (int y = y0; y < y0 + kBlock; ++y) std::memset(f.data[0] + std::size_t(y) * f.linesize[0] + x0, one ? 235 : 16, kBlock);
      // Neutral chroma makes the block plain grey, so its brightness also holds after a conversion
      // to BGRA.
      for (int p = 1; p <= 2; ++p)
        for (int y = y0 / 2; y < (y0 + kBlock) / 2; ++y)
          std::memset(f.data[p] + std::size_t(y) * f.linesize[p] + x0 / 2, 128, kBlock / 2);
    }
  }
  return f;
}

std::optional<FrameStamp> readFrameStamp(const VideoFrame& f) {
  if (!f || f.width < kBitsPerRow * kBlock || f.height < kStampRows * kBlock) return std::nullopt;
  auto bright = [&](int x, int y) {
    if (f.format == PixelFormat::BGRA) {
      const std::uint8_t* px = f.data[0] + std::size_t(y) * f.linesize[0] + std::size_t(x) * 4;
      return (px[0] + px[1] + px[2]) / 3 > 128;
    }
    // I420 and NV12 both keep full-size luma in plane 0, so one test serves the two.
    return f.data[0][std::size_t(y) * f.linesize[0] + x] > 128;
  };
  if (f.format != PixelFormat::BGRA && f.format != PixelFormat::I420 && f.format != PixelFormat::NV12) return std::nullopt;
  std::uint32_t rows[kStampRows] = {};
  // Each bit is read at the centre of its block, where compression blurs least: the first at pixel
  // (4, 4), the second bit of the last row at (12, 28).
  for (int r = 0; r < kStampRows; ++r)
    for (int b = 0; b < kBitsPerRow; ++b)
      rows[r] = (rows[r] << 1) | (bright(b * kBlock + kBlock / 2, r * kBlock + kBlock / 2) ? 1u : 0u);
  // The first and last rows must be exact opposites. An all-black or all-white picture has equal
  // rows, which xor to 0, and is refused.
  if ((rows[0] ^ rows[3]) != kRowMask) return std::nullopt;
  FrameStamp s;
  s.frame = rows[0];
  s.captureTimeMs = std::int64_t((std::uint64_t(rows[1]) << kBitsPerRow) | rows[2]);
  return s;
}

// ---- TestPatternSource ----

bool TestPatternSource::start() {
  // A thread from an earlier start must be joined first: assigning over a joinable std::thread
  // ends the process. frames_ is not reset, so the stream goes on where it stopped.
  stop();
  stop_ = false;
  thread_ = std::thread([this] { emitUntil(INT64_MAX, true); });
  return true;
}

void TestPatternSource::stop() {
  stop_ = true;
  // After the join no frame is on its way to the outputs any more, so they can be closed.
  if (thread_.joinable()) thread_.join();
}

// The end is counted from the frames already made, so a second call continues the stream. At 25
// fps, render(2) adds 50 frames.
void TestPatternSource::render(double seconds) { emitUntil(frames_ + std::int64_t(seconds * options_.fps), false); }

void TestPatternSource::emitUntil(std::int64_t videoFrames, bool realTime) {
  using clock = std::chrono::steady_clock;
  // The start is moved back by what was already made. After 50 frames at 25 fps it lies 2 seconds
  // ago, so frame 50 is due now and no burst follows.
  auto t0 = clock::now() - std::chrono::microseconds(frames_ * 1000000 / options_.fps);
  for (std::int64_t i = frames_; i < videoFrames && !stop_; ++i) {
    if (realTime) {
      // Due times count from t0 and not from the previous frame, so one late frame does not delay
      // the rest. The wait sleeps 5 ms at most at a time, to notice stop() soon.
      auto due = t0 + std::chrono::microseconds(i * 1000000 / options_.fps);
      while (!stop_ && clock::now() < due) std::this_thread::sleep_for(std::min<clock::duration>(due - clock::now(), std::chrono::milliseconds(5)));
      if (stop_) break;
    }
    // firstFrameNumber shifts only the number in the stamp; timestamps count from 0 regardless.
    VideoFrame v = drawTestPattern(options_, options_.firstFrameNumber + i, wallClockMs());
    v.pts = i * 1000000 / options_.fps;
    emitVideo(v);
    if (options_.audio) {
      // The sample count comes from the running total, so rounding never adds up. At 44100 Hz and
      // 24 fps (1837.5 a frame), the first frame gets 1837 samples and the second 3675 - 1837 =
      // 1838.
      std::int64_t target = (i + 1) * options_.sampleRate / options_.fps;
      int n = int(target - samples_);
      AudioFrame a = AudioFrame::allocate(SampleFormat::F32Planar, options_.sampleRate, options_.channels, n);
      for (int c = 0; c < options_.channels; ++c) {
        auto* d = reinterpret_cast<float*>(a.data[c]);
        for (int k = 0; k < n; ++k) {
          // The phase follows the sample's number in the whole stream, so the tone has no jump
          // between two blocks.
          std::int64_t s = samples_ + k;
          // The tone opens each second and silence fills the rest: 0.5 at 44100 Hz sounds for
          // samples 0 to 22049. Zero or less means no pauses.
          bool on = options_.toneOnSeconds <= 0 || s % options_.sampleRate < std::int64_t(options_.toneOnSeconds * options_.sampleRate);
          d[k] = on ? 0.3f * float(std::sin(2 * M_PI * options_.toneHz * double(s) / options_.sampleRate)) : 0.0f;
        }
      }
      a.pts = samples_ * 1000000 / options_.sampleRate;
      samples_ = target;
      emitAudio(a);
    }
    frames_ = i + 1;
  }
}

// ---- CodecEncoder ----

std::unique_ptr<CodecEncoder> CodecEncoder::video(const TestStreamOptions& o) {
  // The result is never null. If the encoder is missing or does not open, ctx_ stays null, pushes
  // do nothing, and callers learn of it through ok().
  std::unique_ptr<CodecEncoder> e(new CodecEncoder());
  e->type_ = MediaType::Video;
  e->options_ = o;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return e;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = o.width;
  c->height = o.height;
  c->time_base = AVRational{1, o.fps};
  c->framerate = AVRational{o.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // Equal upper and lower limits, with scene cuts off below, put keyframes at a fixed distance: a
  // gop of 25 gives frames 0, 25, 50.
  c->gop_size = o.gop;
  c->keyint_min = o.gop;
  // Without B-frames packets leave in the order the pictures came in, so nothing has to be
  // reordered.
  c->max_b_frames = 0;
  c->bit_rate = o.videoBitRate;
  c->thread_count = 1;
  // Puts the parameter sets into extradata instead of the packets; streamInfo() passes them on,
  // and FLV and MP4 store them once at the front.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return e;
  }
  e->ctx_ = c;
  return e;
}

std::unique_ptr<CodecEncoder> CodecEncoder::audio(const TestStreamOptions& o) {
  std::unique_ptr<CodecEncoder> e(new CodecEncoder());
  e->type_ = MediaType::Audio;
  e->options_ = o;
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return e;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // Planar float is the layout pushAudio() insists on, so samples are copied without conversion.
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = o.sampleRate;
  av_channel_layout_default(&c->ch_layout, o.channels);
  c->bit_rate = o.audioBitRate;
  c->time_base = AVRational{1, o.sampleRate};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return e;
  }
  e->ctx_ = c;
  return e;
}

CodecEncoder::~CodecEncoder() { avcodec_free_context(&ctx_); }

std::string CodecEncoder::name() const { return ctx_ ? ctx_->codec->name : "none"; }
CodecId CodecEncoder::codec() const { return ctx_ ? fromAV(ctx_->codec_id) : CodecId::None; }
int CodecEncoder::frameSize() const { return ctx_ && type_ == MediaType::Audio ? ctx_->frame_size : 0; }

StreamInfo CodecEncoder::streamInfo() const {
  StreamInfo s;
  s.type = type_;
  if (!ctx_) return s;
  s.codec = fromAV(ctx_->codec_id);
  s.timeBase = fromAV(ctx_->time_base);
  s.width = ctx_->width;
  s.height = ctx_->height;
  s.frameRate = options_.fps;
  s.sampleRate = ctx_->sample_rate;
  s.channels = ctx_->ch_layout.nb_channels;
  s.bitRate = int(ctx_->bit_rate);
  // avcodec_open2() has filled the extradata, so this is complete as soon as the encoder exists,
  // before any frame is pushed.
  if (ctx_->extradata) s.extraData.assign(ctx_->extradata, ctx_->extradata + ctx_->extradata_size);
  return s;
}

void CodecEncoder::send(const void* avframe) {
  if (!ctx_) return;
  if (avcodec_send_frame(ctx_, static_cast<const AVFrame*>(avframe)) < 0) return;
  PacketPtr pkt = makePacket();
  // One frame can give no packet or several, so the encoder is emptied after each send. A null
  // frame starts the final drain.
  while (avcodec_receive_packet(ctx_, pkt.get()) == 0) {
    EncodedPacket p = EncodedPacket::copyOf(type_, codec(), pkt->data, std::size_t(pkt->size));
    p.pts = pkt->pts;
    p.dts = pkt->dts;
    p.timeBase = fromAV(ctx_->time_base);
    p.keyframe = pkt->flags & AV_PKT_FLAG_KEY;
    emit(p);
    av_packet_unref(pkt.get());
  }
}

void CodecEncoder::pushVideo(const VideoFrame& frame) {
  if (!ctx_ || type_ != MediaType::Video) return;
  FramePtr f = makeFrame();
  describe(frame, ctx_->time_base, f.get());
  // Source times are cut to whole microseconds, and av_rescale_q rounds to the nearest tick. At 30
  // fps frame 1 has 33333, which is 0.99999 ticks and becomes 1, so pts still rises by one per
  // frame.
  f->pts = av_rescale_q(frame.pts, AVRational{1, 1000000}, ctx_->time_base);
  send(f.get());
}

// Cuts blocks of whatever length into the encoder's fixed frame size and keeps the rest for the
// next call. With frames of 1024, a push of 1837 samples encodes one and leaves 813; the next 1838
// first add the missing 211, fill another 1024, and leave 603.
void CodecEncoder::pushAudio(const AudioFrame& frame) {
  if (!ctx_ || type_ != MediaType::Audio || frame.format != SampleFormat::F32Planar) return;
  int size = ctx_->frame_size;
  int done = 0;
  while (done < frame.samples) {
    if (!pendingAudio_) {
      pendingAudio_ = AudioFrame::allocate(SampleFormat::F32Planar, frame.sampleRate, frame.channels, size);
      // A new block takes its time from where it begins inside the incoming one, so timestamps
      // stay right when the two sizes differ.
      pendingAudio_.pts = frame.pts + std::int64_t(done) * 1000000 / frame.sampleRate;
      pendingSamples_ = 0;
    }
    int n = std::min(size - pendingSamples_, frame.samples - done);
    for (int c = 0; c < frame.channels; ++c)
      std::memcpy(pendingAudio_.data[c] + pendingSamples_ * 4, frame.data[c] + done * 4, std::size_t(n) * 4);
    pendingSamples_ += n;
    done += n;
    if (pendingSamples_ == size) {
      FramePtr f = makeFrame();
      describe(pendingAudio_, ctx_->time_base, f.get());
      send(f.get());
      pendingAudio_ = {};
    }
  }
}

void CodecEncoder::flush() {
  if (!ctx_) return;
  // The encoder takes no more frames after this. Samples still short of a full frame stay in
  // pendingAudio_ and are not encoded.
  send(nullptr);
}

// ---- MuxOutput ----

MuxOutput::MuxOutput(std::string url, std::string format, double timestampOffset)
    : url_(std::move(url)), format_(std::move(format)), offset_(timestampOffset) {}

MuxOutput::~MuxOutput() { stop(); }

// FFmpeg asks this while it blocks on the network, and 1 makes the blocked call give up. abort_ is
// read without m_, because the blocked call is holding it.
int MuxOutput::interrupt(void* opaque) { return static_cast<MuxOutput*>(opaque)->abort_ ? 1 : 0; }

std::string MuxOutput::error() const {
  std::lock_guard lock(m_);
  return error_;
}

bool MuxOutput::start(const std::vector<StreamInfo>& streams) {
  std::lock_guard lock(m_);
  // A failure leaves oc_ for stop() to free.
  auto failWith = [&](const std::string& what, int rc) {
    error_ = what + ": " + errorText(rc);
    return false;
  };
  int rc = avformat_alloc_output_context2(&oc_, nullptr, format_.c_str(), url_.c_str());
  if (rc < 0 || !oc_) return failWith("no muxer", rc);
  // Set before the connection is opened, so that connecting can be interrupted too.
  oc_->interrupt_callback.callback = &MuxOutput::interrupt;
  oc_->interrupt_callback.opaque = this;
  for (auto& info : streams) {
    AVStream* st = avformat_new_stream(oc_, nullptr);
    AVCodecParameters* par = st->codecpar;
    par->codec_id = toAV(info.codec);
    par->bit_rate = info.bitRate;
    if (info.type == MediaType::Video) {
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      par->width = info.width;
      par->height = info.height;
      par->format = AV_PIX_FMT_YUV420P;
      st->avg_frame_rate = AVRational{info.frameRate, 1};
      videoIndex_ = st->index;
    } else {
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->sample_rate = info.sampleRate;
      av_channel_layout_default(&par->ch_layout, info.channels);
      par->frame_size = 1024;
      audioIndex_ = st->index;
    }
    // Only a wish: writing the header may change it (FLV counts in milliseconds), so pushPacket()
    // converts to whatever the stream holds by then.
    st->time_base = toAV(info.timeBase);
    if (!info.extraData.empty()) {
      // The stream frees this buffer with FFmpeg's allocator, so it must come from there. The
      // zeroed padding is for FFmpeg's readers, which may read past the end.
      par->extradata = static_cast<std::uint8_t*>(av_mallocz(info.extraData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(par->extradata, info.extraData.data(), info.extraData.size());
      par->extradata_size = int(info.extraData.size());
    }
  }
  if (!(oc_->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_open2(&oc_->pb, url_.c_str(), AVIO_FLAG_WRITE, &oc_->interrupt_callback, nullptr);
    if (rc < 0) return failWith("cannot open " + url_, rc);
  }
  AVDictionary* opts = nullptr;
  // Moves the index to the front once the file is complete, so a player can begin before it has
  // the whole file.
  if (format_ == "mp4") av_dict_set(&opts, "movflags", "+faststart", 0);
  rc = avformat_write_header(oc_, &opts);
  av_dict_free(&opts);
  if (rc < 0) return failWith("cannot write the header", rc);
  headerWritten_ = true;
  return true;
}

void MuxOutput::pushPacket(const EncodedPacket& packet) {
  std::lock_guard lock(m_);
  // The first failed write sets error_, and from then on packets are dropped without another try.
  if (!headerWritten_ || !error_.empty()) return;
  int index = packet.type == MediaType::Video ? videoIndex_ : audioIndex_;
  if (index < 0) return;
  AVStream* st = oc_->streams[index];
  PacketPtr p = makePacket();
  if (av_new_packet(p.get(), int(packet.size)) < 0) return;
  std::memcpy(p->data, packet.data, packet.size);
  AVRational from = toAV(packet.timeBase);
  // The same shift goes on pts and dts, so their distance stays. In FLV an offset of 1.5 seconds
  // adds 1500, and a packet at 1 second is written at 2500.
  std::int64_t shift = av_rescale_q(std::int64_t(offset_ * 1e6), AVRational{1, 1000000}, st->time_base);
  if (packet.pts != kNoTimestamp) p->pts = av_rescale_q(packet.pts, from, st->time_base) + shift;
  if (packet.dts != kNoTimestamp) p->dts = av_rescale_q(packet.dts, from, st->time_base) + shift;
  if (packet.keyframe) p->flags |= AV_PKT_FLAG_KEY;
  p->stream_index = index;
  // Interleaved by time: the AAC encoder's priming puts audio a frame ahead of the
  // video, and FLV takes no packet earlier than the first one written.
  bool network = url_.find("://") != std::string::npos;
  int rc = av_interleaved_write_frame(oc_, p.get());
  if (rc < 0) {
    error_ = "write failed: " + errorText(rc);
    return;
  }
  // A live receiver should get each packet now, not when FFmpeg's buffer fills; files are left to
  // the buffer.
  if (network) avio_flush(oc_->pb);
  ++written_;
}

void MuxOutput::stop() {
  std::lock_guard lock(m_);
  if (!oc_) return;
  // The trailer also writes packets still queued for interleaving. It is valid only after a
  // header, and is skipped once a write has failed.
  if (headerWritten_ && error_.empty()) av_write_trailer(oc_);
  headerWritten_ = false;
  // Freeing the context does not close the file or connection, so that comes first.
  if (!(oc_->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc_->pb);
  avformat_free_context(oc_);
  oc_ = nullptr;
}

// ---- TestStreamPublisher ----

TestStreamPublisher::TestStreamPublisher(std::string url, TestStreamOptions options)
    : url_(std::move(url)), options_(options) {}

TestStreamPublisher::~TestStreamPublisher() { stop(); }

bool TestStreamPublisher::start() {
  quietFFmpegLog();
  video_ = CodecEncoder::video(options_);
  if (options_.audio) audio_ = CodecEncoder::audio(options_);
  if (!video_->ok() || (audio_ && !audio_->ok())) return false;
  output_ = std::make_unique<MuxOutput>(url_, "flv", options_.startOffset);
  std::vector<StreamInfo> streams{video_->streamInfo()};
  if (audio_) streams.push_back(audio_->streamInfo());
  // Connects and writes the header before anything is drawn, so an unreachable server shows up
  // here as false.
  if (!output_->start(streams)) return false;
  video_->setOutput(output_.get());
  if (audio_) audio_->setOutput(output_.get());
  source_ = std::make_unique<TestPatternSource>(options_);
  source_->setVideoOutput(video_.get());
  source_->setAudioOutput(audio_.get());
  // Comes last, because its thread starts to push at once and needs the encoders and the output
  // wired up.
  return source_->start();
}

void TestStreamPublisher::stop() {
  // The source goes first: its thread is joined before the output is closed under it. Both checks
  // let this run after a start that failed halfway.
  if (source_) source_->stop();
  if (output_) output_->stop();
}

std::int64_t TestStreamPublisher::framesSent() const { return source_ ? source_->framesMade() : 0; }

std::string TestStreamPublisher::error() const { return output_ ? output_->error() : "not started"; }

StreamFileReport inspectStreamFile(const std::string& path) {
  quietFFmpegLog();
  StreamFileReport r;
  AVFormatContext* ic = nullptr;
  int rc = avformat_open_input(&ic, path.c_str(), nullptr, nullptr);
  if (rc < 0 || (rc = avformat_find_stream_info(ic, nullptr)) < 0) {
    r.error = "cannot open " + path + ": " + errorText(rc);
    // A failed open has already freed ic and set it to null, so only a failed probe leaves
    // something to close.
    if (ic) avformat_close_input(&ic);
    return r;
  }
  FormatInputPtr hold(ic);
  CodecContextPtr dec[2];
  int index[2] = {av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                  av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  for (int k = 0; k < 2; ++k) {
    if (index[k] < 0) continue;
    auto* par = ic->streams[index[k]]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;
    dec[k].reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec[k].get(), par);
    // A stream whose decoder does not open counts as absent, and its packets are skipped.
    if (avcodec_open2(dec[k].get(), codec, nullptr) < 0) dec[k].reset();
  }
  r.hasVideo = bool(dec[0]);
  r.hasAudio = bool(dec[1]);
  // The lowest value lets the first packet of either stream pass the order check.
  std::int64_t last[2] = {INT64_MIN, INT64_MIN};
  PacketPtr pkt = makePacket();
  FramePtr frame = makeFrame();
  auto drain = [&](int k) {
    while (avcodec_receive_frame(dec[k].get(), frame.get()) == 0) {
      if (frame->decode_error_flags) ++r.decodeErrors;
      if (k == 0) {
        ++r.videoFrames;
        VideoFrame vf;
        // Pictures without a readable stamp are counted but add no entry, so stampFrames can be
        // shorter than videoFrames.
        if (wrap(frame.get(), ic->streams[index[0]]->time_base, vf))
          if (auto s = readFrameStamp(vf)) {
            r.stampFrames.push_back(s->frame);
            r.stampTimes.push_back(s->captureTimeMs);
          }
      } else {
        ++r.audioFrames;
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(ic, pkt.get()) >= 0) {
    for (int k = 0; k < 2; ++k) {
      if (pkt->stream_index != index[k] || !dec[k]) continue;
      if (pkt->dts != AV_NOPTS_VALUE) {
        // Order is checked within each stream, not between the two, and equal timestamps pass.
        if (pkt->dts < last[k]) r.monotonic = false;
        last[k] = pkt->dts;
      }
      if (avcodec_send_packet(dec[k].get(), pkt.get()) < 0) ++r.decodeErrors;
      drain(k);
    }
    av_packet_unref(pkt.get());
  }
  for (int k = 0; k < 2; ++k)
    if (dec[k]) {
      // A null packet makes the decoder hand out the frames it was still holding, which would
      // otherwise be missing from the counts.
      avcodec_send_packet(dec[k].get(), nullptr);
      drain(k);
    }
  return r;
}

bool writeTestStreamFile(const std::string& path, double seconds, TestStreamOptions options) {
  quietFFmpegLog();
  // "clip.mp4" gives MP4; any other ending, or none, gives FLV.
  std::string ext = path.substr(path.find_last_of('.') + 1);
  auto video = CodecEncoder::video(options);
  std::unique_ptr<CodecEncoder> audio;
  if (options.audio) audio = CodecEncoder::audio(options);
  if (!video->ok() || (audio && !audio->ok())) return false;
  MuxOutput out(path, ext == "mp4" ? "mp4" : "flv", options.startOffset);
  std::vector<StreamInfo> streams{video->streamInfo()};
  if (audio) streams.push_back(audio->streamInfo());
  if (!out.start(streams)) return false;
  video->setOutput(&out);
  if (audio) audio->setOutput(&out);
  TestPatternSource source(options);
  source.setVideoOutput(video.get());
  source.setAudioOutput(audio.get());
  source.render(seconds);
  // What the encoders still hold has to reach the muxer before out.stop() writes the trailer.
  video->flush();
  if (audio) audio->flush();
  bool ok = out.error().empty();
  out.stop();
  return ok;
}

}  // namespace px::test

namespace px::test {

// Saves the start of a stream that may never end by itself. The file holds at least `bytes` bytes
// and often a few more, because the last chunk is kept whole.
bool saveStreamPrefix(const std::string& url, const std::string& path, std::size_t bytes) {
  struct Sink {
    std::string data;
    std::size_t limit;
  } sink{{}, bytes};
  CURL* c = curl_easy_init();
  if (!c) return false;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* o) -> size_t {
    auto* k = static_cast<Sink*>(o);
    k->data.append(d, s * n);
    return k->data.size() >= k->limit ? 0 : s * n;  // 0 ends the transfer
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  // The result is not looked at: ending the transfer from the callback counts as a write error in
  // curl. The status and the size decide instead, so a stream too slow for the 20 seconds gives
  // false.
  curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (status != 200 || sink.data.size() < bytes) return false;
  std::ofstream(path, std::ios::binary) << sink.data;
  return true;
}

}  // namespace px::test
