/*
 * Holds the current network status and tells callbacks and the notification centre when it
 * changes. The status arrives through setStatus(), called directly or by the NetworkWatcher that
 * watchSystem() starts. One mutex guards the status, the observers and the watcher pointer.
 */
#include "os/system/Reachability.h"

#include "os/system/NetworkWatcher.h"
#include "os/system/NotificationCenter.h"

namespace os {

Reachability::Reachability() = default;
Reachability::~Reachability() = default;

bool Reachability::watchSystem(const std::string& probeHost, std::string* error) {
  std::unique_ptr<NetworkWatcher> watcher;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call succeeds without using its probeHost; setProbeHost() is the way to change it.
    if (watcher_) return true;
  }
  watcher = std::make_unique<NetworkWatcher>([this](NetworkStatus status) { setStatus(status); });
  watcher->setProbeHost(probeHost);
  // Started with the mutex free, because the watcher's callback enters setStatus(), which takes
  // it. On failure watcher_ stays null, so a later call can try again.
  if (!watcher->start(error)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  watcher_ = std::move(watcher);
  return true;
}

void Reachability::setProbeHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (watcher_) watcher_->setProbeHost(host);
}

bool Reachability::watchingSystem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return watcher_ != nullptr;
}

Reachability& Reachability::forInternetConnection() {
  static Reachability r;
  return r;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void Reachability::setStatus(NetworkStatus status) {
  std::vector<std::pair<int, Observer>> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ == status) return;
    status_ = status;
    // Calling from a copy outside the lock lets an observer add or remove observers; such a change
    // counts from the next status change on.
    observers = observers_;
  }
  for (auto& [token, fn] : observers) fn(status);
  // The platform's change notification; its object is the new status as a number.
  NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification, Value(static_cast<int>(status)));
}

int Reachability::addObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  int token = nextToken_++;
  observers_.emplace_back(token, std::move(observer));
  return token;
}

void Reachability::removeObserver(int token) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(observers_, [&](auto& o) { return o.first == token; });
}

}  // namespace os
