/*
 * Exercises the main run loop's timers, modes, posted work and delayed performs, mostly on a clock
 * that the tests move by hand. A test schedules work on the shared RunLoop::main(), lets it run
 * through the fixture's loop with advance, runUntilIdle or runUntil, and then checks counts, order
 * or lifetimes. Callbacks that need a time are logged relative to the clock reading at the test's
 * start. The last test works without the fixture and runs the loop on the real clock until a timer
 * stops it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/Clock.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

using os::RunLoop;
using os::RunLoopMode;
using os::Timer;

namespace {

struct Fired {
  double at;
  std::string what;
  bool operator==(const Fired&) const = default;
};
[[maybe_unused]] std::ostream& operator<<(std::ostream& o, const Fired& f) { return o << f.what << "@" << f.at; }

class RunLoopTest : public ::testing::Test {
 protected:
  px::test::MainLoop loop;
  RunLoop& rl = RunLoop::main();
  std::vector<Fired> log;
  // Reads the clock through loop, so it must stay declared after it: members are initialised in
  // declaration order.
  double t0 = loop.now();
  void note(const std::string& what) { log.push_back({os::Clock::now() - t0, what}); }
};

TEST_F(RunLoopTest, TimersFireExactlyWhenDueInTimeOrder) {
  // A one-shot fires with the clock reading exactly its fire date.
  auto half = rl.after(0.5, [&] { note("half"); });
  // Both 0.5 timers are made without the clock moving, so they share this date. The second
  // compares with exact equality: the clock must stop at each due date, not jump to the end of the
  // advance.
  double halfDate = half->fireDate();
  rl.after(0.5, [&] { EXPECT_EQ(os::Clock::now(), halfDate); });
  rl.after(0.2, [&] { note("a"); });
  rl.after(0.2, [&] { note("b"); });  // same instant: scheduling order
  rl.scheduleTimer(0.3, true, [&](Timer&) { note("tick"); });
  loop.advance(0.19);
  EXPECT_TRUE(log.empty());
  // Ends at t = 1.0. The repeating timer fits in three times, since its fourth date would be 1.2.
  loop.advance(0.81);
  std::vector<Fired> want{{0.2, "a"}, {0.2, "b"}, {0.3, "tick"}, {0.5, "half"}, {0.6, "tick"}, {0.9, "tick"}};
  ASSERT_EQ(log.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(log[i].what, want[i].what) << i;
    EXPECT_NEAR(log[i].at, want[i].at, 1e-6) << i;
  }
}

TEST_F(RunLoopTest, DefaultModeTimerPausesWhileTrackingCommonModeTimerKeepsFiring) {
  int def = 0, common = 0, tracking = 0;
  auto d = rl.scheduleTimer(0.1, true, [&](Timer&) { ++def; }, RunLoopMode::Default);
  rl.scheduleTimer(0.1, true, [&](Timer&) { ++common; }, RunLoopMode::Common);

  loop.advance(0.25);
  EXPECT_EQ(def, 2);
  EXPECT_EQ(common, 2);

  rl.setMode(RunLoopMode::Tracking);  // a drag begins
  rl.scheduleTimer(0.1, true, [&](Timer&) { ++tracking; }, RunLoopMode::Tracking);
  EXPECT_EQ(rl.currentMode(), RunLoopMode::Tracking);
  // The common timer adds 0.3, 0.4 and 0.5 to its two. The tracking timer was scheduled at 0.25,
  // so it fires at 0.35, 0.45 and 0.55, the last exactly at the end of the advance.
  loop.advance(0.3);  // t = 0.55
  EXPECT_EQ(def, 2) << "default-mode timer must not fire while tracking";
  EXPECT_EQ(common, 5);
  EXPECT_EQ(tracking, 3);

  rl.setMode(RunLoopMode::Default);  // the drag ends: the missed periods fire once
  // The dates 0.3, 0.4 and 0.5 passed during tracking, yet only one late call comes, at 0.55. The
  // next date stays on the original grid, 0.6 and not 0.65, which the advance of 0.05 then
  // reaches.
  loop.runUntilIdle();
  EXPECT_EQ(def, 3);
  EXPECT_NEAR(d->fireDate() - t0, 0.6, 1e-6) << "keeps its original phase";
  loop.advance(0.05);
  EXPECT_EQ(def, 4);
  EXPECT_EQ(tracking, 3) << "a tracking-only timer waits for the next drag";
}

TEST_F(RunLoopTest, AddingATimerToTrackingToo) {
  int n = 0;
  auto t = Timer::make(0.1, true, [&](Timer&) { ++n; });
  rl.addTimer(t, RunLoopMode::Default);
  // The loop is in Tracking below, so this second registration is the one that lets the timer
  // fire.
  rl.addTimer(t, RunLoopMode::Tracking);
  rl.setMode(RunLoopMode::Tracking);
  loop.advance(0.3);
  EXPECT_EQ(n, 3);
}

TEST_F(RunLoopTest, InvalidatePauseAndOneShotRelease) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weakToken = token;
  int n = 0;
  auto rep = rl.scheduleTimer(0.1, true, [&, token](Timer& t) {
    if (++n == 3) t.invalidate();
  });
  // The callback's copy is now the only owner. As rep still holds the timer, the token can expire
  // only if invalidating drops the callback itself.
  token.reset();
  loop.advance(1.0);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(rep->isValid());
  EXPECT_TRUE(weakToken.expired()) << "an invalidated timer lets go of what its callback holds";

  int paused = 0;
  auto p = rl.scheduleTimer(0.1, true, [&](Timer&) { ++paused; });
  p->setFireDate(Timer::kDistantFuture);
  loop.advance(1.0);
  EXPECT_EQ(paused, 0);
  // A new date resumes the paused timer and restarts its phase: the next call after +0.15 would be
  // at +0.25, past the advance.
  p->setFireDate(os::Clock::now() + 0.05);
  loop.advance(0.2);
  EXPECT_EQ(paused, 2);  // at +0.05 and +0.15
}

TEST_F(RunLoopTest, ManualFireRunsNowAndEndsOneShot) {
  int n = 0;
  auto t = rl.after(5, [&] { ++n; });
  t->fire();
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(t->isValid());
  loop.advance(10);
  EXPECT_EQ(n, 1);
}

TEST_F(RunLoopTest, PostedWorkFromManyThreadsRunsOnTheMainThreadInPostingOrder) {
  EXPECT_TRUE(RunLoop::isMainThread());
  constexpr int kThreads = 4, kEach = 200;
  // Only the posted blocks write here, all on the main thread, so no lock is needed. Order is
  // checked per posting thread, as the interleaving between threads is not fixed.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      EXPECT_FALSE(RunLoop::isMainThread());
      for (int i = 0; i < kEach; ++i)
        rl.post([&, t, i] {
          if (!RunLoop::isMainThread()) ++offMain;
          seen[t].push_back(i);
        });
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(rl.hasPostedForTesting());
  loop.runUntilIdle();
  EXPECT_EQ(offMain, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST_F(RunLoopTest, RunUntilWaitsForWorkPostedByAnotherThread) {
  // A plain bool is enough: the other thread only posts the block, and the main thread runs it.
  bool done = false;
  std::thread th([&] { rl.post([&] { done = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 10));
  th.join();
}

TEST_F(RunLoopTest, PerformAfterDelayAndCancelByOwnerAndKey) {
  int a = 0, b = 0, c = 0;
  int owner1 = 0, owner2 = 0;
  rl.performAfterDelay(&owner1, "a", 0.3, [&] { ++a; });
  rl.performAfterDelay(&owner1, "b", 0.3, [&] { ++b; });
  rl.performAfterDelay(&owner2, "a", 0.3, [&] { ++c; });
  // Owner and key must both match, so owner2's request under the same key still runs. The later
  // call without a key drops both of owner1's requests.
  rl.cancelPerformRequests(&owner1, "a");
  loop.advance(0.5);
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(0, 1, 1));

  rl.performAfterDelay(&owner1, "a", 0.3, [&] { ++a; });
  rl.performAfterDelay(&owner1, "b", 0.3, [&] { ++b; });
  rl.cancelPerformRequests(&owner1);
  loop.advance(0.5);
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(0, 1, 1));
}

class Greeter : public os::Object {
  OS_CLASS(Greeter, os::Object)
 public:
  // Shared, so the test can still read what was heard after the Greeter itself is gone.
  std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
};
OS_REGISTER(Greeter) {
  c.method("hear", 1, [](Greeter& g, const os::Args& a) {
    g.heard->push_back(a[0].str());
    return os::Value();
  });
  c.method("ping", 0, [](Greeter& g, const os::Args&) {
    g.heard->push_back("ping");
    return os::Value();
  });
}

TEST_F(RunLoopTest, PerformSelectorAfterDelayHoldsTheTargetUntilRunOrCancelled) {
  auto g = std::make_shared<Greeter>();
  std::weak_ptr<Greeter> weak = g;
  rl.performSelectorAfterDelay(g, "hear", os::Value("x"), 0.2);
  rl.performSelectorAfterDelay(g, "hear", os::Value("y"), 0.2);
  rl.performSelectorAfterDelay(g, "ping", os::Value(), 0.2);
  // The argument is part of the match: "x" is dropped while "y", with the same target and
  // selector, stays.
  rl.cancelPreviousPerformRequestsWithTarget(g.get(), "hear", os::Value("x"));
  auto heard = g->heard;
  g.reset();
  EXPECT_FALSE(weak.expired()) << "pending requests keep the target";
  loop.advance(0.2);
  EXPECT_EQ(*heard, (std::vector<std::string>{"y", "ping"}));
  EXPECT_TRUE(weak.expired()) << "released once the requests ran";

  auto h = std::make_shared<Greeter>();
  std::weak_ptr<Greeter> weakH = h;
  rl.performSelectorAfterDelay(h, "ping", os::Value(), 1);
  // Only identifies the target; after the reset the pending request alone keeps the object alive.
  auto rawH = h.get();
  h.reset();
  rl.cancelPreviousPerformRequestsWithTarget(rawH);
  EXPECT_TRUE(weakH.expired()) << "cancel releases the target at once";
  loop.advance(2);
}

TEST_F(RunLoopTest, TimerScheduledFromAnotherThreadFiresOnMain) {
  std::atomic<bool> onMain{false};
  std::thread th([&] { rl.after(0.1, [&] { onMain = RunLoop::isMainThread(); }); });
  th.join();
  loop.advance(0.1);
  EXPECT_TRUE(onMain);
}

TEST(RunLoopRealClock, RunFiresTimersAndStops) {
  // The application's loop on the real clock: a short timer ends it.
  auto& rl = RunLoop::main();
  rl.attachToCurrentThread();
  ASSERT_FALSE(os::Clock::isManual());
  int n = 0;
  rl.scheduleTimer(0.001, true, [&](Timer& t) {
    if (++n == 3) {
      // Invalidated before the loop stops, as the loop is shared and the callback refers to this
      // test's local n.
      t.invalidate();
      rl.stop();
    }
  });
  rl.run();
  EXPECT_EQ(n, 3);
}

}  // namespace
