// The machine's network as reachability: a network namespace of the test's own
// (only its loopback interface, down), whose link the test takes up and down.

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "os/system/NetworkWatcher.h"
#include "os/system/Reachability.h"

namespace network_watcher_test {

using os::NetworkStatus;

// Sets or clears IFF_UP on an interface of the calling thread's namespace.
bool setLinkUp(const char* name, bool up) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = short(up ? (ifr.ifr_flags | IFF_UP) : (ifr.ifr_flags & ~IFF_UP));
    ok = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  }
  close(s);
  return ok;
}

TEST(NetworkWatcher, FollowsALinkTakenDownAndUpInANamespaceOfItsOwn) {
  std::mutex m;
  std::condition_variable changed;
  std::vector<NetworkStatus> seen;
  std::string skipped, failed;
  NetworkStatus unresolvable = NetworkStatus::ReachableViaWWAN;
  auto waitFor = [&](std::unique_lock<std::mutex>& lock, NetworkStatus s) {
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty() && seen.back() == s; });
  };
  // The namespace belongs to this thread (and the watcher's thread it makes); the
  // rest of the test process keeps the machine's network.
  std::thread inside([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      skipped = std::string("a network namespace cannot be made here (") + std::strerror(errno) +
                "): that needs root or CAP_SYS_ADMIN";
      return;
    }
    os::NetworkWatcher watcher([&](NetworkStatus s) {
      std::lock_guard lock(m);
      seen.push_back(s);
      changed.notify_all();
    });
    watcher.setProbeHost("127.0.0.1");
    std::string why;
    if (!watcher.start(&why)) {
      failed = "watcher: " + why;
      return;
    }
    std::unique_lock lock(m);
    if (!waitFor(lock, NetworkStatus::NotReachable)) failed = "not unreachable with the loopback link down";
    lock.unlock();
    if (failed.empty() && !setLinkUp("lo", true)) failed = std::string("lo up: ") + std::strerror(errno);
    lock.lock();
    if (failed.empty() && !waitFor(lock, NetworkStatus::ReachableViaWiFi)) failed = "not reachable after lo up";
    lock.unlock();
    // A name that does not resolve stands for the outside world: no default route here.
    unresolvable = os::NetworkWatcher::statusForHost("no-such-host.invalid");
    if (failed.empty() && !setLinkUp("lo", false)) failed = std::string("lo down: ") + std::strerror(errno);
    lock.lock();
    if (failed.empty() && !waitFor(lock, NetworkStatus::NotReachable)) failed = "not unreachable after lo down";
    lock.unlock();
    watcher.stop();
  });
  inside.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(failed, "");
  EXPECT_EQ(seen, (std::vector<NetworkStatus>{NetworkStatus::NotReachable, NetworkStatus::ReachableViaWiFi,
                                              NetworkStatus::NotReachable}));
  EXPECT_EQ(unresolvable, NetworkStatus::NotReachable);
}

// The machine's own loopback answers as a wired link, for both families.
TEST(NetworkWatcher, TheMachinesLoopbackIsReachableAsWiFi) {
  EXPECT_EQ(os::NetworkWatcher::statusForHost("127.0.0.1"), NetworkStatus::ReachableViaWiFi);
  EXPECT_EQ(os::NetworkWatcher::statusForHost("::1"), NetworkStatus::ReachableViaWiFi);
}

}  // namespace network_watcher_test
