#pragma once
// os::Reachability — the network reachability service. The internet route is
// reachable (Wi-Fi) unless set otherwise: tests change it with setStatus(); the
// running application calls watchSystem(), after which the machine's network sets it
// (os/system/NetworkWatcher.h: the kernel's route to the probe host). setStatus()
// tells every observer of the change, and posts kReachabilityChangedNotification
// (object: the new status as a number), on the thread that made it.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os {

class NetworkWatcher;

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability {
 public:
  static constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";
  using Observer = std::function<void(NetworkStatus)>;

  // The internet route (the platform's reachabilityForInternetConnection).
  static Reachability& forInternetConnection();

  NetworkStatus currentReachabilityStatus() const;
  bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }

  void setStatus(NetworkStatus status);
  int addObserver(Observer observer);
  void removeObserver(int token);

  // From now on the machine's network answers, for the route to `probeHost`; false
  // (and why) when the kernel's changes cannot be watched: the status then stays as
  // set. setProbeHost() moves the question to another host.
  bool watchSystem(const std::string& probeHost, std::string* error = nullptr);
  void setProbeHost(const std::string& host);
  bool watchingSystem() const;

  Reachability();
  ~Reachability();

 private:
  std::unique_ptr<NetworkWatcher> watcher_;
  mutable std::mutex mutex_;
  NetworkStatus status_ = NetworkStatus::ReachableViaWiFi;
  std::vector<std::pair<int, Observer>> observers_;
  int nextToken_ = 1;
};

}  // namespace os
