#include "os/media/MediaPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "os/core/Log.h"
#include "os/media/Filters.h"
#include "os/media/Internal.h"
#include "os/media/PlayerView.h"
#include "os/media/StreamAddress.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Application.h"

namespace os::media {

using namespace detail;

OS_REGISTER(MediaPlayer) {}

namespace {

// How far ahead of the clock a live's picture may be before it counts as a jump of
// the stream's timestamps.
constexpr double kLiveJump = 1.0;
// Seconds without a packet after which a load in progress counts as stalled.
constexpr double kLoadWithoutData = 1.0;

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The playback clock: stream seconds that run with real time while playing. The
// audio device re-anchors it at every pull, so sound is the master; without sound it
// runs from its last anchor.
class PlaybackClock {
 public:
  double now() const {
    if (std::isnan(pts_)) return pts_;
    return paused_ ? pts_ : pts_ + (steadyNow() - at_);
  }
  bool isSet() const { return !std::isnan(pts_); }
  bool isPaused() const { return paused_; }
  void set(double pts) {
    pts_ = pts;
    at_ = steadyNow();
  }
  void setPaused(bool paused) {
    if (paused == paused_) return;
    if (!std::isnan(pts_)) pts_ = now();
    at_ = steadyNow();
    paused_ = paused;
  }
  void reset() {
    pts_ = NAN;
    paused_ = true;
  }

 private:
  double pts_ = NAN;
  double at_ = 0;
  bool paused_ = true;
};

using Decoder = std::shared_ptr<AVCodecContext>;

Decoder makeDecoder(AVCodecContext* ctx) {
  return Decoder(ctx, [](AVCodecContext* c) { avcodec_free_context(&c); });
}

std::int64_t timestampOf(const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; }

// A step between two packets of one stream longer than this is a jump of the
// stream's timestamps, not time the queue holds.
constexpr double kMaxPacketStep = 1.0;

// One demuxed packet on its way to a decoder; a null packet marks the end of the
// stream. `serial` tells packets before a seek from those after it. Each packet
// carries its own decoder: a live may change codec (and so decoder) mid-stream, and
// the packets already queued still go to the decoder they were read for.
struct QueuedPacket {
  AVPacket* packet = nullptr;
  int serial = 0;
  Decoder decoder;
  AVRational tb{1, 1000};
  double span = 0;  // seconds this packet adds to its queue's duration
};

// A stream's packets between the reader and its decoder. Guarded by the session's
// lock. Its duration is the sum of the steps between consecutive packets, so
// timestamps that jump (either way) neither empty nor overfill it.
class PacketQueue {
 public:
  ~PacketQueue() { flush(); }
  void put(AVPacket* p, int serial, Decoder decoder = nullptr, AVRational tb = {1, 1000}) {
    QueuedPacket e{p, serial, std::move(decoder), tb, 0};
    if (p) {
      bytes_ += std::size_t(p->size);
      std::int64_t t = timestampOf(p);
      if (t != AV_NOPTS_VALUE) {
        double at = double(t) * tb.num / tb.den;
        double step = std::isnan(lastAt_) ? 0 : at - lastAt_;
        e.span = step > 0 && step <= kMaxPacketStep ? step : 0;
        lastAt_ = at;
      }
      duration_ += e.span;
    }
    q_.push_back(std::move(e));
  }
  bool pop(QueuedPacket& out) {
    if (q_.empty()) return false;
    out = std::move(q_.front());
    q_.pop_front();
    forget(out);
    return true;
  }
  void flush() {
    for (auto& e : q_) av_packet_free(&e.packet);
    q_.clear();
    bytes_ = 0;
    duration_ = 0;
    lastAt_ = NAN;
  }
  bool empty() const { return q_.empty(); }
  std::size_t count() const { return q_.size(); }
  std::size_t bytes() const { return bytes_; }
  // Seconds of stream the queued packets span.
  double duration() const { return q_.empty() ? 0 : std::max(0.0, duration_); }

  // Drops every packet before the newest key frame; false when there is none to
  // skip to.
  bool dropToNewestKey() {
    std::size_t key = q_.size();
    for (std::size_t i = q_.size(); i-- > 0;) {
      if (!q_[i].packet) return false;  // never skip the end of the stream
      if (q_[i].packet->flags & AV_PKT_FLAG_KEY) {
        key = i;
        break;
      }
    }
    if (key == 0 || key == q_.size()) return false;
    for (std::size_t i = 0; i < key; ++i) dropFront();
    return true;
  }
  // Drops the oldest packets until at most `seconds` remain.
  void dropOldestBeyond(double seconds) {
    while (!q_.empty() && q_.front().packet && duration() - q_.front().span > seconds) dropFront();
  }

 private:
  void forget(const QueuedPacket& e) {
    if (!e.packet) return;
    bytes_ -= std::size_t(e.packet->size);
    duration_ -= e.span;
  }
  void dropFront() {
    QueuedPacket e = std::move(q_.front());
    q_.pop_front();
    forget(e);
    av_packet_free(&e.packet);
  }
  std::deque<QueuedPacket> q_;
  std::size_t bytes_ = 0;
  double duration_ = 0;
  double lastAt_ = NAN;
};

// A live stream's own timeline, kind by kind (pictures, sound): the timestamps its
// packets get on their way to the queues. A packet whose timestamp does not come
// after the last one of its kind (a relay that rewrites them badly, a publisher
// that keeps starting over) is a break in the timeline: it goes one step of the
// stream's own pace after the last, so that it plays in the order it arrived and
// the queue's duration grows with it. Were such packets kept as they came, a
// stream that keeps going backwards would never seem to hold any time: once its
// buffer ran dry it would stall for good while data flowed. A jump ahead is kept
// (the video thread and the sound's clock follow it), and the shift taken at a
// break stays for the packets after it, so a stream that goes on forward from a
// jump back plays on without a seam.
class LiveTimeline {
 public:
  // Re-times the packet when it does not advance; true when it did not.
  bool place(AVPacket* p, AVRational tb, double arrival) {
    std::int64_t t = timestampOf(p);
    if (t == AV_NOPTS_VALUE) return false;
    const double unit = double(tb.num) / tb.den;
    std::int64_t shift = std::llround(offset_ / unit);
    double at = double(t + shift) * unit;
    bool broke = false;
    if (!std::isnan(last_)) {
      double step = at - last_;
      if (step > 0 && step <= kMaxPacketStep) {
        pace_ = step;
      } else if (step <= 0) {
        // The pace the stream kept, else the packet's own length, else the time
        // since the last packet arrived.
        double pace = pace_;
        if (std::isnan(pace) && p->duration > 0) pace = double(p->duration) * unit;
        if (std::isnan(pace)) pace = std::clamp(arrival - lastArrival_, 0.001, kMaxPacketStep);
        offset_ += last_ + pace - at;
        shift = std::llround(offset_ / unit);
        at = double(t + shift) * unit;
        broke = true;
      }
    }
    if (shift != 0) {
      if (p->pts != AV_NOPTS_VALUE) p->pts += shift;
      if (p->dts != AV_NOPTS_VALUE) p->dts += shift;
    }
    last_ = at;
    lastArrival_ = arrival;
    return broke;
  }

