/*
 * Turns PCM buffers of varying length into AAC frames of fixed length and queues them with times
 * in milliseconds. Each buffer hops to the serial queue, where the encoder is first rebuilt if the
 * bit rate or format changed; the PCM is then appended to what waits, and whole frames are cut
 * off, converted to planar floats, encoded and packed. The converter, the waiting PCM and the
 * format fields belong to that queue, which is why stopping and reading the stream's description
 * go through it too. The pause and stop flags are atomic because other threads set them.
 */
#include "broadcast/engine/Encoder/Audio/PXAACEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <syslog.h>

#include <cstring>

#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/system/Application.h"
#include "os/runloop/ThreadCheck.h"
#include "os/runloop/Bind.h"

namespace {
// Samples per channel in one encoded frame; cutting the PCM, the frame's buffer and the time steps
// all depend on it.
constexpr int kFrameSamples = 1024;
// The largest AAC frame: 6144 bits per channel.
constexpr std::uint32_t kMaxFrameBytesPerChannel = 768;

// Bytes of one sample of one channel. 0 marks a format that can't be encoded, and both setup and
// encoding test for it.
int bytesOf(os::media::SampleFormat f) {
  switch (f) {
    case os::media::SampleFormat::S16: return 2;
    case os::media::SampleFormat::F32: return 4;
    default: return 0;
  }
}
}  // namespace

// The position in the table is the index: 48000 gives 3 and 44100 gives 4. A rate that isn't
// listed gives 15.
std::int32_t PXAACEncoder::sampleRateIndexFor(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == rate) return i;
  return 15;
}

PXAACEncoder::PXAACEncoder(PXEncoderSetting& settings) : settings_(settings), mAACQueue(os::SerialQueue::create("aac_encode_queue")) {
  auto& center = os::NotificationCenter::defaultCenter();
  // Delivery is synchronous on the posting thread; both are removed in the destructor.
  background_ = center.addObserverForName(os::Application::kDidEnterBackgroundNotification, [this](const os::Notification&) {
    enterBackGround();
  });
  foreground_ = center.addObserverForName(os::Application::kWillEnterForegroundNotification, [this](const os::Notification&) {
    enterForeGround();
  });
}

PXAACEncoder::~PXAACEncoder() {
  auto& center = os::NotificationCenter::defaultCenter();
  // The observers go first, so that a later foreground notification can't clear the pause that
  // stop() sets.
  center.removeObserver(background_);
  center.removeObserver(foreground_);
  stoped_ = true;
  stop();
  mAACQueue->sync([this] {
    mPcmBufferCopy.clear();
    mPcmBufferCopy.shrink_to_fit();
    mAACBuffer.clear();
    mAACBuffer.shrink_to_fit();
  });
}

void PXAACEncoder::encodeSampleBuffer(const os::media::AudioFrame& sampleBuffer) {
  // The frame keeps its samples alive (shared storage) until the block has run; the
  // packet queue knows sound is on its way until then.
  auto queue = audioPacketQueue;
  // The token is captured by the block and so is released with it, even if the block is dropped
  // without running.
  mAACQueue->async([encode = os::bindWeak(this, &PXAACEncoder::_encodeSampleBuffer, sampleBuffer),
                    work = queue ? queue->producing() : nullptr] { encode(); });
}

