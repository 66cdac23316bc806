#pragma once
// os::Reachability — the stand-in for the network reachability service. The internet
// route is reachable (Wi-Fi) unless set otherwise; tests and the app's debug switches
// change it with setStatus(), which tells every observer of the change, and posts
// kReachabilityChangedNotification (object: the new status as a number), on the
// thread that made it.

#include <functional>
#include <mutex>
#include <vector>

namespace os {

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

 private:
  mutable std::mutex mutex_;
  NetworkStatus status_ = NetworkStatus::ReachableViaWiFi;
  std::vector<std::pair<int, Observer>> observers_;
  int nextToken_ = 1;
};

}  // namespace os
