#pragma once
// os::media — the media path as a pipeline: sources make frames, filters change
// them, encoders turn them into packets, outputs send or store the packets; the
// player runs the same road backwards (demuxer, decoders, filters, a view and an
// audio device).
//
//   Source ──VideoFrame/AudioFrame──▶ Filter ──▶ Encoder ──EncodedPacket──▶ Output
//
// This header is the whole public shape and names no FFmpeg type; the FFmpeg glue
// shared by this folder's implementations is in os/media/Internal.h.
//
// Frames and packets are small values: the pixel, sample and byte buffers they
// point into are kept alive by `storage`, so copying a frame shares its buffers and
// a frame can travel to another thread without a copy of its pixels. A sink that
// keeps a frame past its push call keeps the copy (and so the storage).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os::media {

enum class MediaType { Video, Audio };
enum class CodecId { None, H264, AAC };

// BGRA is 32 bits per pixel in the byte order B, G, R, A: the native-endian ARGB32
// of Cairo on a little-endian machine, so a BGRA frame draws without conversion.
enum class PixelFormat { None, I420, NV12, BGRA };
// S16 and F32 interleave the channels; the *Planar forms keep one plane per channel.
enum class SampleFormat { None, S16, S16Planar, F32, F32Planar };

inline constexpr int kMaxPlanes = 8;

// A fraction of a second: timestamps count in units of num/den seconds.
struct TimeBase {
  int num = 1;
  int den = 1000000;
  double seconds(std::int64_t ticks) const { return double(ticks) * num / den; }
};
// Frames carry their times in microseconds.
inline constexpr TimeBase kMicroseconds{1, 1000000};
inline constexpr std::int64_t kNoTimestamp = INT64_MIN;

struct VideoFrame {
  PixelFormat format = PixelFormat::None;
  int width = 0;
  int height = 0;
  std::uint8_t* data[kMaxPlanes] = {};
  int linesize[kMaxPlanes] = {};
  std::int64_t pts = kNoTimestamp;  // microseconds
  std::shared_ptr<const void> storage;

  // A frame with fresh, zeroed planes of its own (rows padded for SIMD readers).
  static VideoFrame allocate(PixelFormat format, int width, int height);
  explicit operator bool() const { return format != PixelFormat::None && data[0] != nullptr; }
  int planeCount() const;
  // Bytes of one row of a plane that carry pixels, and the plane's rows.
  int planeWidthBytes(int plane) const;
  int planeHeight(int plane) const;
};

struct AudioFrame {
  SampleFormat format = SampleFormat::None;
  int sampleRate = 0;
  int channels = 0;
  int samples = 0;  // per channel
  std::uint8_t* data[kMaxPlanes] = {};
  std::int64_t pts = kNoTimestamp;  // microseconds
  std::shared_ptr<const void> storage;

  static AudioFrame allocate(SampleFormat format, int sampleRate, int channels, int samples);
  explicit operator bool() const { return format != SampleFormat::None && samples > 0 && data[0] != nullptr; }
  bool isPlanar() const { return format == SampleFormat::S16Planar || format == SampleFormat::F32Planar; }
  int bytesPerSample() const;
  double duration() const { return sampleRate > 0 ? double(samples) / sampleRate : 0; }
};

// One compressed access unit, as an encoder makes it and a muxer or a sender takes it.
struct EncodedPacket {
  MediaType type = MediaType::Video;
  CodecId codec = CodecId::None;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int64_t pts = kNoTimestamp;  // in timeBase units
  std::int64_t dts = kNoTimestamp;
  TimeBase timeBase{1, 1000};
  bool keyframe = false;
  std::shared_ptr<const void> storage;

  // A packet owning a copy of the bytes.
  static EncodedPacket copyOf(MediaType type, CodecId codec, const std::uint8_t* bytes, std::size_t n);
  std::int64_t dtsMicroseconds() const;
  std::int64_t ptsMicroseconds() const;
};

// What an encoder's stream looks like to an output (a muxer needs it to write a
// header, an RTMP sender to write the sequence headers).
struct StreamInfo {
  MediaType type = MediaType::Video;
  CodecId codec = CodecId::None;
  TimeBase timeBase{1, 1000};
  int width = 0, height = 0;  // video
  int frameRate = 0;          // video, frames per second
  int sampleRate = 0;         // audio
  int channels = 0;           // audio
  int bitRate = 0;            // bits per second; 0 when not set
  // The codec's set-up bytes: the AVC configuration record (SPS, PPS) or the AAC
  // AudioSpecificConfig.
  std::vector<std::uint8_t> extraData;
};

// ---- where frames and packets go ----

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  virtual void pushVideo(const VideoFrame& frame) = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void pushAudio(const AudioFrame& frame) = 0;
};

class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void pushPacket(const EncodedPacket& packet) = 0;
};

// ---- the pieces ----

// Makes frames: a camera, a microphone, a test pattern, a file. A source delivers on
// a thread of its own between start() and stop(); stop() returns once no delivery
// is running or will run.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::string name() const = 0;
  void setVideoOutput(VideoSink* sink) { video_ = sink; }
  void setAudioOutput(AudioSink* sink) { audio_ = sink; }
  virtual bool start() = 0;
  virtual void stop() = 0;

 protected:
  void emitVideo(const VideoFrame& f) { if (video_) video_->pushVideo(f); }
  void emitAudio(const AudioFrame& f) { if (audio_) audio_->pushAudio(f); }

 private:
  VideoSink* video_ = nullptr;
  AudioSink* audio_ = nullptr;
};

// Changes frames on their way (scaling, format conversion, resampling, overlays).
// A filter works on the thread that pushes into it.
class VideoFilter : public VideoSink {
 public:
  void setOutput(VideoSink* next) { next_ = next; }

 protected:
  void emit(const VideoFrame& f) { if (next_) next_->pushVideo(f); }

 private:
  VideoSink* next_ = nullptr;
};

class AudioFilter : public AudioSink {
 public:
  void setOutput(AudioSink* next) { next_ = next; }

 protected:
  void emit(const AudioFrame& f) { if (next_) next_->pushAudio(f); }

 private:
  AudioSink* next_ = nullptr;
};

// Frames in, packets out. Packets leave through the output as the codec releases
// them (an encoder may hold frames back). The information calls are valid once the
// encoder is open.
class Encoder : public VideoSink, public AudioSink {
 public:
  virtual std::string name() const = 0;
  virtual MediaType type() const = 0;
  virtual CodecId codec() const = 0;
  virtual StreamInfo streamInfo() const = 0;
  // Audio: the samples per channel each pushed frame must carry (0: any count).
  virtual int frameSize() const { return 0; }
  // Hands every packet still inside the codec to the output.
  virtual void flush() = 0;
  // A new bit rate without a restart; false when the encoder cannot change it.
  virtual bool setBitRate(int bitsPerSecond) { return false; }
  void pushVideo(const VideoFrame&) override {}
  void pushAudio(const AudioFrame&) override {}
  void setOutput(PacketSink* sink) { out_ = sink; }

 protected:
  void emit(const EncodedPacket& p) { if (out_) out_->pushPacket(p); }

 private:
  PacketSink* out_ = nullptr;
};

// Sends or stores packets: a muxer writing a file, an RTMP session. Packets arrive
// after start() and in decoding order per stream.
class Output : public PacketSink {
 public:
  virtual std::string name() const = 0;
  virtual bool start(const std::vector<StreamInfo>& streams) = 0;
  virtual void stop() = 0;
};

const char* toString(PixelFormat f);
const char* toString(SampleFormat f);
const char* toString(CodecId c);

}  // namespace os::media
