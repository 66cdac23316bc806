/*
 * Checks the hand-off between threads, the serial worker, the critical section and the two kinds
 * of timer. Work queued for the main thread waits until a test pumps the fixture's loop with
 * runUntilIdle, drainQueues or advance, so a test can look at the state before and after a
 * hand-off. The timer tests step time with advance and compare exact fire counts, with Ticker
 * objects recording what each fire sent and on which thread. Blocks capture test locals by
 * reference, so a test has to wait for or drain its queued work before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/thread/CoreThread.h"
#include "framework/thread/KRCritical.h"
#include "framework/thread/KRRunner.h"
#include "framework/thread/KRTimer.h"
#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

class ThreadTools : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so no queued work or elapsed time is shared
  // through this loop.
  px::test::MainLoop loop;
};

TEST_F(ThreadTools, RunBlockOnMainThreadIsInlineOnMainAndQueuedElsewhere) {
  std::vector<std::string> steps;
  KRRunBlockOnMainThread([&] { steps.push_back("inline"); });
  steps.push_back("returned");
  EXPECT_EQ(steps, (std::vector<std::string>{"inline", "returned"}));

  // ranBeforeReturn starts true so that the false expected below can come only from the store in
  // the background block.
  std::atomic<bool> ran{false}, onMain{false}, ranBeforeReturn{true};
  os::Semaphore checked;
  KRRunBlockInBackground([&] {
    EXPECT_FALSE(os::RunLoop::isMainThread());
    KRRunBlockOnMainThread([&] {
      onMain = os::RunLoop::isMainThread();
      ran = true;
    });
    // Read right after the hand-off returns: an inline run would already have set ran here.
    ranBeforeReturn = ran.load();
    checked.signal();
  });
  ASSERT_TRUE(checked.wait(30));  // the main thread runs nothing meanwhile
  EXPECT_FALSE(ranBeforeReturn) << "queued, not run, from a background thread";
  // The queued block runs here, on the thread that pumps the loop. It writes to ran and onMain, so
  // it has to finish while those locals exist.
  loop.runUntilIdle();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(onMain);
}

TEST_F(ThreadTools, CoreThreadRunsInOrderOneAtATime) {
  auto worker = CoreThread::thread();
  // rfind with start position 0 can match only at the very beginning, which makes this a prefix
  // test; the rest of the name varies.
  EXPECT_EQ(worker->name().rfind("_coreThread:0x", 0), 0u) << worker->name();
  // A plain vector with no lock: the blocks may append to it because the worker runs them one at a
  // time.
  std::vector<int> order;
  std::atomic<int> inside{0}, overlaps{0};
  for (int i = 0; i < 50; ++i)
    worker->runThreadBlock([&, i] {
      // fetch_add returns the value before the addition, so anything but 0 means another block was
      // still between the add and the subtract.
      if (inside.fetch_add(1)) ++overlaps;
      order.push_back(i);
      inside.fetch_sub(1);
    });
  // An empty block that is waited for serves as a barrier. The queue keeps its order, so when this
  // returns the fifty earlier blocks have finished and order can be read from this thread.
  worker->runThreadBlockWithWait_block(true, [] {});
  EXPECT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(overlaps, 0);
  worker->runThreadBlock(nullptr);  // nothing
}

TEST_F(ThreadTools, WaitingFromTheWorkerItselfRunsInline) {
  auto worker = CoreThread::thread();
  std::vector<std::string> steps;
  worker->runThreadBlockWithWait_block(true, [&] {
    EXPECT_TRUE(worker->isCurrent());
    steps.push_back("outer");
    // The worker is busy with the outer block, so queueing this one and waiting for it would never
    // end. It runs in place instead, which puts "inner" between "outer" and "after".
    worker->runThreadBlockWithWait_block(true, [&] { steps.push_back("inner"); });
    steps.push_back("after");
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
  EXPECT_FALSE(worker->isCurrent());
}

TEST_F(ThreadTools, ResetGivesANewQueueAndOldWorkStillRuns) {
  auto worker = CoreThread::thread();
  auto first = worker->queue();
  // Holds the first block, and with it the old queue, until the new queue has been shown to work.
  os::Semaphore gate;
  std::atomic<bool> oldRan{false};
  worker->runThreadBlock([&] {
    gate.wait();
    oldRan = true;
  });
  // Only later blocks go to the new queue; the one already waiting at the gate stays on the old
  // queue.
  worker->reset();
  EXPECT_NE(worker->queue(), first);
  bool newRan = false;
  worker->runThreadBlockWithWait_block(true, [&] { newRan = true; });  // not stuck behind the old queue
  EXPECT_TRUE(newRan);
  // Must come after the check of newRan: opened earlier, the gate would let that check pass even
  // with both blocks on one queue.
  gate.signal();
  // Waits for the released block, which still uses gate and oldRan.
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_TRUE(oldRan);
}

TEST_F(ThreadTools, WorkerOnAGivenQueueAndHandOffs) {
  auto q = os::SerialQueue::create("samplequeue");
  auto worker = CoreThread::initWithQueue(q);
  // A worker built on a given queue is named after the clock reading cut to a whole number, not
  // after a "0x" value as above. Both readings have to cut to the same number for the names to
  // match.
  EXPECT_EQ(worker->name(), "_coreThread:" + std::to_string(static_cast<unsigned long long>(os::Clock::now())));
  std::vector<std::string> steps;
  std::mutex m;
  // Tags each step with the thread it ran on. The lock is needed because the worker and the main
  // thread both append to steps.
  auto note = [&](std::string s) {
    std::lock_guard lk(m);
    steps.push_back(s + (os::RunLoop::isMainThread() ? "@main" : q->isCurrent() ? "@worker" : "@?"));
  };
  worker->runThreadBlock_mainBlock([&] { note("t1"); }, [&] { note("m1"); });
  // Drained between the two hand-offs so that t1 and m1 are finished before m2 is queued;
  // otherwise the two pairs could mix and the expected order would not be fixed.
  ASSERT_TRUE(loop.drainQueues());
  worker->runMainBlock_threadBlock([&] { note("m2"); }, [&] { note("t2"); });
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_EQ(steps, (std::vector<std::string>{"t1@worker", "m1@main", "m2@main", "t2@worker"}));
  worker->setName("uploader");
  EXPECT_EQ(worker->name(), "uploader");
  ASSERT_TRUE(loop.drainQueues());
}

TEST(KRCriticalTest, EntryIsExclusiveAcrossThreads) {
  auto c = KRNew<KRCritical>();
  EXPECT_TRUE(c->enterCriticalWithWait(false));
  // The section is not recursive: even the thread that holds it is refused. The failed try leaves
  // state at 1, so a single leave brings it back to 0.
  EXPECT_FALSE(c->enterCriticalWithWait(false));
  EXPECT_EQ(c->state(), 1u);
  c->leaveCritical();
  EXPECT_EQ(c->state(), 0u);

  // Many threads hammering a plain counter under the section: no update is lost.
  long counter = 0;
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // Inside a lambda a failed ASSERT returns from the lambda only, so it ends this thread's
        // loop and not the test.
        ASSERT_TRUE(c->enterCriticalWithWait(true));
        if (inside.fetch_add(1)) ++overlaps;
        ++counter;
        inside.fetch_sub(1);
        c->leaveCritical();
      }
    });
  for (auto& t : ts) t.join();
  // 8 threads times 2000 rounds. Two overlapping increments of the plain long could lose one and
  // leave the sum short.
  EXPECT_EQ(counter, 16000);
  EXPECT_EQ(overlaps, 0);
}

TEST(KRCriticalTest, WaiterGetsInWhenLeft) {
  auto c = KRNew<KRCritical>();
  ASSERT_TRUE(c->enterCriticalWithWait(false));
  std::atomic<bool> entered{false};
  std::thread t([&] {
    entered = c->enterCriticalWithWait(true);
  });
  // Holds whether or not the thread has reached its wait yet, because the section is still held
  // here.
  EXPECT_FALSE(entered);
  c->leaveCritical();
  t.join();
  EXPECT_TRUE(entered);
  // The waiter entered and did not leave, so the section still counts as held after its thread has
  // ended.
  EXPECT_EQ(c->state(), 1u);
}

// A timer target that records its messages. args collects the text of each message, while the two
// counters tell main-thread fires from the others.
class Ticker : public os::Object {
  OS_CLASS(Ticker, os::Object)
 public:
  // Taken by tick and beat, which KRTimer sends off the main thread while the test owns the same
  // object.
  std::mutex m;
  std::vector<std::string> args;
  std::atomic<int> offMain{0}, onMain{0};
};
// Makes the operations callable by name. The number is the argument count: the timers pass
// something to "tick" and "onTimer" and send "beat" bare.
OS_REGISTER(Ticker) {
  c.method("tick", 1, [](Ticker& t, const os::Args& a) {
    std::lock_guard lk(t.m);
    t.args.push_back(a[0].str());
    (os::RunLoop::isMainThread() ? t.onMain : t.offMain)++;
    return os::Value();
  });
  // A run-loop timer's target: it is handed the timer, reads the user information
  // from it, and stops it at the third fire.
  c.method("onTimer", 1, [](Ticker& t, const os::Args& a) {
    auto timer = a[0].as<KRRunLoopTimer>();
    t.args.push_back(timer ? timer->userInfo().str() : "not a timer");
    if (t.args.size() == 3) a[0].object()->performSelector("invalidate");
    return os::Value();
  });
  c.method("beat", 0, [](Ticker& t, const os::Args&) {
    std::lock_guard lk(t.m);
    t.args.push_back("beat");
    (os::RunLoop::isMainThread() ? t.onMain : t.offMain)++;
    return os::Value();
  });
}

TEST_F(ThreadTools, KRTimerFiresAfterAPlainStartAndCountsItsFires) {
  auto target = std::make_shared<Ticker>();
  auto timer = KRTimer::timerWithTimeInterval_target_selector_userInfo(1.0, target, "tick", "info");
  EXPECT_EQ(timer->state(), KRTimer::kNew);
  timer->start();
  timer->start();  // a second start while running does nothing
  // Advancing by nothing still lets the first turn run, since the fire comes before the wait. The
  // count is 1 at time 0.
  loop.advance(0);
  EXPECT_EQ(timer->executeCount(), 1u) << "a turn fires before its wait";
  // Fires at 1.0 and 2.0 join the one at 0, giving 3 at time 2.5.
  loop.advance(2.5);
  EXPECT_EQ(timer->executeCount(), 3u);
  timer->continue_();  // the caller that also continues sees the same fires
  loop.advance(1);
  EXPECT_EQ(timer->executeCount(), 4u);
  EXPECT_EQ(target->args, std::vector<std::string>(4, "info"));
  EXPECT_EQ(target->onMain, 0) << "fires run off the main thread";

  timer->pause();
  // Three intervals pass without a fire, yet the timer still counts as running: a pause suspends
  // the fires and does not end the timer.
  loop.advance(3);
  EXPECT_EQ(timer->executeCount(), 4u);
  EXPECT_TRUE(timer->isRunning());
  timer->continue_();
  loop.advance(1);
  EXPECT_EQ(timer->executeCount(), 5u);

  timer->stop();
  // The end is looked at after a further interval, which also shows that no sixth fire comes.
  loop.advance(1);
  EXPECT_FALSE(timer->isRunning());
  EXPECT_EQ(timer->state(), KRTimer::kStopped);
  EXPECT_EQ(timer->executeCount(), 5u);

  timer->start();  // a stopped timer starts again from a zero count
  loop.advance(0);
  EXPECT_EQ(timer->executeCount(), 1u);
  timer->stop();
  // Lets the stopped timer wind down before the fixture and the target go away.
  loop.advance(1);
}

TEST_F(ThreadTools, KRTimerEndsWithinOneIntervalOfItsTargetGoing) {
  auto target = std::make_shared<Ticker>();
  std::weak_ptr<Ticker> weak = target;
  auto timer = KRTimer::timerWithTimeInterval_target_selector_userInfo(1.0, target, "beat", os::Value());
  timer->start();
  loop.advance(0.5);
  EXPECT_EQ(timer->executeCount(), 1u);
  // The test's reference was the only strong one, so the target dies here, halfway between the
  // fires at 0 and 1.0.
  target.reset();
  EXPECT_TRUE(weak.expired()) << "the timer does not keep its target";
  // Moves from 0.5 to 1.5, past the turn due at 1.0, which finds no target and ends the timer.
  loop.advance(1);
  EXPECT_FALSE(timer->isRunning());
  EXPECT_EQ(timer->state(), KRTimer::kStopped);
  EXPECT_EQ(timer->retainCount(), 1) << "the ended loop let go of the timer";
}

TEST_F(ThreadTools, UnretainedRunLoopTimerStopsAtItsFirstFireAfterTheTargetGoes) {
  auto target = std::make_shared<Ticker>();
  std::weak_ptr<Ticker> weak = target;
  std::weak_ptr<KRRunLoopTimer> weakTimer;
  {
    auto timer = scheduledTimerWithTimeInterval_unretainTarget_selector_userInfo_repeats(0.5, target, "onTimer", "u", true);
    weakTimer = timer;
  }
  // Fires at 0.5 and 1.0. Two is as far as this may go, because onTimer invalidates the timer once
  // args holds three entries and the checks below need a valid one.
  loop.advance(1.0);
  EXPECT_EQ(target->args, (std::vector<std::string>{"u", "u"})) << "the target is handed the timer";
  target.reset();
  EXPECT_TRUE(weak.expired());
  ASSERT_FALSE(weakTimer.expired()) << "a scheduled timer lives on by itself";
  EXPECT_TRUE(weakTimer.lock()->isValid());
  // Reaches the fire due at 1.5. Losing the target changes nothing before that, as the isValid
  // check above shows.
  loop.advance(0.5);
  EXPECT_TRUE(weakTimer.expired()) << "invalidated and let go at the fire that found the target gone";
}

TEST_F(ThreadTools, UnretainedRunLoopTimerCanBeStoppedByItsTarget) {
  auto target = std::make_shared<Ticker>();
  auto timer = scheduledTimerWithTimeInterval_unretainTarget_selector_userInfo_repeats(0.2, target, "onTimer", "v", true);
  EXPECT_EQ(timer->userInfo().str(), "v");
  // Five intervals of 0.2 fit into 1.0, but the target invalidates the timer at its third fire, at
  // 0.6, so three entries remain.
  loop.advance(1.0);
  EXPECT_EQ(target->args, (std::vector<std::string>(3, "v")));
  EXPECT_FALSE(timer->isValid());
  // A target that takes no argument is sent the operation bare; "tick" with one
  // argument is handed the timer, not the user information.
  auto bare = std::make_shared<Ticker>();
  auto once = scheduledTimerWithTimeInterval_unretainTarget_selector_userInfo_repeats(0.1, bare, "beat", "w", false);
  // A run-loop timer waits one interval before its first fire, unlike KRTimer. With repeats false
  // it is invalid after that single fire.
  loop.advance(0.1);
  EXPECT_EQ(bare->args, (std::vector<std::string>{"beat"}));
  EXPECT_EQ(bare->offMain, 0) << "fires on the run loop that scheduled it";
  EXPECT_FALSE(once->isValid());
  auto handed = std::make_shared<Ticker>();
  scheduledTimerWithTimeInterval_unretainTarget_selector_userInfo_repeats(0.1, handed, "tick", "w", false);
  loop.advance(0.1);
  EXPECT_EQ(handed->args, (std::vector<std::string>{""})) << "a timer has no text";
}

TEST_F(ThreadTools, UnretainedTypedTimer) {
  auto target = std::make_shared<Ticker>();
  int fires = 0;
  auto timer = scheduledTimerWithTimeInterval_unretainTarget<Ticker>(
      0.1, target, [&](Ticker&, os::Timer&) { ++fires; }, true);
  loop.advance(0.3);
  EXPECT_EQ(fires, 3);
  // The next due fire finds the target gone: it invalidates the timer without calling the block,
  // so fires stays at 3.
  target.reset();
  loop.advance(0.1);
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(fires, 3);
}

}  // namespace
