#pragma once
// A test fixture that makes the test thread the main thread and puts the process on
// a manual clock. Nothing moves until the test says so:
//
//   px::test::MainLoop loop;        // main thread = this thread, clock at a fixed date
//   loop.advance(0.3);              // fires, in order, every timer due in the next 0.3 s
//   loop.runUntilIdle();            // runs work posted to the main thread
//   loop.drainQueues();             // waits for background queues (and what they post)
//
// On destruction every pending timer, delayed call and posted item is dropped and the
// real clock comes back.

#include <functional>

namespace px::test {

class MainLoop {
 public:
  // 2023-11-14 22:13:20 UTC: a fixed, round date so times in tests read plainly.
  static constexpr double kStartTime = 1700000000.0;

  explicit MainLoop(double startTime = kStartTime);
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Moves the clock forward by `seconds`, stopping at each due timer (main run loop
  // timers allowed by the current mode, delayed work and timer sources of the
  // queues) in time order. At each stop the due items fire, background queues are
  // drained and main-thread work runs until idle.
  void advance(double seconds);
  // As advance(), for tests whose background queues do real-time work that need not
  // fall idle while the clock moves (a live push engine fed by its camera at its
  // frame rate; on a busy machine it may never be idle): due items fire and
  // main-thread work runs, but the background queues are not waited for.
  void advanceBesideRealTimeWork(double seconds);
  // Runs main-thread work (and timers due now) until nothing is left.
  void runUntilIdle();
  // Waits (real time, no clock movement) until every background queue is idle,
  // running the main-thread work they post meanwhile. Returns false if they did not
  // settle within `realTimeout` seconds.
  bool drainQueues(double realTimeout = 30);
  // Runs main-thread work as it arrives (from real threads: network, queues) until
  // `done()` holds or `realTimeout` seconds pass. The clock does not move.
  bool runUntil(const std::function<bool()>& done, double realTimeout = 30);

  double now() const;
};

}  // namespace px::test
