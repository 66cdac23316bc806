#include "framework/thread/KRCritical.h"

bool KRCritical::enterCriticalWithWait(bool wait) {
  for (;;) {
    std::uint64_t expected = 0;
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return true;
    if (!wait) return false;
    // Sleeps until the state changes from taken (woken by leaveCritical).
    state_.wait(1, std::memory_order_acquire);
  }
}

void KRCritical::leaveCritical() {
  state_.store(0, std::memory_order_release);
  state_.notify_all();
}