void PXAACEncoder::_encodeSampleBuffer(const os::media::AudioFrame& buf) {
  os::assertOnQueue(*mAACQueue);
  auto& settings = settings_;
  // With no converter there is no format to compare. The first buffer gets its encoder through the
  // bit rate instead, which starts at 0 and so differs from any usable setting.
  bool formatChanged = mAudioConverter && (buf.sampleRate != sampleRate_ || buf.channels != mChannelCount ||
                                           buf.format != inputFormat_);
  if (settings.audioEncodeBitRate() != mCurrentBitRate || formatChanged) setUpAACEncoderWithSampleBuffer(buf);

  // Tested after the setup above, so the configuration packet can go out even while sound is
  // paused or switched off.
  if (!settings.hasFlags(PXStateAudio) || mPause || stoped_) return;
  if (!mAudioConverter) return;

  int bps = bytesOf(buf.format);
  if (!buf || buf.isPlanar() || bps == 0) {
    syslog(LOG_INFO, "pcm data error");
    return;
  }
  const std::uint8_t* pcm = buf.data[0];
  std::uint64_t pcmSize = std::uint64_t(buf.samples) * std::uint64_t(buf.channels) * std::uint64_t(bps);

  // Append behind what waits; the copy buffer only grows.
  std::uint64_t waitingBefore = mReadyPCMSize;
  if (mPcmBufferCopy.size() < waitingBefore + pcmSize) mPcmBufferCopy.resize(waitingBefore + pcmSize, 0);
  std::memcpy(mPcmBufferCopy.data() + waitingBefore, pcm, pcmSize);
  mReadyPCMSize += pcmSize;

  // Every whole frame waiting is encoded now, each timed by its first sample: the
  // buffer's time less the play time of the samples that waited before it. (One
  // frame per buffer would let larger buffers pile up PCM without end, the sound
  // falling further and further behind its time stamps.)
  std::uint64_t frameBytes = mBytesPerSample * kFrameSamples;
  // For example, 512 S16 stereo samples waiting at 48000 Hz are 2048 bytes; 2048 / 4 gives 512
  // samples, or 10666 us, so the first frame starts that much before the buffer's time.
  std::int64_t firstUs = buf.pts - std::int64_t(waitingBefore / mBytesPerSample) * 1000000 / sampleRate_;
  std::uint64_t offset = 0;
  std::int64_t frameIndex = 0;
  // With 2500 samples waiting, two frames are encoded and 452 samples stay for the next buffer.
  while (mReadyPCMSize - offset >= frameBytes) {
    resetAACBuffer(mOutputPacketMaxSize);
    // Computed from the index rather than by adding up rounded steps: at 48000 Hz frame 3 starts
    // at exactly 64000 us, where three steps of 21333 would give 63999.
    frame_->pts = firstUs + frameIndex * kFrameSamples * 1000000 / sampleRate_;
    std::int64_t outUs = 0;
    std::uint8_t* end =
        encodePCMData_pcmSize_aacDest(mPcmBufferCopy.data() + offset, frameBytes, mAACBuffer.data(), &outUs);
    // Advanced before the exits below, so a frame that yields no packet still counts as consumed;
    // otherwise the loop would encode the same PCM forever.
    offset += frameBytes;
    ++frameIndex;
    auto length = std::int32_t(end - mAACBuffer.data());
    if (length <= 0) continue;  // the encoder's priming frame
    // Audio is timed from the video's zero; what comes before it is dropped.
    if (!settings.videoStartPtsSet() || outUs < 0) continue;
    auto timeMs = std::uint64_t(outUs / 1000);
    if (timeMs < settings.videoStartPts()) continue;
    auto queue = audioPacketQueue;
    if (!queue) continue;
    auto packet = std::static_pointer_cast<PXAudioPacket>(queue->createPacket());
    // The reset wipes the record, so the format fields must be filled in after it.
    packet->resetWithSize(length);
    auto& r = packet->pkt();
    r.nFrequency = sampleRate_;
    r.nSampleSize = std::int32_t(mBytesPerSample);
    r.nChannels = mChannelCount;
    r.nSampleRateIndex = mSampleRateIndex;
    // The duration is cut to whole milliseconds: 21 at 48000 Hz, 23 at 44100 Hz.
    packet->setAACData_aacSize_time_duration(mAACBuffer.data(), length, timeMs, kFrameSamples * 1000 / sampleRate_);
    queue->pushPacket(packet);
  }
  if (offset) {
    // The rest moves to the front once per buffer. Source and target can overlap, hence memmove.
    std::memmove(mPcmBufferCopy.data(), mPcmBufferCopy.data() + offset, mReadyPCMSize - offset);
    mReadyPCMSize -= offset;
  }
}

std::uint8_t* PXAACEncoder::encodePCMData_pcmSize_aacDest(const std::uint8_t* pcm, std::uint64_t pcmSize,
                                                          std::uint8_t* aacDest, std::int64_t* ptsUs) {
  if (pcmSize == 0 || !mAudioConverter) return aacDest;
  int samples = int(std::min<std::uint64_t>(pcmSize / mBytesPerSample, kFrameSamples));
  // The encoder may still hold a reference to the samples sent last time; this gives the frame a
  // buffer of its own before it is overwritten.
  if (av_frame_make_writable(frame_) < 0) return aacDest;
  frame_->nb_samples = samples;
  // Interleaved PCM to the encoder's planar floats.
  for (int c = 0; c < mChannelCount; ++c) {
    auto* out = reinterpret_cast<float*>(frame_->data[c]);
    for (int i = 0; i < samples; ++i) {
      if (inputFormat_ == os::media::SampleFormat::S16) {
        std::int16_t v;
        // Copied bytewise because the PCM pointer need not be aligned. In stereo, sample 3 of
        // channel 1 is value 7 of the interleaved data, at byte 14.
        std::memcpy(&v, pcm + (std::size_t(i) * mChannelCount + c) * 2, 2);
        out[i] = float(v) / 32768.0f;
      } else {
        std::memcpy(&out[i], pcm + (std::size_t(i) * mChannelCount + c) * 4, 4);
      }
    }
    // A short input is filled up with silence, as the encoder is always handed a full frame.
    for (int i = samples; i < kFrameSamples; ++i) out[i] = 0;
  }
  frame_->nb_samples = kFrameSamples;
  if (avcodec_send_frame(mAudioConverter, frame_) < 0) return aacDest;
  // At most one packet is taken per frame sent. An encoder that wants more input also answers with
  // a negative value, which the caller sees as zero bytes.
  if (avcodec_receive_packet(mAudioConverter, packet_) < 0) return aacDest;
  std::uint8_t* end = aacDest;
  // A packet larger than the destination is dropped whole, never cut, and is still released below.
  if (std::uint32_t(packet_->size) <= mOutputPacketMaxSize) {
    std::memcpy(aacDest, packet_->data, std::size_t(packet_->size));
    end = aacDest + packet_->size;
    // In microseconds, the time base set at setup. It belongs to the packet that came out, which
    // can be earlier than the frame just sent.
    if (ptsUs) *ptsUs = packet_->pts;
  }
  av_packet_unref(packet_);
  return end;
}

