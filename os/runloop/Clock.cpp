/*
 * Two process-wide atomics, a mode flag and a manual reading, decide whether time comes from the
 * system's clocks or from the stored value.
 */
#include "os/runloop/Clock.h"

#include <atomic>
#include <chrono>

#include "os/runloop/Internal.h"

namespace os {

namespace {
std::atomic<bool> gManual{false};
std::atomic<double> gManualTime{0};
}  // namespace

double Clock::now() {
  if (gManual.load(std::memory_order_acquire)) return gManualTime.load(std::memory_order_acquire);
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double Clock::monotonic() {
  if (gManual.load(std::memory_order_acquire)) return gManualTime.load(std::memory_order_acquire);
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Clock::isManual() { return gManual.load(std::memory_order_acquire); }

void Clock::useManual(double start) {
  // Stored before the flag, so a thread that sees manual mode also sees this start.
  gManualTime.store(start, std::memory_order_release);
  gManual.store(true, std::memory_order_release);
  detail::clockModeChanged();
}

void Clock::useReal() {
  gManual.store(false, std::memory_order_release);
  detail::clockModeChanged();
}

void Clock::setManualTime(double t) {
  if (!isManual()) return;
  double cur = gManualTime.load(std::memory_order_acquire);
  // A failed exchange reloads `cur`: moving from 10 to 12 while another thread reaches 15 ends the
  // loop and leaves 15.
  while (t > cur && !gManualTime.compare_exchange_weak(cur, t, std::memory_order_acq_rel)) {
  }
}

void Clock::advanceManual(double seconds) {
  // Zero and negative steps do nothing; on the real clock setManualTime drops the sum.
  if (seconds > 0) setManualTime(now() + seconds);
}

}  // namespace os
