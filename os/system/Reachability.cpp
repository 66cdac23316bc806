#include "os/system/Reachability.h"

#include "os/system/NotificationCenter.h"

namespace os {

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
