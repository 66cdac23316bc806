#include "os/window/SdlAudioDevice.h"

#include <cstdio>
#include <cstring>

namespace os::window {

SdlAudioDevice::~SdlAudioDevice() { close(); }

bool SdlAudioDevice::open(const media::AudioFormat& format, FillFn fill) {
  close();
  if (format.sampleRate <= 0 || format.channels <= 0 || !fill) return false;
  format_ = format;
  fill_ = std::move(fill);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = format.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;  // about 23 ms at 44.1 kHz
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to what the hardware plays.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ != 0) {
      bufferFrames_ = have.samples;
      SDL_PauseAudioDevice(device_, 0);
      return true;
    }
    std::fprintf(stderr, "pexora: no sound device (%s); playing silently\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  fallback_ = std::make_unique<media::NullAudioDevice>();
  return fallback_->open(format, fill_);
}

void SdlAudioDevice::close() {
  if (device_ != 0) {
    // Returns once the callback has finished and will not run again.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  if (fallback_) {
    fallback_->close();
    fallback_.reset();
  }
  fill_ = nullptr;
}

double SdlAudioDevice::latency() const {
  if (device_ == 0 || format_.sampleRate <= 0) return 0;
  // What SDL holds queued: about one buffer ahead of the speaker.
  return double(bufferFrames_) / format_.sampleRate;
}

void SdlAudioDevice::callback(void* self, Uint8* stream, int len) {
  auto* device = static_cast<SdlAudioDevice*>(self);
  std::memset(stream, 0, std::size_t(len));
  if (device->fill_) device->fill_(stream, len);
}

}  // namespace os::window
