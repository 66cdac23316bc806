#pragma once
// os::services::PushClient — the stand-in for the cloud messaging and push client's
// set-up: the application id and client key it is given at launch, the launch
// analytics it is told, and its own remote-notification registration. It only
// records what it is told; the installation record is PushInstallation.
//
// Header-only until the services folder has a library of its own.

#include <mutex>
#include <string>

#include "os/core/Value.h"

namespace os::services {

class PushClient {
 public:
  // The keys identify the application to the push service; from then on there is a
  // current installation record (PushInstallation::currentInstallation).
  static void setApplicationId_clientKey(const std::string& applicationId, const std::string& clientKey) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().applicationId = applicationId;
    state().clientKey = clientKey;
  }
  static std::string applicationId() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().applicationId;
  }
  static bool isConfigured() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return !state().applicationId.empty();
  }
  // Launch analytics: the options of the launch (a launch from a push counts as an
  // open of that push).
  static void trackAppOpenedWithLaunchOptions(const Dictionary& options) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().launchOptions = options;
    ++state().launchesTracked;
  }
  static int launchesTracked() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().launchesTracked;
  }
  static void startRemoteNotificationRegistration() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().registrationStarted = true;
  }
  static bool registrationStarted() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().registrationStarted;
  }
  // Forgets everything (between tests).
  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().applicationId.clear();
    state().clientKey.clear();
    state().launchOptions = Dictionary();
    state().launchesTracked = 0;
    state().registrationStarted = false;
  }

 private:
  struct State {
    std::mutex mutex;
    std::string applicationId, clientKey;
    Dictionary launchOptions;
    int launchesTracked = 0;
    bool registrationStarted = false;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services