 private:
  double last_ = NAN;       // seconds, on this timeline
  double offset_ = 0;       // seconds added to the stream's own timestamps
  double pace_ = NAN;       // the last step that advanced
  double lastArrival_ = 0;  // steady seconds
};

}  // namespace

// ---------------------------------------------------------------------------------
// The session: one opening of the address, with its threads.

struct MediaPlayer::Session {
  Session(std::weak_ptr<MediaPlayer> owner, std::uint64_t generation, std::string url, PlayerOptions options,
          double startAt)
      : owner(std::move(owner)), generation(generation), url(std::move(url)), opts(std::move(options)),
        live(opts.liveMode), startAt(startAt) {}
  ~Session() { stop(); }

  std::weak_ptr<MediaPlayer> owner;
  const std::uint64_t generation;
  const std::string url;
  const PlayerOptions opts;
  const bool live;
  const double startAt;

  std::unique_ptr<AudioDevice> device;
  AudioFormat deviceFormat;
  std::thread reader, video;
  std::atomic<bool> abort{false};
  std::atomic<double> deadline{0};

  // ---- guarded by m ----
  std::mutex m;
  std::condition_variable cv;
  PacketQueue vq, aq;
  int serial = 0;
  bool eof = false;
  int vIndex = -1, aIndex = -1;
  AVRational vtb{1, 1000}, atb{1, 1000};
  Decoder vdec, adec;
  // Per connection: stream indices taken (with a decoder of this connection), and
  // those whose codec has no decoder here.
  std::vector<bool> adopted, undecodable;
  bool playing = false;
  bool buffering = true;
  bool ended = false;
  bool preparedReported = false;
  bool failed = false;
  bool stallReported = false;  // of the current spell of buffering
  std::string readFailure;     // a recording's reading failed midway
  double lastPacketAt = 0;     // steady seconds
  LiveTimeline vline, aline;   // a live's timelines (the reader's)
  std::uint64_t breaks = 0;    // packets a live's timeline re-timed
  std::uint64_t caughtUp = 0;  // times a live skipped ahead
  bool seekRequested = false;
  double seekTarget = 0;
  std::int64_t dropBeforeUs = kNoTimestamp;  // a seek's target: sound before it is not played
  bool videoSeeking = false;                  // pictures before the target are not shown
  bool firstShown = false;
  bool videoEndSeen = false, videoDone = false;
  bool audioEndSeen = false, audioDone = false;
  double startTime = 0;  // the file's first timestamp, seconds
  double durationSeconds = 0;
  PlaybackClock clock;
  double lastShownPts = NAN;
  VideoFrame current;
  bool framePostPending = false;
  std::uint64_t displayed = 0, dropped = 0;

  // ---- the audio device's thread only ----
  struct AudioBuffer {
    std::vector<std::int16_t> samples;
    std::size_t pos = 0;  // next sample (single channel value) to play
    std::int64_t ptsUs = kNoTimestamp;
    int serial = -1;
    void clear() {
      samples.clear();
      pos = 0;
      ptsUs = kNoTimestamp;
    }
  } abuf;
  int audioDecoderSerial = -1;
  std::unique_ptr<AudioResampler> resampler;
  FramePtr audioFrame = makeFrame();

  // ------------------------------------------------------------------------------

  void start() {
    quietFFmpegLog();
    if (device) {
      deviceFormat = device->format();
      if (deviceFormat.sampleRate <= 0) deviceFormat = AudioFormat{};
      resampler = std::make_unique<AudioResampler>(SampleFormat::S16, deviceFormat.sampleRate, deviceFormat.channels);
      device->open(deviceFormat, [this](std::uint8_t* out, int bytes) { fillAudio(out, bytes); });
    }
    reader = std::thread([this] { readerMain(); });
    video = std::thread([this] { videoMain(); });
  }

  void stop() {
    {
      std::lock_guard lock(m);
      abort = true;
    }
    cv.notify_all();
    if (device) device->close();
    if (reader.joinable()) reader.join();
    if (video.joinable()) video.join();
  }

  void post(Event event, std::string detail = {}) {
    RunLoop::main().post([owner = owner, gen = generation, event, detail = std::move(detail)] {
      if (auto p = owner.lock()) p->handle(gen, event, detail);
    });
  }

  // ---- state (m held) ----

  bool running() const { return playing && !buffering && !ended; }
  void updateClock() { clock.setPaused(!running()); }

  void setBuffering(bool b, bool report = true) {
    if (buffering == b) return;
    buffering = b;
    updateClock();
    if (b) {
      if (report && preparedReported) reportStalled();
    } else {
      reportPrepared();
      stallReported = false;
      post(Event::Playable);
    }
    cv.notify_all();
  }

  void reportStalled() {
    if (stallReported) return;
    stallReported = true;
    post(Event::Stalled);
  }

