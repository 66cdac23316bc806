#pragma once
// MediaLiveManager — the push engine's manager. What is here so far: the check of
// the shared audio session before a broadcast starts.

#include <optional>
#include <string>

class MediaLiveManager {
 public:
  // Deactivates the shared audio session: true when that succeeded, false when the
  // session reported an error (another application holds it).
  static bool devicePrepared();

  // The shared audio session's answer to deactivation: nothing (success) or the
  // error it reports. The audio hardware is not reached from here; the stand-in
  // session answers what it is told.
  static void setAudioSessionDeactivationError(std::optional<std::string> error);
};