void PXAACEncoder::resetAACBuffer(std::uint64_t size) {
  if (mAACBuffer.size() < size) mAACBuffer.assign(size, 0);
  else std::fill(mAACBuffer.begin(), mAACBuffer.end(), 0);
}

// The free functions also null the pointers, so a repeated call does no harm, and a null
// mAudioConverter tells the other methods that there is no encoder.
void PXAACEncoder::disposeConverter() {
  avcodec_free_context(&mAudioConverter);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

// Frees the context that encoding uses, so it must not run alongside encoding; _encodeSampleBuffer
// calls it on the encode queue.
void PXAACEncoder::setUpAACEncoderWithSampleBuffer(const os::media::AudioFrame& buf) {
  auto& settings = settings_;
  disposeConverter();
  // Recorded before anything can fail, so a failed setup isn't tried again with every buffer, only
  // once the bit rate setting changes.
  mCurrentBitRate = settings.audioEncodeBitRate();
  auto fail = [&] {
    disposeConverter();
    settings.changeState(5);
    settings.clearFlag(PXStateVideoEncode | PXStateAudio);
  };
  int bps = bytesOf(buf.format);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec || bps == 0 || buf.sampleRate <= 0 || buf.channels <= 0 || mCurrentBitRate <= 0) return fail();
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return fail();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = buf.sampleRate;
  av_channel_layout_default(&c->ch_layout, buf.channels);
  c->bit_rate = mCurrentBitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  c->time_base = AVRational{1, 1000000};
  if (avcodec_open2(c, codec, nullptr) < 0) {
    // The context isn't in mAudioConverter yet, so disposeConverter in fail() would not reach it.
    avcodec_free_context(&c);
    return fail();
  }
  mAudioConverter = c;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->sample_rate = buf.sampleRate;
  frame_->nb_samples = kFrameSamples;
  av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(frame_, 0) < 0) return fail();

  mOutputPacketMaxSize = kMaxFrameBytesPerChannel * std::uint32_t(buf.channels);
  mBytesPerSample = std::uint64_t(buf.channels) * std::uint64_t(bps);
  if (mBytesPerSample == 0) mBytesPerSample = 2;
  settings.setBytesPerSample(std::int32_t(mBytesPerSample));
  mSampleRateIndex = sampleRateIndexFor(buf.sampleRate);
  // PCM waiting in another format is of no use to the new encoder.
  if (buf.sampleRate != sampleRate_ || buf.format != inputFormat_ || buf.channels != mChannelCount) mReadyPCMSize = 0;
  // Stored only after the comparison above, which needs the old format. A change of bit rate alone
  // keeps the waiting PCM.
  mChannelCount = buf.channels;
  sampleRate_ = buf.sampleRate;
  inputFormat_ = buf.format;

  // Pushed from the encode queue before any frame of the new encoder, so the consumer learns the
  // format first.
  if (auto queue = audioPacketQueue) {
    auto packet = std::static_pointer_cast<PXAudioPacket>(queue->createPacket());
    packet->resetWithSize(0);
    auto& r = packet->pkt();
    r.nFrequency = buf.sampleRate;
    r.nSampleSize = std::int32_t(mBytesPerSample);
    r.nChannels = mChannelCount;
    r.nSampleRateIndex = mSampleRateIndex;
    r.nKind = 1;
    queue->pushPacket(packet);
  }
  configed_ = true;
}

void PXAACEncoder::stop() {
  settings_.clearFlag(PXStateAudio);
  // Set before the wait below, so buffers still queued ahead of the disposal skip their encoding.
  mPause = true;
  // The encoder is disposed of between two buffers, never under one being encoded.
  mAACQueue->sync([this] { disposeConverter(); });
}

os::media::StreamInfo PXAACEncoder::streamInfo() const {
  os::media::StreamInfo info;
  info.type = os::media::MediaType::Audio;
  info.codec = os::media::CodecId::AAC;
  info.timeBase = {1, 1000};
  // Read on the encode queue, so the values all come from one configuration and not from a setup
  // halfway through.
  mAACQueue->sync([&] {
    if (!configed_) return;
    info.sampleRate = sampleRate_;
    info.channels = mChannelCount;
    info.bitRate = mCurrentBitRate;
    // Object type 2 (AAC LC), the sampling-frequency index, the channel configuration.
    info.extraData = {std::uint8_t((2 << 3) | ((mSampleRateIndex >> 1) & 0x07)),
                      std::uint8_t(((mSampleRateIndex & 1) << 7) | ((mChannelCount & 0x0F) << 3))};
  });
  return info;
}

// The queue is serial, so the empty block runs after all buffers pushed earlier. PCM short of a
// full frame stays waiting.
void PXAACEncoder::flush() { mAACQueue->sync([] {}); }
