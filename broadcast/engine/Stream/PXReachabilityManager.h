#pragma once
// PXReachabilityManager — the push engine's network watcher: the one source of
// "reachable" that the RTMP session, its timer and the engine core consult. It
// watches one host (a setting; a public web host by default, loopback in tests)
// through the platform's reachability service and posts
// PXReachabilityReachableNotification / PXReachabilityUnReachableNotification
// (no object) on its own queue when the answer changes.

#include <memory>
#include <mutex>
#include <string>

#include "os/runloop/Queue.h"

inline constexpr const char* PXReachabilityReachableNotification = "PXReachabilityReachableNotification";
inline constexpr const char* PXReachabilityUnReachableNotification = "PXReachabilityUnReachableNotification";

class PXReachabilityManager {
 public:
  static constexpr const char* kDefaultProbeHost = "example.com";

  static PXReachabilityManager& shareInstance();

  // Once per process: starts watching and installs the reachable and unreachable
  // reactions.
  void prepare();
  bool isReachable() const;
  void reachable();
  void unreachable();

  // The host the watcher probes.
  static std::string probeHost();
  static void setProbeHost(const std::string& host);

 private:
  PXReachabilityManager();
  std::shared_ptr<os::SerialQueue> queue_;
  std::once_flag prepared_;
  int observer_ = 0;
};
