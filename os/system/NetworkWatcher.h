#pragma once
// os::NetworkWatcher — the machine's network as the phone's reachability service
// sees it. A thread listens to the kernel's link, address and route changes
// (rtnetlink) and, after each, asks the kernel for the route to the probe host (a
// UDP socket's connect: a route lookup, no packet sent). The answer is the status:
// no route, or a route over an interface that is not up and running, is
// NotReachable; a route over a cellular modem (wwan*, ppp*, rmnet*) is
// ReachableViaWWAN; any other interface, wired ones included, ReachableViaWiFi.
// A probe host that does not resolve (no name service yet) is looked up as any
// address outside this network would be: the route to the outside world stands for it.
//
// The callback runs on the watcher's thread, once at start and then at every change
// of the answer. Reachability::watchSystem() feeds the platform's reachability
// service from one of these.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace os {

enum class NetworkStatus;

class NetworkWatcher {
 public:
  using Callback = std::function<void(NetworkStatus)>;
  explicit NetworkWatcher(Callback callback);
  ~NetworkWatcher();
  NetworkWatcher(const NetworkWatcher&) = delete;
  NetworkWatcher& operator=(const NetworkWatcher&) = delete;

  // Starts listening; false (and why) when the kernel's netlink socket cannot be
  // opened. The watcher's thread is made by the calling thread, so it lives in that
  // thread's network namespace.
  bool start(std::string* error = nullptr);
  void stop();

  void setProbeHost(const std::string& host);
  std::string probeHost() const;

  // The answer for a host now (a route lookup on the calling thread).
  static NetworkStatus statusForHost(const std::string& host);

 private:
  void run();
  void evaluate(bool force);
  Callback callback_;
  mutable std::mutex mutex_;
  std::string host_ = "127.0.0.1";
  int socket_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> last_{-1};
};

}  // namespace os
