#pragma once
// PXAACEncoder — the microphone's PCM into raw AAC-LC frames of 1024 samples, pushed
// as PXAudioPackets into the audio packet queue the RTMP session sends. Encoding
// runs on its own serial queue "aac_encode_queue", one sample buffer at a time in
// arrival order, through libavcodec's AAC encoder. Before the first frame it pushes a
// configuration packet that tells the publishing layer the audio format.
//
// In the media pipeline it is an audio encoder: the capture source (or a resampler
// in front of it) pushes interleaved PCM frames (S16 or F32) into it; its frames go
// to the audio packet queue, not through setOutput().

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "os/media/Media.h"
#include "os/runloop/Queue.h"
#include "os/system/NotificationCenter.h"
#include "broadcast/engine/PXEncoderSetting.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class PXAACEncoder : public os::Object, public os::media::Encoder {
 public:
  explicit PXAACEncoder(PXEncoderSetting& settings = PXEncoderSetting::shareInstance());
  ~PXAACEncoder() override;

  // Hands the sample buffer to "aac_encode_queue" and returns at once.
  void encodeSampleBuffer(const os::media::AudioFrame& sampleBuffer);
  void pushAudio(const os::media::AudioFrame& frame) override { encodeSampleBuffer(frame); }
  std::string name() const override { return "aac"; }
  os::media::MediaType type() const override { return os::media::MediaType::Audio; }
  os::media::CodecId codec() const override { return os::media::CodecId::AAC; }
  int frameSize() const override { return 1024; }
  // Rate, channels and bit rate of the running encoder, and its AudioSpecificConfig
  // (AAC LC) as extra data; empty before the first configuration.
  os::media::StreamInfo streamInfo() const override;
  // Waits until every pushed frame has been encoded.
  void flush() override;

  // (Re)builds the encoder for the buffer's format and pushes a configuration packet.
  void setUpAACEncoderWithSampleBuffer(const os::media::AudioFrame& sampleBuffer);
  // Encodes one frame of PCM (mBytesPerSample x 1024 bytes) into `aacDest`; returns
  // the end of the AAC bytes written (aacDest itself when the encoder gave none: it
  // holds its first frame back as priming). `ptsUs` gets the output's time.
  std::uint8_t* encodePCMData_pcmSize_aacDest(const std::uint8_t* pcm, std::uint64_t pcmSize, std::uint8_t* aacDest,
                                              std::int64_t* ptsUs = nullptr);
  void resetAACBuffer(std::uint64_t size);
  // Clears the audio flag, pauses and disposes of the encoder.
  void stop();

  void enterBackGround() { mPause = true; }
  void enterForeGround() { mPause = false; }

  bool configed() const { return configed_.load(); }
  bool stoped() const { return stoped_.load(); }
  std::shared_ptr<PXPakcetQueue> audioPacketQueue;

  // The encode queue (tests wait on it).
  const std::shared_ptr<os::SerialQueue>& queue() const { return mAACQueue; }
  std::uint64_t readyPCMSize() const { return mReadyPCMSize; }
  std::int32_t sampleRateIndex() const { return mSampleRateIndex; }
  std::uint64_t bytesPerSample() const { return mBytesPerSample; }

  static std::int32_t sampleRateIndexFor(int sampleRate);

 private:
  // The engine's settings, handed in by whoever makes the stage.
  PXEncoderSetting& settings_;
  void _encodeSampleBuffer(const os::media::AudioFrame& sampleBuffer);
  void disposeConverter();

  std::shared_ptr<os::SerialQueue> mAACQueue;
  AVCodecContext* mAudioConverter = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::uint32_t mOutputPacketMaxSize = 0;
  std::uint64_t mBytesPerSample = 0;
  std::int32_t mChannelCount = 0;
  std::int32_t mSampleRateIndex = 0;
  int sampleRate_ = 0;
  os::media::SampleFormat inputFormat_ = os::media::SampleFormat::None;
  std::uint64_t mReadyPCMSize = 0;
  std::vector<std::uint8_t> mPcmBufferCopy;
  std::vector<std::uint8_t> mAACBuffer;
  std::int32_t mCurrentBitRate = 0;
  std::atomic<bool> mPause{false};
  std::atomic<bool> configed_{false};
  std::atomic<bool> stoped_{false};
  os::ObserverToken background_, foreground_;
};
