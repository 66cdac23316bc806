#pragma once
// os::services::CrashReporter — the stand-in for the crash reporter: it keeps the
// configuration it is started with (report level, stall monitoring of the main
// thread, channel, application id, tag, user identifier and user values) so the
// set-up can be checked; it reports nothing anywhere. It may be started from any
// thread.
//
// Header-only until the services folder has a library of its own.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace os::services {

struct CrashReporterConfig {
  int reportLogLevel = 0;
  bool blockMonitorEnabled = false;    // stall monitoring of the main thread
  double blockMonitorTimeout = 0;      // seconds
  std::string channel;
  std::string appId;
  int tag = 0;
  std::string userIdentifier;
  std::map<std::string, std::string> userValues;
};

class CrashReporter {
 public:
  static void startWithConfig(const CrashReporterConfig& config) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().config = config;
  }
  // The configuration it was started with; nothing before start.
  static std::optional<CrashReporterConfig> currentConfig() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().config;
  }
  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().config.reset();
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<CrashReporterConfig> config;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services
