#include "broadcast/engine/Stream/PXReachabilityManager.h"

#include "os/system/NotificationCenter.h"
#include "os/system/Reachability.h"

namespace {
std::mutex gHostMutex;
std::string gProbeHost = PXReachabilityManager::kDefaultProbeHost;
}  // namespace

PXReachabilityManager& PXReachabilityManager::shareInstance() {
  static PXReachabilityManager* instance = new PXReachabilityManager();
  return *instance;
}

PXReachabilityManager::PXReachabilityManager() : queue_(os::SerialQueue::create("PXReachabilityManager")) {}

std::string PXReachabilityManager::probeHost() {
  std::lock_guard lock(gHostMutex);
  return gProbeHost;
}

void PXReachabilityManager::setProbeHost(const std::string& host) {
  {
    std::lock_guard lock(gHostMutex);
    gProbeHost = host;
  }
  // Where the machine's network is watched, the route to this host is the answer.
  os::Reachability::forInternetConnection().setProbeHost(host);
}

void PXReachabilityManager::prepare() {
  std::call_once(prepared_, [this] {
    // The platform's watcher answers for the route to the probe host; its changes
    // are handed to the watcher's queue.
    observer_ = os::Reachability::forInternetConnection().addObserver([this](os::NetworkStatus status) {
      queue_->async([status] {
        auto& manager = shareInstance();
        if (status == os::NetworkStatus::NotReachable) manager.unreachable();
        else manager.reachable();
      });
    });
  });
}

bool PXReachabilityManager::isReachable() const { return os::Reachability::forInternetConnection().isReachable(); }

void PXReachabilityManager::reachable() {
  os::NotificationCenter::defaultCenter().postNotificationName(PXReachabilityReachableNotification);
}

void PXReachabilityManager::unreachable() {
  os::NotificationCenter::defaultCenter().postNotificationName(PXReachabilityUnReachableNotification);
}
