#include "tests/support/os/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"

namespace px::test {

namespace {
// Work that keeps rescheduling itself at the same instant would never let the clock
// move; past this many rounds the fixture reports it instead of hanging.
constexpr int kMaxRounds = 100000;

double realNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

MainLoop::MainLoop(double startTime) {
  auto& loop = os::RunLoop::main();
  loop.attachToCurrentThread();
  // Whatever an earlier test left running settles before the clock is swapped.
  drainQueues(30);
  loop.resetForTesting();
  os::queues::cancelAllTimedForTesting();
  os::Clock::useManual(startTime);
}

MainLoop::~MainLoop() {
  if (!drainQueues(30)) ADD_FAILURE() << "background queues did not settle";
  os::RunLoop::main().resetForTesting();
  os::queues::cancelAllTimedForTesting();
  os::Clock::useReal();
}

double MainLoop::now() const { return os::Clock::now(); }

void MainLoop::runUntilIdle() {
  auto& loop = os::RunLoop::main();
  for (int round = 0; round < kMaxRounds; ++round) {
    std::size_t n = loop.runPostedForTesting();
    n += loop.fireDueTimersForTesting();
    if (n == 0) return;
  }
  ADD_FAILURE() << "main-thread work keeps rescheduling itself without the clock moving";
}

bool MainLoop::drainQueues(double realTimeout) {
  auto& loop = os::RunLoop::main();
  double deadline = realNow() + realTimeout;
  for (;;) {
    loop.runPostedForTesting();
    if (os::queues::allIdleForTesting() && !loop.hasPostedForTesting()) return true;
    double left = deadline - realNow();
    if (left <= 0) return false;
    os::queues::waitIdleOrMainWorkForTesting(left);
  }
}

// Everything due at the current instant: main-thread timers and posted work, the
// queues' timed hand-offs, and the background work they start, until all is quiet.
// Without `waitForQueues` the background queues are not waited for: what they post
// back runs when it arrives, in later rounds or later waits.
static void settle(MainLoop& self, bool waitForQueues) {
  auto& loop = os::RunLoop::main();
  for (int round = 0; round < kMaxRounds; ++round) {
    std::size_t n = loop.runPostedForTesting();
    n += loop.fireDueTimersForTesting();
    n += os::queues::fireDueForTesting();
    bool busy = waitForQueues && !os::queues::allIdleForTesting();
    if (busy && !self.drainQueues(30)) {
      ADD_FAILURE() << "background queues did not settle";
      return;
    }
    if (n == 0 && !busy && !loop.hasPostedForTesting()) return;
  }
  ADD_FAILURE() << "work keeps rescheduling itself without the clock moving";
}

static void advanceClock(MainLoop& self, double seconds, bool waitForQueues) {
  auto& loop = os::RunLoop::main();
  double target = os::Clock::now() + std::max(seconds, 0.0);
  settle(self, waitForQueues);
  for (;;) {
    double next = std::min(loop.nextTimerDateForTesting(), os::queues::nextDueForTesting());
    if (next > target) break;
    os::Clock::setManualTime(next);
    settle(self, waitForQueues);
  }
  os::Clock::setManualTime(target);
  settle(self, waitForQueues);
}

void MainLoop::advance(double seconds) { advanceClock(*this, seconds, true); }

void MainLoop::advanceBesideRealTimeWork(double seconds) { advanceClock(*this, seconds, false); }

bool MainLoop::runUntil(const std::function<bool()>& done, double realTimeout) {
  auto& loop = os::RunLoop::main();
  double deadline = realNow() + realTimeout;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    double left = deadline - realNow();
    if (left <= 0) return false;
    // Woken at once by posted work; the short slice also catches state that other
    // threads change without posting.
    loop.waitForPostedForTesting(std::min(left, 0.005));
  }
}

}  // namespace px::test