  // The first picture shows (and "prepared" is reported) before the first load has
  // buffered enough to play: when the data stops then, that load would never end
  // and nothing would say so. Loading with no packet for a second is a stall.
  void checkLoadProgress() {
    if (buffering && preparedReported && !eof && !stallReported && steadyNow() - lastPacketAt > kLoadWithoutData)
      reportStalled();
  }

  void reportPrepared() {
    if (preparedReported) return;
    preparedReported = true;
    post(Event::Prepared);
  }

  void fail(const std::string& why) {
    if (failed) return;
    failed = true;
    post(Event::Failed, why);
  }

  bool queuesFull() const {
    if (vq.bytes() + aq.bytes() > opts.maxBufferBytes) return true;
    int streams = 0, full = 0;
    auto enough = [&](const PacketQueue& q) { return q.count() > 2 && q.duration() >= opts.maxBufferDuration; };
    if (vIndex >= 0) {
      ++streams;
      full += enough(vq);
    }
    if (aIndex >= 0) {
      ++streams;
      full += enough(aq);
    }
    return streams > 0 && full == streams;
  }

  void checkBufferingEnd() {
    if (!buffering) return;
    double need = live ? opts.liveBufferDuration : opts.fileBufferDuration;
    bool enough = eof || queuesFull();
    if (!enough) {
      if (aIndex >= 0) enough = aq.duration() >= need;
      else if (vIndex >= 0) enough = vq.duration() >= need;
    }
    if (enough) setBuffering(false);
  }

  void checkEnded() {
    bool vEnd = vIndex < 0 || videoDone;
    bool aEnd = aIndex < 0 || audioDone;
    if (!eof || !vEnd || !aEnd || ended) return;
    if (!readFailure.empty()) {
      // Not the end: the clock stops where the reading failed, so preparing again
      // carries on from there.
      if (!buffering) {
        buffering = true;
        updateClock();
      }
      fail(readFailure);
      return;
    }
    ended = true;
    if (!live && durationSeconds > 0) clock.set(startTime + durationSeconds);
    updateClock();
    // A live has no end of its own (the room says when it is over): its stream
    // running out is also a stall, so whoever watches the load state hears of it.
    if (live) reportStalled();
    post(Event::Ended);
  }

  // ---- the reader ----

  static int interruptCallback(void* opaque) {
    auto* s = static_cast<Session*>(opaque);
    if (s->abort) return 1;
    double d = s->deadline.load();
    return d > 0 && steadyNow() > d ? 1 : 0;
  }
  void arm() { deadline = steadyNow() + opts.networkTimeout; }
  void disarm() { deadline = 0; }

