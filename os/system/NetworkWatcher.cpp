/*
 * Works out whether a host can be reached and over which kind of interface, and reports changes
 * through a callback. start() opens a netlink socket and a wake pipe, evaluates once on the
 * caller's thread, then starts a thread that sleeps until either descriptor has something to read
 * and evaluates again. setProbeHost() and stop() steer that thread through the pipe: a byte of 1
 * asks for a new evaluation, 0 ends the loop. The host is shared under mutex_, and last_ keeps the
 * previous status for comparison.
 */
#include "os/system/NetworkWatcher.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <cstring>

#include "os/system/Reachability.h"

namespace os {

namespace network_watcher {

// An address outside any local network: its route is the route to the outside world.
constexpr const char* kOutside4 = "198.51.100.1";

// Compares family and address but not the port, since the port in the socket's source address has
// no counterpart in an interface's address. An interface entry may carry no address at all, hence
// the null test.
bool sameAddress(const sockaddr* a, const sockaddr_storage& b) {
  if (!a || a->sa_family != b.ss_family) return false;
  if (a->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
  if (a->sa_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

// Matches by prefix, so "wwan0" counts as cellular; names such as "wlan0" and "eth0" do not, and
// routeStatus() reports both as WiFi.
bool cellular(const std::string& name) {
  for (const char* p : {"wwan", "ppp", "rmnet"})
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

// The status over the route to one address.
NetworkStatus routeStatus(const sockaddr* to, socklen_t length) {
  int s = socket(to->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return NetworkStatus::NotReachable;
  // Connecting a datagram socket only looks the route up; the port is any.
  sockaddr_storage target{};
  // Copied so that the port can be set without touching the caller's address.
  std::memcpy(&target, to, length);
  if (target.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(9);
  else reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(9);
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof source;
  // After the connect, getsockname gives the local address the kernel chose for this route; no
  // datagram is sent.
  bool routed = connect(s, reinterpret_cast<sockaddr*>(&target), length) == 0 &&
                getsockname(s, reinterpret_cast<sockaddr*>(&source), &sourceLength) == 0;
  close(s);
  if (!routed) return NetworkStatus::NotReachable;
  // The interface holding the source address carries the route.
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return NetworkStatus::NotReachable;
  NetworkStatus status = NetworkStatus::NotReachable;
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    // The first interface with the source address decides; if it is not both up and running, the
    // status stays NotReachable.
    if (!sameAddress(i->ifa_addr, source)) continue;
    if ((i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING))
      status = cellular(i->ifa_name) ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
    break;
  }
  freeifaddrs(all);
  return status;
}

}  // namespace network_watcher
using namespace network_watcher;

NetworkStatus NetworkWatcher::statusForHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // A failed lookup alone does not prove the network is down, so the route to a fixed outside
  // address is tested instead.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    inet_pton(AF_INET, kOutside4, &outside.sin_addr);
    return routeStatus(reinterpret_cast<sockaddr*>(&outside), sizeof outside);
  }
  NetworkStatus status = NetworkStatus::NotReachable;
  // Stops at the first address with a usable route, so a host whose IPv6 address has none can
  // still be reached over IPv4.
  for (addrinfo* a = found; a && status == NetworkStatus::NotReachable; a = a->ai_next)
    status = routeStatus(a->ai_addr, a->ai_addrlen);
  freeaddrinfo(found);
  return status;
}

NetworkWatcher::NetworkWatcher(Callback callback) : callback_(std::move(callback)) {}

NetworkWatcher::~NetworkWatcher() { stop(); }

void NetworkWatcher::setProbeHost(const std::string& host) {
  {
    std::lock_guard lock(mutex_);
    if (host_ == host) return;
    host_ = host;
  }
  // Looked up again on the watcher's thread.
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = write(wake_[1], &c, 1);
  }
}

std::string NetworkWatcher::probeHost() const {
  std::lock_guard lock(mutex_);
  return host_;
}

bool NetworkWatcher::start(std::string* error) {
  if (thread_.joinable()) return true;
  socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    // The error text is taken before stop(), whose close calls may overwrite errno.
    if (error) *error = std::string("netlink: ") + std::strerror(errno);
    stop();
    return false;
  }
  // Forced, so the callback gets a starting status even when it equals the one in last_.
  evaluate(true);
  thread_ = std::thread([this] { run(); });
  return true;
}

// Joins before closing, because the thread polls these descriptors. Setting them to -1 makes a
// repeated call harmless and lets start() run again. Not to be called from the callback on the
// watcher's thread, which cannot join itself.
void NetworkWatcher::stop() {
  if (thread_.joinable()) {
    char c = 0;
    [[maybe_unused]] auto n = write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int* fd : {&socket_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void NetworkWatcher::run() {
  char buffer[8192];
  while (true) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) {
      char c = 0;
      if (read(wake_[0], &c, 1) != 1 || c == 0) return;  // stop
    }
    if (fds[0].revents) {
      // Every message is a change of links, addresses or routes; the answer is
      // worked out again once the burst has been read.
      while (recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
    evaluate(false);
  }
}

void NetworkWatcher::evaluate(bool force) {
  NetworkStatus status = statusForHost(probeHost());
  // The exchange stores the new status and returns the old one, so an unchanged status stays
  // silent unless forced.
  int was = last_.exchange(int(status));
  if ((force || was != int(status)) && callback_) callback_(status);
}

}  // namespace os
