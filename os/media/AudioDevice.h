#pragma once
// os::media::AudioDevice — where the player's sound goes. A device pulls: once open,
// it asks its fill callback for the next samples at the pace the sound is played,
// on a thread of its own, so the device is the clock that audio playback follows.
//
// NullAudioDevice plays into nothing at the real-time pace (the headless default);
// with recording on it keeps what it was given, for tests. A device for real
// speakers plugs in through PlayerOptions::audioDevice.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace os::media {

// Samples are signed 16-bit, channels interleaved.
struct AudioFormat {
  int sampleRate = 44100;
  int channels = 2;
  int bytesPerFrame() const { return channels * 2; }
};

class AudioDevice {
 public:
  // Fills `bytes` bytes (a whole number of sample frames) at `out`.
  using FillFn = std::function<void(std::uint8_t* out, int bytes)>;
  virtual ~AudioDevice() = default;
  // Starts pulling; false when the device cannot play the format.
  virtual bool open(const AudioFormat& format, FillFn fill) = 0;
  // Stops pulling; returns once no fill call runs or will run.
  virtual void close() = 0;
  virtual AudioFormat format() const = 0;
  // Seconds between handing samples over and hearing them.
  virtual double latency() const = 0;
};

using AudioDeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;

// The device a player uses when its options name none: the process's speakers once
// a platform layer with sound has set them (set it before the first player starts),
// else a NullAudioDevice.
void setDefaultAudioDevice(AudioDeviceFactory factory);
std::unique_ptr<AudioDevice> makeDefaultAudioDevice();

class NullAudioDevice : public AudioDevice {
 public:
  static constexpr double kPeriod = 0.01;  // seconds of sound per pull

  explicit NullAudioDevice(bool record = false) : record_(record) {}
  ~NullAudioDevice() override;
  bool open(const AudioFormat& format, FillFn fill) override;
  void close() override;
  AudioFormat format() const override { return format_; }
  double latency() const override { return 0; }

  // Sample frames pulled so far, and (with recording on) the samples themselves.
  std::int64_t pulledFrames() const { return pulled_.load(); }
  std::vector<std::int16_t> recorded() const;

 private:
  void run();
  bool record_;
  AudioFormat format_;
  FillFn fill_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<std::int64_t> pulled_{0};
  mutable std::mutex recordMutex_;
  std::vector<std::int16_t> recorded_;
};

}  // namespace os::media