  Decoder openDecoder(AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    Decoder ctx = makeDecoder(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return nullptr;
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 2;
    ctx->thread_type = FF_THREAD_SLICE;  // frame threads would hold frames back
    if (live) ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
  }

  // Takes a stream of a kind it plays. A recording keeps the streams it opened
  // with; a live's streams appear with their first packets, and a new stream of a
  // kind already playing is the codec changing mid-stream: it takes over, with a
  // decoder of its own. A codec without a decoder here is reported, not skipped
  // silently. m held.
  void adoptStream(AVFormatContext* ic, int index) {
    if (undecodable.size() <= std::size_t(index)) {
      undecodable.resize(std::size_t(index) + 1);
      adopted.resize(std::size_t(index) + 1);
    }
    if (undecodable[std::size_t(index)]) return;
    AVStream* st = ic->streams[index];
    auto type = st->codecpar->codec_type;
    bool video = type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    bool audio = type == AVMEDIA_TYPE_AUDIO;
    if (!video && !audio) return;
    int& current = video ? vIndex : aIndex;
    if (current >= 0 && !live) return;
    Decoder dec = openDecoder(st);
    if (!dec) {
      undecodable[std::size_t(index)] = true;
      if (live) {
        fail(std::string("cannot decode the ") + (video ? "pictures" : "sound") + " (codec " +
             avcodec_get_name(st->codecpar->codec_id) + ")");
      }
      return;
    }
    if (current >= 0) report(std::string("codec changed to ") + avcodec_get_name(st->codecpar->codec_id));
    (video ? vdec : adec) = std::move(dec);
    (video ? vtb : atb) = st->time_base;
    current = index;
    adopted[std::size_t(index)] = true;
    // After a new connection the index may have held the other kind.
    int& other = video ? aIndex : vIndex;
    if (other == index) other = -1;
  }

  // A live falls behind when it stalls and then gets a burst (a starved machine, a
  // network that held the data back): rather than play late for good it skips to
  // its newest key frame once more than liveCatchUpDuration is queued. m held.
  void catchUp() {
    double behind = std::max(aIndex >= 0 ? aq.duration() : 0.0, vIndex >= 0 ? vq.duration() : 0.0);
    if (behind <= opts.liveCatchUpDuration) return;
    bool skipped = vIndex >= 0 && vq.dropToNewestKey();
    // The sound keeps what the live buffers, so playback goes on without a stall and
    // reaches the key frame on time.
    if (aIndex >= 0) aq.dropOldestBeyond(std::max(skipped ? vq.duration() : 0.0, opts.liveBufferDuration));
    else if (!skipped) return;
    ++caughtUp;
  }

  // A live's bytes on their way to the FLV demuxer, which would otherwise wait for
  // (and allocate) whatever size a tag's header announces: a tag over the bound
  // fails the read instead.
  struct TagGuard {
    std::size_t maxTag = 0;
    std::size_t skip = 0;        // bytes to let through before the next header
    std::size_t headerSize = 9;  // the file header first, then 11-byte tag headers
    bool fileHeader = true;
    std::uint8_t header[11] = {};
    std::size_t have = 0;
    std::size_t oversized = 0;  // the announced size that broke the bound

    bool scan(const std::uint8_t* p, std::size_t n) {
      while (n > 0) {
        if (skip > 0) {
          std::size_t k = std::min(skip, n);
          skip -= k;
          p += k;
          n -= k;
          continue;
        }
        std::size_t k = std::min(headerSize - have, n);
        std::memcpy(header + have, p, k);
        have += k;
        p += k;
        n -= k;
        if (have < headerSize) break;
        have = 0;
        if (fileHeader) {
          std::size_t offset = std::size_t(header[5]) << 24 | std::size_t(header[6]) << 16 |
                               std::size_t(header[7]) << 8 | header[8];
          fileHeader = false;
          headerSize = 11;
          skip = (offset > 9 ? offset - 9 : 0) + 4;  // the rest of the header, the first tag size
        } else {
          std::size_t size = std::size_t(header[1]) << 16 | std::size_t(header[2]) << 8 | header[3];
          if (size > maxTag) {
            oversized = size;
            return false;
          }
          skip = size + 4;  // the tag's data and the size after it
        }
      }
      return true;
    }
  };

  // The connection of a live, read through the tag guard.
  struct GuardedIO {
    AVIOContext* inner = nullptr;
    AVIOContext* outer = nullptr;
    TagGuard guard;
    int error = 0;  // the first failure of the connection (not its clean end)
    ~GuardedIO() {
      if (outer) {
        av_freep(&outer->buffer);
        avio_context_free(&outer);
      }
      avio_closep(&inner);
    }
    static int read(void* opaque, std::uint8_t* buf, int size) {
      auto* io = static_cast<GuardedIO*>(opaque);
      int n = avio_read_partial(io->inner, buf, size);
      if (n == 0) n = AVERROR_EOF;
      if (n < 0) {
        if (n != AVERROR_EOF && io->error == 0) io->error = n;
        return n;
      }
      if (!io->guard.scan(buf, std::size_t(n))) {
        io->error = AVERROR(EMSGSIZE);
        return io->error;
      }
      return n;
    }
  };

  // An opened input: the demuxer, and for a live the connection under it (closed
  // after the demuxer).
  struct Input {
    std::unique_ptr<GuardedIO> io;
    FormatInputPtr ic;
  };

  Input openInput() {
    Input in;
    // A network address must be one usable URL: the RTMP library would take what
    // follows a space as its own options (a proxy among them).
    if (isNetworkStreamAddress(url) && !isUsableStreamAddress(url)) {
      std::lock_guard lock(m);
      fail("open failed: not a usable address");
      return in;
    }
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) return in;
    ic->interrupt_callback.callback = &Session::interruptCallback;
    ic->interrupt_callback.opaque = this;
    AVDictionary* o = nullptr;
    const AVInputFormat* format = nullptr;
    int rc = 0;
    if (live) {
      // A live is FLV: no probing of the format, no waiting to analyse streams.
      format = av_find_input_format("flv");
      ic->flags |= AVFMT_FLAG_NOBUFFER | AVFMT_FLAG_CUSTOM_IO;
      ic->probesize = 32;
      ic->max_analyze_duration = 0;
      if (url.rfind("rtmp://", 0) == 0) av_dict_set(&o, "rtmp_live", "live", 0);
      in.io = std::make_unique<GuardedIO>();
      in.io->guard.maxTag = opts.maxPacketBytes;
      arm();
      rc = avio_open2(&in.io->inner, url.c_str(), AVIO_FLAG_READ, &ic->interrupt_callback, &o);
      disarm();
      if (rc >= 0) {
        constexpr int kBufferSize = 32768;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
        in.io->outer =
            buffer ? avio_alloc_context(buffer, kBufferSize, 0, in.io.get(), &GuardedIO::read, nullptr, nullptr) : nullptr;
        if (!in.io->outer) {
          av_free(buffer);
          rc = AVERROR(ENOMEM);
        } else {
          in.io->outer->seekable = 0;
          ic->pb = in.io->outer;
        }
      }
    }
    if (rc >= 0) {
      arm();
      rc = avformat_open_input(&ic, url.c_str(), format, &o);  // frees ic on failure
      disarm();
    } else {
      avformat_free_context(ic);
    }
    av_dict_free(&o);
    if (rc < 0) {
      std::lock_guard lock(m);
      if (in.io && in.io->guard.oversized) fail(oversizedText(in.io->guard.oversized));
      else fail(abort ? "" : "open failed: " + errorText(rc));
      in.io.reset();
      return in;
    }
    in.ic.reset(ic);
    if (!live) {
      arm();
      rc = avformat_find_stream_info(ic, nullptr);
      disarm();
      std::lock_guard lock(m);
      if (rc < 0) {
        in.ic.reset();
        fail(abort ? "" : "no stream information: " + errorText(rc));
        return in;
      }
      if (ic->start_time != AV_NOPTS_VALUE) startTime = double(ic->start_time) / AV_TIME_BASE;
      if (ic->duration > 0) durationSeconds = double(ic->duration) / AV_TIME_BASE;
      int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
      if (v >= 0) adoptStream(ic, v);
      if (a >= 0) adoptStream(ic, a);
      if (vIndex < 0 && aIndex < 0) {
        in.ic.reset();
        fail("no playable stream");
        return in;
      }
      if (startAt > 0) {
        seekRequested = true;
        seekTarget = startAt;
      }
    }
    return in;
  }

  std::string oversizedText(std::size_t size) const {
    return "a packet of " + std::to_string(size) + " bytes is over the bound of " + std::to_string(opts.maxPacketBytes);
  }

  void doSeek(AVFormatContext* ic, double target) {
    std::int64_t ts = std::int64_t((target + startTime) * AV_TIME_BASE);
    arm();
    int rc = avformat_seek_file(ic, -1, INT64_MIN, ts, ts, 0);
    disarm();
    std::lock_guard lock(m);
    if (rc < 0) report("seek failed: " + errorText(rc));
    vq.flush();
    aq.flush();
    ++serial;
    eof = false;
    readFailure.clear();
    failed = false;
    ended = false;
    videoEndSeen = videoDone = audioEndSeen = audioDone = false;
    firstShown = false;
    dropBeforeUs = std::int64_t((target + startTime) * 1e6);
    videoSeeking = true;
    clock.set(target + startTime);
    buffering = true;  // a seek refills quietly: it is no stall
    updateClock();
    cv.notify_all();
  }

