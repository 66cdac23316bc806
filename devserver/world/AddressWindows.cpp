// Counts of what client addresses do in a window of time (AddressWindows.h).
#include "devserver/world/AddressWindows.h"

namespace devserver::world {

void AddressWindows::dropLapsed(double t) {
  // Each address's window is queued once per start, in time order; a queued entry
  // whose window has started again since is only dropped from the queue.
  while (!starts_.empty() && t - starts_.front().first >= bounds_.seconds) {
    auto it = byAddress_.find(starts_.front().second);
    if (it != byAddress_.end() && it->second.start == starts_.front().first) byAddress_.erase(it);
    starts_.pop_front();
  }
  if (t - overall_.start >= bounds_.seconds) overall_ = {t, 0};
}

bool AddressWindows::admits(const std::string& address, double t, bool known) {
  dropLapsed(t);
  auto it = byAddress_.find(address);
  const int own = it == byAddress_.end() ? 0 : it->second.count;
  if (own >= bounds_.perAddress) return false;
  return known || overall_.count < bounds_.overall || own < bounds_.perAddressOnceBusy;
}

void AddressWindows::count(const std::string& address, double t, bool known) {
  dropLapsed(t);
  auto it = byAddress_.find(address);
  if (it == byAddress_.end()) {
    it = byAddress_.emplace(address, Window{t, 0}).first;
    starts_.emplace_back(t, address);
  }
  ++it->second.count;
  if (!known) ++overall_.count;
}

}  // namespace devserver::world
