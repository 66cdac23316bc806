#pragma once
// os::window::SdlAudioDevice — the player's sound on the machine's speakers through
// SDL audio. SDL's audio thread pulls, as the player's devices do. When no sound
// device can be opened (a machine or a virtual display without one) it plays into a
// NullAudioDevice instead, at the same real-time pace.

#include <SDL2/SDL.h>

#include <memory>

#include "os/media/AudioDevice.h"

namespace os::window {

class SdlAudioDevice : public media::AudioDevice {
 public:
  SdlAudioDevice() = default;
  ~SdlAudioDevice() override;
  bool open(const media::AudioFormat& format, FillFn fill) override;
  void close() override;
  media::AudioFormat format() const override { return format_; }
  double latency() const override;

  // True while the sound goes to a real SDL device (false: the null device).
  bool usesSpeakers() const { return device_ != 0; }

 private:
  static void callback(void* self, Uint8* stream, int len);
  media::AudioFormat format_;
  FillFn fill_;
  SDL_AudioDeviceID device_ = 0;
  int bufferFrames_ = 0;
  bool subsystem_ = false;
  std::unique_ptr<media::NullAudioDevice> fallback_;
};

}  // namespace os::window
