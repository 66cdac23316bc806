#pragma once
// os::services::CaptureAuthorization — the stand-in for the capture-permission
// service of the camera and the microphone: each has a status, and asking for access
// while it is not determined gets the user's answer (scripted: granted unless told
// otherwise) on a background queue, as the platform answers. The executable sets
// both from its settings; tests script them.
//
// Header-only until the services folder has a library of its own.

#include <functional>
#include <mutex>

#include "os/runloop/Queue.h"

namespace os::services {

enum class CaptureMedia { Video = 0, Audio = 1 };
enum class CaptureAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class CaptureAuthorization {
 public:
  static CaptureAuthorizationStatus authorizationStatusForMediaType(CaptureMedia media) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().status[index(media)];
  }
  static void setAuthorizationStatus(CaptureMedia media, CaptureAuthorizationStatus status) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().status[index(media)] = status;
  }
  // What the user answers when asked (true: allow).
  static void setUserAnswer(CaptureMedia media, bool grant) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().answer[index(media)] = grant;
  }
  // Asks the user when the status is not determined (the answer becomes the status);
  // otherwise answers with the status. The handler runs on the global queue.
  static void requestAccessForMediaType_completionHandler(CaptureMedia media, std::function<void(bool granted)> handler) {
    bool granted;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      auto& s = state().status[index(media)];
      ++state().requests[index(media)];
      if (s == CaptureAuthorizationStatus::NotDetermined)
        s = state().answer[index(media)] ? CaptureAuthorizationStatus::Authorized : CaptureAuthorizationStatus::Denied;
      granted = s == CaptureAuthorizationStatus::Authorized;
    }
    dispatchAsync(globalQueue(), [handler, granted] {
      if (handler) handler(granted);
    });
  }
  // How often access was asked for.
  static int requestCount(CaptureMedia media) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().requests[index(media)];
  }
  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (int i = 0; i < 2; ++i) {
      state().status[i] = CaptureAuthorizationStatus::NotDetermined;
      state().answer[i] = true;
      state().requests[i] = 0;
    }
  }

 private:
  static int index(CaptureMedia m) { return static_cast<int>(m); }
  struct State {
    std::mutex mutex;
    CaptureAuthorizationStatus status[2] = {CaptureAuthorizationStatus::NotDetermined,
                                            CaptureAuthorizationStatus::NotDetermined};
    bool answer[2] = {true, true};
    int requests[2] = {0, 0};
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services
