#pragma once
// Test streams made with the project's FFmpeg libraries, through the media
// pipeline's own pieces:
//
//   TestPatternSource ──frames──▶ CodecEncoder (H.264 / AAC) ──packets──▶ MuxOutput
//
// - TestPatternSource: a moving picture with a burnt-in frame counter and capture
//   time (FrameStamp, readable back from a decoded frame) and a sine tone.
// - CodecEncoder: an os::media::Encoder over a libavcodec encoder ("libx264",
//   "aac").
// - MuxOutput: an os::media::Output over a libavformat muxer: FLV to a file or an
//   rtmp:// address, MP4 to a file.
// - TestStreamPublisher: publishes a live (real time) to an RTMP server.
// - writeTestStreamFile: a recording of N seconds, written as fast as it encodes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/media/Media.h"

struct AVCodecContext;
struct AVFormatContext;

namespace px::test {

struct TestStreamOptions {
  int width = 320;
  int height = 180;
  int fps = 20;
  int gop = 20;  // frames between key frames
  int videoBitRate = 500000;
  bool audio = true;
  int sampleRate = 44100;
  int channels = 1;
  int audioBitRate = 64000;
  double toneHz = 440;
  // Above 0, the tone sounds only in the first `toneOnSeconds` of every second
  // (silence in between): a mark in the sound that lines up with the pictures
  // stamped at whole seconds, for lip-sync checks.
  double toneOnSeconds = 0;
  // The number stamped on the first picture (tells one publish from another).
  std::int64_t firstFrameNumber = 0;
  // Every timestamp moves this far from zero: the AAC encoder's priming makes its
  // first packet start before the first sample, and containers take no negative
  // times.
  double startOffset = 0.1;
};

// What the pattern burns into each picture: the frame's number and when it was
// made (milliseconds since 1970 by the system clock).
struct FrameStamp {
  std::int64_t frame = 0;
  std::int64_t captureTimeMs = 0;
};

// Draws frame `index` (I420) with its stamp. The stamp is a grid of 8x8 black and
// white blocks at the top left: 24 bits of frame number, then 48 bits of capture
// time, 24 blocks a row (so pictures must be at least 192 pixels wide).
os::media::VideoFrame drawTestPattern(const TestStreamOptions& options, std::int64_t index, std::int64_t captureTimeMs);
// Reads the stamp back from a decoded picture (BGRA or I420, at the size it was made).
std::optional<FrameStamp> readFrameStamp(const os::media::VideoFrame& frame);
// Milliseconds since 1970, by the system clock.
std::int64_t wallClockMs();

// The pattern and the tone, as a pipeline source. Real time: one frame every 1/fps
// seconds on a thread of its own. Otherwise: render() pushes them as fast as the
// sinks take them.
class TestPatternSource : public os::media::Source {
 public:
  explicit TestPatternSource(TestStreamOptions options) : options_(options) {}
  ~TestPatternSource() override { stop(); }
  std::string name() const override { return "test pattern"; }
  bool start() override;
  void stop() override;
  // Pushes `seconds` of video and audio, in timestamp order, on the calling thread.
  void render(double seconds);
  std::int64_t framesMade() const { return frames_.load(); }

 private:
  void emitUntil(std::int64_t videoFrames, bool realTime);
  TestStreamOptions options_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> frames_{0};
  std::int64_t samples_ = 0;
};

// A libavcodec encoder as a pipeline encoder. Video: "libx264" (zero latency, no
// B-frames, key frames every gop frames, ABR). Audio: "aac". Headers are global
// (SPS/PPS and AudioSpecificConfig in streamInfo().extraData), as FLV and MP4 need.
class CodecEncoder : public os::media::Encoder {
 public:
  static std::unique_ptr<CodecEncoder> video(const TestStreamOptions& options);
  static std::unique_ptr<CodecEncoder> audio(const TestStreamOptions& options);
  ~CodecEncoder() override;

  std::string name() const override;
  os::media::MediaType type() const override { return type_; }
  os::media::CodecId codec() const override;
  os::media::StreamInfo streamInfo() const override;
  int frameSize() const override;
  void flush() override;
  void pushVideo(const os::media::VideoFrame& frame) override;
  void pushAudio(const os::media::AudioFrame& frame) override;
  bool ok() const { return ctx_ != nullptr; }

 private:
  CodecEncoder() = default;
  void send(const void* avframe);
  os::media::MediaType type_ = os::media::MediaType::Video;
  AVCodecContext* ctx_ = nullptr;
  TestStreamOptions options_;
  // Audio arrives in any count of samples; the codec takes frameSize() at a time.
  os::media::AudioFrame pendingAudio_;
  int pendingSamples_ = 0;
};

// A libavformat muxer as a pipeline output. The format is "flv" or "mp4" (MP4 is
// written with its index first, ready for progressive playback).
class MuxOutput : public os::media::Output {
 public:
  MuxOutput(std::string url, std::string format, double timestampOffset = 0);
  ~MuxOutput() override;
  std::string name() const override { return format_ + " to " + url_; }
  bool start(const std::vector<os::media::StreamInfo>& streams) override;
  void stop() override;
  void pushPacket(const os::media::EncodedPacket& packet) override;
  // Empty while nothing failed.
  std::string error() const;
  std::int64_t packetsWritten() const { return written_.load(); }

 private:
  std::string url_, format_;
  double offset_;
  AVFormatContext* oc_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  bool headerWritten_ = false;
  mutable std::mutex m_;
  std::string error_;
  std::atomic<std::int64_t> written_{0};
  std::atomic<bool> abort_{false};
  static int interrupt(void* opaque);
};

// Publishes the test pattern and tone (H.264 + AAC in FLV) to an rtmp:// address in
// real time until stop() or the object goes away.
class TestStreamPublisher {
 public:
  explicit TestStreamPublisher(std::string url, TestStreamOptions options = {});
  ~TestStreamPublisher();
  // Connects and starts sending; false when the server would not take the stream.
  bool start();
  // Ends the publish and closes the connection.
  void stop();
  std::int64_t framesSent() const;
  std::string error() const;

 private:
  std::string url_;
  TestStreamOptions options_;
  std::unique_ptr<TestPatternSource> source_;
  std::unique_ptr<CodecEncoder> video_, audio_;
  std::unique_ptr<MuxOutput> output_;
};

// What a recorded stream holds, read back with the demuxer and decoders: decoded
// frame counts, decode errors, whether each stream's timestamps only grew, and the
// frame numbers and capture times stamped in the pictures (in decoding order).
struct StreamFileReport {
  std::string error;  // empty when the file opened
  bool hasVideo = false, hasAudio = false;
  int videoFrames = 0, audioFrames = 0, decodeErrors = 0;
  bool monotonic = true;
  std::vector<std::int64_t> stampFrames;
  std::vector<std::int64_t> stampTimes;  // FrameStamp::captureTimeMs
};
StreamFileReport inspectStreamFile(const std::string& path);

// Saves the first `bytes` bytes of a stream served over HTTP (a live never ends) to
// `path`. False when the server did not answer 200 with at least that much within
// 20 seconds.
bool saveStreamPrefix(const std::string& url, const std::string& path, std::size_t bytes);

// Writes `seconds` of the pattern and tone to a file ("flv" or "mp4" by the path's
// extension). False when anything failed.
bool writeTestStreamFile(const std::string& path, double seconds, TestStreamOptions options = {});

}  // namespace px::test
