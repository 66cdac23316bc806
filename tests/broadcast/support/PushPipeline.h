#pragma once
// The push engine's data path as tests and benchmarks run it, without capture or GL:
//
//   TestPatternSource ─video─▶ FollowBitrate ─▶ PXCompressionSession ─▶ PXH264Encoder ─▶ video queue ─┐
//                     └audio─▶ AudioResampler (S16 mono) ─▶ PXAACEncoder ─▶ audio queue ───────────────┴▶ RTMPSession ─▶ nginx
//
// The compression session is the engine's own (libx264, configured from the
// settings as the engine configures it) and hands its pictures to the engine's
// output callback. FollowBitrate stands in for the H.264 encoder's own bit-rate
// check: before each picture it applies the setting `videoEncodeBitrate`; and, as
// the engine's encoder does, it marks the picture on its way to the video queue.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "broadcast/engine/Encoder/Audio/PXAACEncoder.h"
#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "broadcast/engine/Encoder/Video/PXCompressionSession.h"
#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "broadcast/engine/Stream/RTMPSession.h"
#include "os/media/Filters.h"
#include "tests/support/media/TestStream.h"

namespace px::test {

class FollowBitrate : public os::media::VideoFilter {
 public:
  FollowBitrate(PXCompressionSession& enc, PXPakcetQueue& queue) : enc_(enc), queue_(queue) {}
  void pushVideo(const os::media::VideoFrame& f) override {
    int want = PXEncoderSetting::shareInstance().videoEncodeBitrate();
    if (want != enc_.bitRate()) enc_.setBitRate(want);
    // As the engine's encoder marks it: a picture is on its way to the queue.
    auto work = queue_.producing();
    emit(f);
  }

 private:
  PXCompressionSession& enc_;
  PXPakcetQueue& queue_;
};

struct PushPipelineOptions {
  std::string url;
  double toneOnSeconds = 0;  // see TestStreamOptions
};

class PushPipeline {
 public:
  explicit PushPipeline(PushPipelineOptions o) : options(std::move(o)) {
    auto& settings = PXEncoderSetting::shareInstance();
    settings.reset();
    settings.setFlag(PXStateVideoEncode | PXStateAudio);
    TestStreamOptions so;
    so.width = settings.videoEncodeWidth;
    so.height = settings.videoEncodeHeight;
    so.fps = settings.fps;
    so.startOffset = 0;
    so.toneOnSeconds = options.toneOnSeconds;
    videoQueue = std::make_shared<PXPakcetQueue>(true);
    audioQueue = std::make_shared<PXPakcetQueue>(false);
    h264 = std::make_shared<PXH264Encoder>();
    h264->videoPacketQueue = videoQueue;
    x264 = PXCompressionSession::create(so.width, so.height, &PXH264Encoder::compressionOutputCallback, h264.get());
    if (x264 && !(x264->configure(so.fps, settings.useBaseLine, settings.videoEncodeBitrate()) &&
                  x264->prepareToEncodeFrames()))
      x264.reset();
    if (x264) {
      follow = std::make_unique<FollowBitrate>(*x264, *videoQueue);
      follow->setOutput(x264.get());
    }
    aac = std::make_shared<PXAACEncoder>();
    aac->audioPacketQueue = audioQueue;
    resampler = std::make_unique<os::media::AudioResampler>(os::media::SampleFormat::S16, so.sampleRate, 1);
    resampler->setOutput(aac.get());
    source = std::make_unique<TestPatternSource>(so);
    source->setVideoOutput(follow ? follow.get() : nullptr);
    source->setAudioOutput(resampler.get());
  }

  ~PushPipeline() { stop(); }

  // Makes the session and attaches both queues: sending starts.
  void startSession() {
    session = RTMPSession::create();
    session->setURLStirng(options.url);
    session->setVideoPacketQueue(videoQueue);
    session->setAudioPacketQueue(audioQueue);
  }

  // Pushes `seconds` of pictures and sound as fast as they encode; waits for the
  // AAC queue to take the sound.
  void render(double seconds) {
    source->render(seconds);
    aac->queue()->sync([] {});
  }

  // Nothing queued, held or being sent: a packet handed to the send queue when the
  // session stops is dropped. The session sends these very queues, so it answers.
  bool sent() const { return session->allSent() && !session->sendQueue()->busy(); }

  // Waits (real time, at most `seconds`) until sent() holds three checks in a row.
  bool waitSent(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      quiet = sent() ? quiet + 1 : 0;
      if (quiet >= 3) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void stop() {
    if (source) source->stop();
    if (aac) aac->queue()->sync([] {});
    if (session) session->stop();
  }

  PushPipelineOptions options;
  std::unique_ptr<PXCompressionSession> x264;  // null when libx264 would not open
  std::unique_ptr<FollowBitrate> follow;
  std::shared_ptr<PXPakcetQueue> videoQueue, audioQueue;
  std::shared_ptr<PXH264Encoder> h264;
  std::shared_ptr<PXAACEncoder> aac;
  std::unique_ptr<os::media::AudioResampler> resampler;
  std::unique_ptr<TestPatternSource> source;
  std::shared_ptr<RTMPSession> session;
};

}  // namespace px::test