  void readerMain() {
    // A live that has played and then loses its connection (a server that went
    // quiet past the network timeout, a dropped connection) connects again, backing
    // off, until it is shut down or prepared anew; meanwhile its buffer runs dry
    // and the stall is reported like any other.
    double backoff = 0.25;
    while (!abort) {
      {
        Input in = openInput();
        if (!in.ic) {
          std::lock_guard lock(m);
          if (!live || !preparedReported) return;  // the failure is reported
          failed = false;                             // a live keeps trying
        } else {
          backoff = 0.25;
          if (!readPackets(in)) return;
        }
      }  // the lost connection closes before the wait
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::duration<double>(backoff), [&] { return abort.load(); });
      backoff = std::min(backoff * 2, 4.0);
      // The new connection's streams are adopted afresh, with decoders of their own
      // (the old ones play out what is queued; the stall shows meanwhile).
      adopted.clear();
      undecodable.clear();
    }
  }

  // Reads until the session ends (false) or a live's connection is lost (true).
  bool readPackets(Input& in) {
    AVFormatContext* ic = in.ic.get();
    PacketPtr pkt = makePacket();
    while (!abort) {
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return abort || seekRequested || (!eof && !queuesFull()); });
        if (abort) break;
        if (seekRequested) {
          seekRequested = false;
          double target = seekTarget;
          lock.unlock();
          doSeek(ic, target);
          continue;
        }
      }
      arm();
      int rc = av_read_frame(ic, pkt.get());
      disarm();
      if (abort) break;
      std::lock_guard lock(m);
      if (rc >= 0 && std::size_t(pkt->size) > opts.maxPacketBytes) {
        fail(oversizedText(std::size_t(pkt->size)));
        return false;
      }
      if (rc < 0) {
        if (in.io && in.io->guard.oversized) {
          fail(oversizedText(in.io->guard.oversized));
          return false;
        }
        bool cleanEnd = rc == AVERROR_EOF && (!in.io || in.io->error == 0);
        if (live && preparedReported && !cleanEnd) {
          int why = in.io && in.io->error ? in.io->error : rc;
          std::string text = "connection lost: " + errorText(why);
          report(text + "; connecting again");
          post(Event::Lost, text);
          return true;
        }
        if (rc != AVERROR_EOF) report("read ended: " + errorText(rc));
        // A recording whose reading failed midway has not ended: what was read
        // plays, then the failure is reported where the end would be.
        if (!live && preparedReported && rc != AVERROR_EOF) readFailure = "read failed: " + errorText(rc);
        eof = true;
        vq.put(nullptr, serial, vdec, vtb);
        aq.put(nullptr, serial, adec, atb);
        if (vIndex < 0 && aIndex < 0) fail(rc == AVERROR_EOF ? "no playable stream" : "read failed: " + errorText(rc));
        else if (!preparedReported && rc != AVERROR_EOF) fail("read failed: " + errorText(rc));
        else setBuffering(false);
        cv.notify_all();
        continue;
      }
      int index = pkt->stream_index;
      bool known = (index == vIndex || index == aIndex) && std::size_t(index) < adopted.size() &&
                   adopted[std::size_t(index)];
      if (live && !known && index >= 0 && unsigned(index) < ic->nb_streams) adoptStream(ic, index);
      if (index == vIndex || index == aIndex) {
        bool video = index == vIndex;
        AVPacket* p = av_packet_alloc();
        av_packet_move_ref(p, pkt.get());
        double arrival = steadyNow();
        if (live && (video ? vline : aline).place(p, video ? vtb : atb, arrival) && breaks++ == 0)
          report("timestamps that do not advance: played in the order they arrive");
        (video ? vq : aq).put(p, serial, video ? vdec : adec, video ? vtb : atb);
        lastPacketAt = arrival;
        if (live) catchUp();
        checkBufferingEnd();
        cv.notify_all();
      } else {
        av_packet_unref(pkt.get());
      }
    }
    return false;
  }

  // ---- video ----

  void show(std::unique_lock<std::mutex>& lock, VideoScaler& scaler, const VideoFrame& frame) {
    int s = serial;
    lock.unlock();
    VideoFrame bgra = scaler.convert(frame);
    lock.lock();
    if (s != serial || !bgra) return;
    current = bgra;
    lastShownPts = double(frame.pts) / 1e6;
    ++displayed;
    if (opts.pictureShown) opts.pictureShown(bgra);
    if (!framePostPending) {
      framePostPending = true;
      post(Event::Frame);
    }
  }

  void videoMain() {
    VideoScaler scaler(PixelFormat::BGRA);
    FramePtr frame = makeFrame();
    std::deque<VideoFrame> pending;
    // Seconds added to the pictures' timestamps of a live whose pictures jumped
    // while its sound did not.
    double pictureShift = 0;
    VideoFrame seekCandidate;
    int pendingSerial = -1;
    int decoderSerial = -1;
    std::unique_lock lock(m);
    auto waitFor = [&](double seconds) {
      cv.wait_for(lock, std::chrono::duration<double>(std::clamp(seconds, 0.0005, 0.02)));
    };
    while (!abort) {
      checkLoadProgress();
      if (pendingSerial != serial) {
        pending.clear();
        seekCandidate = {};
        pendingSerial = serial;
        pictureShift = 0;
      }
      if (vIndex < 0) {
        waitFor(0.02);
        continue;
      }
      if (pending.empty()) {
        if (videoEndSeen) {
          if (!videoDone) {
            videoDone = true;
            checkEnded();
          }
          waitFor(0.02);
          continue;
        }
        QueuedPacket qp;
        if (!vq.pop(qp)) {
          // Without sound the picture is the clock: a picture overdue marks a stall.
          if (aIndex < 0 && !eof && running() && firstShown && !std::isnan(lastShownPts) &&
              clock.now() > lastShownPts + 0.25)
            setBuffering(true);
          waitFor(0.02);
          continue;
        }
        cv.notify_all();  // room in the queue for the reader
        if (qp.serial != serial) {
          av_packet_free(&qp.packet);
          continue;
        }
        Decoder dec = qp.decoder;
        AVRational tb = qp.tb;
        int s = qp.serial;
        lock.unlock();
        if (decoderSerial != s) {
          if (decoderSerial != -1 && dec) avcodec_flush_buffers(dec.get());
          decoderSerial = s;
        }
        if (!dec) {
          // The end of the stream with no packet before it: nothing to drain.
          av_packet_free(&qp.packet);
          lock.lock();
          if (s == serial) videoEndSeen = true;
          continue;
        }
        bool end = qp.packet == nullptr;
        avcodec_send_packet(dec.get(), qp.packet);
        av_packet_free(&qp.packet);
        std::vector<VideoFrame> out;
        for (;;) {
          int rc = avcodec_receive_frame(dec.get(), frame.get());
          if (rc < 0) break;
          VideoFrame vf;
          if (wrap(frame.get(), tb, vf)) {
            out.push_back(std::move(vf));
          } else {
            // A format the pipeline has no name for: convert it here.
            VideoFrame i420 = VideoFrame::allocate(PixelFormat::I420, frame->width, frame->height);
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws && i420) {
              sws_scale(sws, frame->data, frame->linesize, 0, frame->height, i420.data, i420.linesize);
              i420.pts = toMicroseconds(frame->best_effort_timestamp, tb);
              out.push_back(std::move(i420));
            }
            sws_freeContext(sws);
          }
          av_frame_unref(frame.get());
        }
        lock.lock();
        if (s != serial) continue;
        for (auto& vf : out) {
          if (videoSeeking && vf.pts != kNoTimestamp) {
            // After a seek the picture to show is the last one that starts at or
            // before the target: hold each until a later one proves it is.
            if (vf.pts <= dropBeforeUs) {
              seekCandidate = std::move(vf);
              continue;
            }
            videoSeeking = false;
            if (seekCandidate) pending.push_back(std::move(seekCandidate));
            seekCandidate = {};
          }
          pending.push_back(std::move(vf));
        }
        if (end && seekCandidate) {
          pending.push_back(std::move(seekCandidate));
          seekCandidate = {};
        }
        if (end) {
          videoEndSeen = true;
          avcodec_flush_buffers(dec.get());
        }
        continue;
      }
      VideoFrame fr = pending.front();
      double pts = fr.pts == kNoTimestamp ? (std::isnan(lastShownPts) ? 0 : lastShownPts) : double(fr.pts) / 1e6;
      if (!firstShown) {
        // The first picture (of the stream, or after a seek) shows at once, while
        // the rest may still be loading.
        pending.pop_front();
        firstShown = true;
        if (!clock.isSet()) clock.set(pts);
        show(lock, scaler, fr);
        reportPrepared();
        continue;
      }
      if (!running()) {
        waitFor(0.02);
        continue;
      }
      double diff = pts + pictureShift - clock.now();
      bool jumpedBack = !std::isnan(lastShownPts) && pts < lastShownPts - kLiveJump;
      // Pictures shifted after a jump of their own fall far behind once the sound's
      // timestamps make the same jump.
      bool soundFollowed = pictureShift != 0 && diff < -kLiveJump;
      if (live && (diff > kLiveJump || jumpedBack || soundFollowed)) {
        // A live runs a fraction of a second behind what arrives: a picture far
        // ahead of the clock, or far before the picture shown last, means the
        // timestamps jumped (a publisher that started over, a server that rewrote
        // them; the clock follows the sound, whose timestamps may jump elsewhere or
        // not at all). It shows at once, and a clock without sound re-anchors on
        // it. With sound, the pictures from here on are shifted onto the sound's
        // clock, so that they keep their pace instead of all counting as late (and
        // being dropped whenever the next one is already waiting); back within a
        // jump of the clock, they are not shifted. (A picture merely late is
        // dropped below while newer ones wait.)
        if (aIndex < 0) {
          clock.set(pts);
        } else {
          pictureShift = clock.now() - pts;
          if (std::abs(pictureShift) < kLiveJump) pictureShift = 0;
        }
        pending.pop_front();
        show(lock, scaler, fr);
        continue;
      }
      if (diff > 0.001) {
        waitFor(diff);
        continue;
      }
      if (diff < -opts.lateFrameThreshold && (pending.size() > 1 || !vq.empty())) {
        pending.pop_front();
        ++dropped;
        continue;
      }
      pending.pop_front();
      show(lock, scaler, fr);
    }
  }

  // ---- audio (the device's thread) ----

  void fillAudio(std::uint8_t* out, int bytes) {
    std::memset(out, 0, std::size_t(bytes));
    const int channels = deviceFormat.channels;
    const int rate = deviceFormat.sampleRate;
    std::unique_lock lock(m);
    if (abort) return;
    if (abuf.serial != serial) {
      abuf.clear();
      abuf.serial = serial;
      resampler->reset();
    }
    if (!running() || aIndex < 0) return;
    auto* dst = reinterpret_cast<std::int16_t*>(out);
    std::size_t want = std::size_t(bytes) / 2, written = 0;
    std::int64_t chunkStart = kNoTimestamp;
    while (written < want) {
      if (abuf.pos < abuf.samples.size()) {
        if (chunkStart == kNoTimestamp && abuf.ptsUs != kNoTimestamp)
          chunkStart = abuf.ptsUs + std::int64_t(abuf.pos / channels) * 1000000 / rate;
        std::size_t n = std::min(want - written, abuf.samples.size() - abuf.pos);
        std::memcpy(dst + written, abuf.samples.data() + abuf.pos, n * 2);
        written += n;
        abuf.pos += n;
        continue;
      }
      if (audioEndSeen) {
        if (!audioDone) {
          audioDone = true;
          checkEnded();
        }
        break;
      }
      QueuedPacket qp;
      if (!aq.pop(qp)) {
        if (!eof) setBuffering(true);  // the sound ran dry: a stall
        break;
      }
      cv.notify_all();  // room in the queue for the reader
      if (qp.serial != serial) {
        av_packet_free(&qp.packet);
        continue;
      }
      Decoder dec = qp.decoder;
      AVRational tb = qp.tb;
      int s = qp.serial;
      if (!dec) {
        av_packet_free(&qp.packet);
        audioEndSeen = true;
        continue;
      }
      lock.unlock();
      if (audioDecoderSerial != s) {
        if (audioDecoderSerial != -1) avcodec_flush_buffers(dec.get());
        audioDecoderSerial = s;
      }
      bool end = qp.packet == nullptr;
      avcodec_send_packet(dec.get(), qp.packet);
      av_packet_free(&qp.packet);
      std::vector<AudioFrame> decoded;
      while (avcodec_receive_frame(dec.get(), audioFrame.get()) == 0) {
        AudioFrame af;
        if (wrap(audioFrame.get(), tb, af)) {
          AudioFrame s16 = resampler->convert(af);
          if (s16) decoded.push_back(std::move(s16));
        }
        av_frame_unref(audioFrame.get());
      }
      lock.lock();
      if (s != serial || abort) return;
      for (auto& f : decoded) {
        auto* smp = reinterpret_cast<const std::int16_t*>(f.data[0]);
        std::size_t count = std::size_t(f.samples) * channels;
        std::size_t skip = 0;
        if (dropBeforeUs != kNoTimestamp && f.pts != kNoTimestamp && f.pts < dropBeforeUs) {
          std::int64_t early = (dropBeforeUs - f.pts) * rate / 1000000;
          skip = std::min<std::size_t>(count, std::size_t(early) * channels);
        }
        if (skip >= count) continue;
        std::int64_t pts = f.pts == kNoTimestamp ? kNoTimestamp : f.pts + std::int64_t(skip / channels) * 1000000 / rate;
        if (abuf.pos >= abuf.samples.size()) {
          abuf.clear();
          abuf.ptsUs = pts;
        }
        abuf.samples.insert(abuf.samples.end(), smp + skip, smp + count);
      }
      if (end) {
        audioEndSeen = true;
        avcodec_flush_buffers(dec.get());
      }
      if (!running()) return;
    }
    if (chunkStart != kNoTimestamp && running()) clock.set(double(chunkStart) / 1e6 - device->latency());
  }

  void report(const std::string& line) {
    if (opts.logReport) os::log("MediaPlayer " + url + ": " + line);
  }
};

