#pragma once
// KRCritical — a flag-based critical section: 0 free, 1 taken. Taking it is one
// atomic step, so two callers can never both get in. Any caller may leave it.

#include <atomic>
#include <cstdint>

#include "framework/runtime/KRRoot.h"

class KRCritical : public KRRoot {
  KR_ROOT_CLASS(KRCritical, KRRoot)
 public:
  KRCritical() = default;
  // Free: takes it and answers true. Taken: answers false at once without `wait`;
  // with `wait`, blocks until it is left, then takes it and answers true.
  bool enterCriticalWithWait(bool wait);
  void leaveCritical();
  std::uint64_t state() const { return state_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> state_{0};
};
