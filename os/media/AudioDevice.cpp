/*
 * Keeps the process-wide factory for sound devices and implements a silent device that pulls
 * samples on its own thread. The format and callback are set before that thread starts and the
 * callback is dropped only after it is joined, so run() uses both without a lock. The mutex guards
 * the stop flag alone; recorded samples have their own.
 */
#include "os/media/AudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace os::media {

namespace {
AudioDeviceFactory& defaultFactory() {
  static AudioDeviceFactory factory;
  return factory;
}
}  // namespace

void setDefaultAudioDevice(AudioDeviceFactory factory) { defaultFactory() = std::move(factory); }

std::unique_ptr<AudioDevice> makeDefaultAudioDevice() {
  std::unique_ptr<AudioDevice> device;
  if (defaultFactory()) device = defaultFactory()();
  if (!device) device = std::make_unique<NullAudioDevice>();
  return device;
}

NullAudioDevice::~NullAudioDevice() { close(); }

bool NullAudioDevice::open(const AudioFormat& format, FillFn fill) {
  // Ends an earlier run first: assigning to a thread that is still joinable would terminate the
  // process.
  close();
  if (format.sampleRate <= 0 || format.channels <= 0 || !fill) return false;
  format_ = format;
  fill_ = std::move(fill);
  {
    std::lock_guard lock(m_);
    stop_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void NullAudioDevice::close() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  fill_ = nullptr;
}

std::vector<std::int16_t> NullAudioDevice::recorded() const {
  std::lock_guard lock(recordMutex_);
  return recorded_;
}

void NullAudioDevice::run() {
  using clock = std::chrono::steady_clock;
  // The period follows from the whole number of frames, so rounding does not shift the pace: 11025
  // Hz gives 110 frames every 9.977 ms.
  const int frames = std::max(1, int(format_.sampleRate * kPeriod));
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(double(frames) / format_.sampleRate));
  std::vector<std::uint8_t> buf(std::size_t(frames) * format_.bytesPerFrame());
  auto next = clock::now();
  for (;;) {
    {
      std::unique_lock lock(m_);
      // Serves as the sleep between pulls, which close() can cut short.
      if (cv_.wait_until(lock, next, [&] { return stop_; })) return;
    }
    std::memset(buf.data(), 0, buf.size());
    fill_(buf.data(), int(buf.size()));
    pulled_ += frames;
    if (record_) {
      std::lock_guard lock(recordMutex_);
      auto* s = reinterpret_cast<const std::int16_t*>(buf.data());
      recorded_.insert(recorded_.end(), s, s + buf.size() / 2);
    }
    next += period;
    // Late pulls (a busy machine) catch up, so sound keeps real time; a device that
    // fell far behind plays on from now rather than pulling a long burst.
    if (clock::now() - next > std::chrono::seconds(1)) next = clock::now();
  }
}

}  // namespace os::media