// ---------------------------------------------------------------------------------

namespace {
// Every player made (main thread), for firstPicturesOnTheirWay.
std::vector<std::weak_ptr<MediaPlayer>>& players() {
  static auto* all = new std::vector<std::weak_ptr<MediaPlayer>>;
  return *all;
}
}  // namespace

std::shared_ptr<MediaPlayer> MediaPlayer::make(std::string url, PlayerOptions options) {
  auto p = std::make_shared<MediaPlayer>(std::move(url), std::move(options));
  p->observeApplication();
  auto& all = players();
  std::erase_if(all, [](const std::weak_ptr<MediaPlayer>& w) { return w.expired(); });
  all.push_back(p);
  return p;
}

std::size_t MediaPlayer::firstPicturesOnTheirWay() {
  std::size_t n = 0;
  for (auto& w : players()) {
    auto p = w.lock();
    if (!p || p->shutDown_ || !p->session_ || p->pictureShown_ || !p->error_.empty()) continue;
    if (p->loadState_ == LoadStateStalled || !p->view_->window()) continue;
    ++n;
  }
  return n;
}

MediaPlayer::MediaPlayer(std::string url, PlayerOptions options)
    : url_(std::move(url)), options_(std::move(options)), view_(std::make_shared<PlayerView>()) {}

