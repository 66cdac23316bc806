#pragma once
// Counts of what client addresses do in a window of time (texts asked for, wrong
// codes, wrong passwords): each address's own count and everyone's together. An
// address goes on while its own count is under its bound; once everyone together has
// reached the overall bound, only while it is under a small share as well. So the
// overall bound holds back those who have already done much in the window, never an
// address that has done little: no fixed handful of addresses uses up what everyone
// else may do.
//
//   AddressWindows texts({.perAddress = 20, .overall = 200, .perAddressOnceBusy = 3, .seconds = 3600});
//   if (texts.admits(address, now)) { send(); texts.count(address, now); }
//
// Only counts are kept, one window per address that counted in it, dropped with it.
// Not thread-safe: its owner holds its own lock.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace devserver::world {

class AddressWindows {
 public:
  struct Bounds {
    int perAddress = 0;          // what one address may do in a window
    int overall = 0;             // everyone together in a window, before the share below applies
    int perAddressOnceBusy = 0;  // what an address may do in a window once the overall is reached
    double seconds = 0;          // the window's length
  };
  explicit AddressWindows(Bounds bounds) : bounds_(bounds) {}

  // Whether `address` may do it once more at `t` (seconds). A `known` address (one
  // with a good record, such as a holder's own) is held to its own bound only,
  // whatever everyone else has done.
  bool admits(const std::string& address, double t, bool known = false);
  // `address` did it at `t`; a `known` address's count is its own only, and never
  // makes the window busy for the others.
  void count(const std::string& address, double t, bool known = false);
  // The addresses whose counts are kept.
  std::size_t addressesKept() const { return byAddress_.size(); }

 private:
  struct Window {
    double start = 0;
    int count = 0;
  };
  void dropLapsed(double t);

  Bounds bounds_;
  std::map<std::string, Window> byAddress_;
  std::deque<std::pair<double, std::string>> starts_;  // (window start, address), in order
  Window overall_{-1e300, 0};
};

}  // namespace devserver::world
