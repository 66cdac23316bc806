#pragma once
// os::Clock — the one source of time in the process.
//
// By default the clock is the system's wall clock. Tests switch it to a manual clock
// that only moves when told to (tests/support/os/MainLoop drives it), so every timer,
// delayed call and animation becomes deterministic.

namespace os {

class Clock {
 public:
  // Seconds since 1970-01-01 UTC, from the current clock (real or manual).
  static double now();

  // Seconds on a clock that no setting of the wall clock moves (its origin is
  // arbitrary): for waits and pacing. The manual clock's reading while it is in use.
  static double monotonic();

  // True while the manual clock is in use.
  static bool isManual();

  // Switches to a manual clock that reads `start` until moved.
  static void useManual(double start);
  // Back to the wall clock.
  static void useReal();

  // Moves the manual clock (ignored on the real clock). Time never goes backwards:
  // a target earlier than now() leaves the clock where it is. Moving the clock fires
  // nothing by itself; the run loop and the queues' timers look at it when driven.
  static void setManualTime(double t);
  static void advanceManual(double seconds);
};

}  // namespace os