MediaPlayer::~MediaPlayer() {
  for (auto& t : appObservers_) NotificationCenter::defaultCenter().removeObserver(t);
  endSession();
}

std::shared_ptr<ui::View> MediaPlayer::view() const { return view_; }

void MediaPlayer::setScalingMode(ScalingMode mode) {
  scalingMode_ = mode;
  switch (mode) {
    case ScalingMode::None: view_->setContentMode(gfx::ContentMode::Center); break;
    case ScalingMode::AspectFit: view_->setContentMode(gfx::ContentMode::ScaleAspectFit); break;
    case ScalingMode::AspectFill: view_->setContentMode(gfx::ContentMode::ScaleAspectFill); break;
    case ScalingMode::Fill: view_->setContentMode(gfx::ContentMode::ScaleToFill); break;
  }
}

void MediaPlayer::observeApplication() {
  std::weak_ptr<MediaPlayer> weak = std::static_pointer_cast<MediaPlayer>(shared_from_this());
  auto& nc = NotificationCenter::defaultCenter();
  appObservers_.push_back(nc.addObserverForName(Application::kDidEnterBackgroundNotification, [weak](const Notification&) {
    auto self = weak.lock();
    if (!self || !self->options_.pauseInBackground || !self->isPlaying()) return;
    self->pause();
    self->pausedForBackground_ = true;
  }));
  appObservers_.push_back(nc.addObserverForName(Application::kWillEnterForegroundNotification, [weak](const Notification&) {
    auto self = weak.lock();
    if (!self || !self->pausedForBackground_) return;
    self->pausedForBackground_ = false;
    self->play();
  }));
}

void MediaPlayer::report(const std::string& line) const {
  if (options_.logReport) os::log("MediaPlayer " + url_ + ": " + line);
}

void MediaPlayer::endSession() {
  if (!session_) return;
  session_->stop();
  session_.reset();
}

