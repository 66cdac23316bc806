#include "broadcast/engine/MediaLiveManager.h"

#include <mutex>

namespace {
std::mutex gMutex;
std::optional<std::string> gDeactivationError;
}  // namespace

bool MediaLiveManager::devicePrepared() {
  std::lock_guard<std::mutex> lock(gMutex);
  return !gDeactivationError.has_value();
}

void MediaLiveManager::setAudioSessionDeactivationError(std::optional<std::string> error) {
  std::lock_guard<std::mutex> lock(gMutex);
  gDeactivationError = std::move(error);
}