void MediaPlayer::prepareToPlay() {
  if (shutDown_) return;
  double resumeAt = 0;
  if (session_ && !options_.liveMode && !session_->live) {
    bool ended;
    {
      std::lock_guard lock(session_->m);
      ended = session_->ended;
    }
    if (!ended) resumeAt = currentPlaybackTime();
  }
  endSession();
  ++generation_;
  prepared_ = false;
  began_ = false;
  pictureShown_ = false;
  error_.clear();
  loadState_ = LoadStateUnknown;
  report(std::string("prepare") + (options_.liveMode ? " (live)" : ""));
  auto s = std::make_shared<Session>(std::static_pointer_cast<MediaPlayer>(shared_from_this()), generation_, url_,
                                     options_, resumeAt);
  s->device = options_.audioDevice ? options_.audioDevice() : nullptr;
  if (!s->device) s->device = makeDefaultAudioDevice();
  session_ = s;
  s->start();
}

void MediaPlayer::play() {
  if (shutDown_) return;
  wantsPlay_ = true;
  pausedForBackground_ = false;
  if (!prepared_ || !session_) return;
  began_ = true;
  {
    std::lock_guard lock(session_->m);
    if (session_->ended && !session_->live) {
      // Played to the end: play again from the start.
      session_->seekRequested = true;
      session_->seekTarget = 0;
    }
    session_->playing = true;
    session_->updateClock();
    session_->cv.notify_all();
  }
  setPlaybackState(PlaybackState::Playing);
}

void MediaPlayer::pause() {
  if (shutDown_) return;
  wantsPlay_ = false;
  if (session_) {
    std::lock_guard lock(session_->m);
    session_->playing = false;
    session_->updateClock();
  }
  if (prepared_ && playbackState_ != PlaybackState::Stopped) setPlaybackState(PlaybackState::Paused);
}

void MediaPlayer::stop() {
  if (shutDown_) return;
  wantsPlay_ = false;
  endSession();
  ++generation_;
  prepared_ = false;
  if (began_) setPlaybackState(PlaybackState::Stopped);
}

void MediaPlayer::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  endSession();
  ++generation_;
  for (auto& t : appObservers_) NotificationCenter::defaultCenter().removeObserver(t);
  appObservers_.clear();
  report("shut down");
}

double MediaPlayer::currentPlaybackTime() const {
  if (!session_) return 0;
  auto& s = *session_;
  std::lock_guard lock(s.m);
  if (s.seekRequested) return s.seekTarget;
  double t = s.clock.now();
  if (std::isnan(t)) return s.startAt;
  if (s.live) return std::max(0.0, t);
  t -= s.startTime;
  if (s.durationSeconds > 0) t = std::min(t, s.durationSeconds);
  return std::max(0.0, t);
}

void MediaPlayer::setCurrentPlaybackTime(double seconds) {
  if (!session_ || session_->live) return;
  std::lock_guard lock(session_->m);
  double d = session_->durationSeconds;
  session_->seekTarget = std::max(0.0, d > 0 ? std::min(seconds, d) : seconds);
  session_->seekRequested = true;
  session_->cv.notify_all();
}

double MediaPlayer::duration() const {
  if (!session_) return 0;
  std::lock_guard lock(session_->m);
  return session_->live ? 0 : session_->durationSeconds;
}

VideoFrame MediaPlayer::currentVideoFrame() const { return view_->frame(); }

std::uint64_t MediaPlayer::displayedFrameCount() const {
  if (!session_) return 0;
  std::lock_guard lock(session_->m);
  return session_->displayed;
}

std::uint64_t MediaPlayer::droppedFrameCount() const {
  if (!session_) return 0;
  std::lock_guard lock(session_->m);
  return session_->dropped;
}

std::uint64_t MediaPlayer::catchUpCount() const {
  if (!session_) return 0;
  std::lock_guard lock(session_->m);
  return session_->caughtUp;
}

double MediaPlayer::bufferedDuration() const {
  if (!session_) return 0;
  auto& s = *session_;
  std::lock_guard lock(s.m);
  if (s.aIndex >= 0) return s.aq.duration();
  return s.vIndex >= 0 ? s.vq.duration() : 0;
}

AudioDevice* MediaPlayer::audioDevice() const { return session_ ? session_->device.get() : nullptr; }

void MediaPlayer::setLoadState(unsigned state) {
  if (state == loadState_) return;
  loadState_ = state;
  report("load state " + std::to_string(state));
  NotificationCenter::defaultCenter().postNotificationName(kLoadStateDidChangeNotification, shared_from_this());
}

void MediaPlayer::setPlaybackState(PlaybackState state) {
  if (state == playbackState_) return;
  playbackState_ = state;
  if (state == PlaybackState::Playing) began_ = true;
  report("playback state " + std::to_string(int(state)));
  NotificationCenter::defaultCenter().postNotificationName(kPlaybackStateDidChangeNotification, shared_from_this());
}

void MediaPlayer::handle(std::uint64_t generation, Event event, const std::string& detail) {
  if (generation != generation_ || shutDown_ || !session_) return;
  auto keep = shared_from_this();  // an observer may drop the last reference
  switch (event) {
    case Event::Frame: {
      VideoFrame f;
      {
        std::lock_guard lock(session_->m);
        f = session_->current;
        session_->framePostPending = false;
      }
      view_->displayFrame(f);
      if (f) pictureShown_ = true;
      break;
    }
    case Event::Prepared:
      if (prepared_) break;
      prepared_ = true;
      report("prepared to play");
      NotificationCenter::defaultCenter().postNotificationName(kIsPreparedToPlayDidChangeNotification, keep);
      if (generation != generation_ || shutDown_) break;
      if (shouldAutoplay_ || wantsPlay_) play();
      break;
    case Event::Playable: setLoadState(LoadStatePlayable | LoadStatePlaythroughOK); break;
    case Event::Stalled: setLoadState(LoadStateStalled); break;
    case Event::Failed:
      error_ = detail;
      if (!detail.empty()) report(detail);
      setLoadState(LoadStateStalled);
      break;
    case Event::Lost:
      error_ = detail;
      break;
    case Event::Ended:
      report("played to the end");
      if (began_) setPlaybackState(PlaybackState::Stopped);
      break;
  }
}

}  // namespace os::media
