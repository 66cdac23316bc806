#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

class QueueTest : public ::testing::Test {
 protected:
  px::test::MainLoop loop;
};

TEST_F(QueueTest, SerialQueueRunsOneItemAtATimeInOrder) {
  auto q = os::SerialQueue::create("MessageQuene");
  EXPECT_EQ(q->label(), "MessageQuene");
  std::vector<int> order;  // touched only by the queue
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> producers;
  std::mutex pm;  // producers take turns so the expected order is known
  for (int p = 0; p < 3; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i) {
        std::lock_guard lk(pm);
        int v = p * 1000 + i;
        os::dispatchAsync(q, [&, v] {
          if (inside.fetch_add(1) != 0) ++overlaps;
          order.push_back(v);
          inside.fetch_sub(1);
        });
      }
    });
  for (auto& t : producers) t.join();
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_EQ(overlaps, 0);
  ASSERT_EQ(order.size(), 300u);
  // Each producer's items keep their order.
  int last[3] = {-1, -1, -1};
  for (int v : order) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST_F(QueueTest, SyncWaitsForTheQueueAndRunsInlineOnItself) {
  auto q = os::SerialQueue::create("samplequeue");
  std::thread::id ran;
  os::dispatchSync(q, [&] { ran = std::this_thread::get_id(); });
  EXPECT_NE(ran, std::this_thread::get_id());

  std::vector<std::string> steps;
  os::dispatchSync(q, [&] {
    steps.push_back("outer");
    os::dispatchSync(q, [&] { steps.push_back("inner"); });  // would wait for itself
    steps.push_back("after");
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST_F(QueueTest, CurrentQueueAndSpecificMarks) {
  static char key;
  auto a = os::SerialQueue::create("a");
  auto b = os::SerialQueue::create("b");
  a->setSpecific(&key, &key);
  EXPECT_EQ(os::Queue::getSpecific(&key), nullptr);
  EXPECT_TRUE(os::mainQueue()->isCurrent()) << "the fixture's thread is the main thread";
  bool onA = false, bOnA = true, markOnA = false, markOnB = true, markOnGlobal = true;
  os::dispatchSync(a, [&] {
    onA = a->isCurrent();
    bOnA = b->isCurrent();
    markOnA = os::Queue::getSpecific(&key) == &key;
  });
  os::dispatchSync(b, [&] { markOnB = os::Queue::getSpecific(&key) != nullptr; });
  os::dispatchSync(os::globalQueue(), [&] { markOnGlobal = os::Queue::getSpecific(&key) != nullptr; });
  EXPECT_TRUE(onA);
  EXPECT_FALSE(bOnA);
  EXPECT_TRUE(markOnA);
  EXPECT_FALSE(markOnB);
  EXPECT_FALSE(markOnGlobal);
}

TEST_F(QueueTest, GlobalQueueRunsItemsConcurrently) {
  // Two items that each wait for the other finish only if they run side by side.
  os::Semaphore aStarted, bStarted;
  std::atomic<int> done{0};
  os::dispatchAsync(os::globalQueue(), [&] {
    aStarted.signal();
    if (bStarted.wait(10)) ++done;
  });
  os::dispatchAsync(os::globalQueue(), [&] {
    bStarted.signal();
    if (aStarted.wait(10)) ++done;
  });
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_EQ(done, 2);
}

TEST_F(QueueTest, BackgroundSyncToMainCompletesWhileTheFixtureDrains) {
  auto q = os::SerialQueue::create("LiveMessageQuene");
  std::vector<std::string> steps;
  std::mutex m;
  auto note = [&](const char* s) { std::lock_guard lk(m); steps.push_back(s); };
  os::dispatchAsync(q, [&] {
    note("bg");
    os::dispatchSync(os::mainQueue(), [&] {
      EXPECT_TRUE(os::RunLoop::isMainThread());
      note("main");
    });
    note("bg-after");
  });
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_EQ(steps, (std::vector<std::string>{"bg", "main", "bg-after"}));
}

TEST_F(QueueTest, DispatchAfterFiresOnTheManualClock) {
  auto q = os::SerialQueue::create("after");
  std::vector<std::pair<std::string, double>> fired;
  std::mutex m;
  double t0 = loop.now();
  auto note = [&](std::string what) {
    std::lock_guard lk(m);
    fired.emplace_back(std::move(what), os::Clock::now() - t0);
  };
  os::dispatchAfter(1.0, q, [&] { note("serial"); });
  os::dispatchAfter(0.5, os::globalQueue(), [&] { note("global"); });
  os::dispatchAfter(0.7, os::mainQueue(), [&] {
    EXPECT_TRUE(os::RunLoop::isMainThread());
    note("main");
  });
  loop.advance(0.4);
  EXPECT_TRUE(fired.empty());
  loop.advance(0.6);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0].first, "global");
  EXPECT_EQ(fired[1].first, "main");
  EXPECT_EQ(fired[2].first, "serial");
  EXPECT_NEAR(fired[0].second, 0.5, 1e-6);
  EXPECT_NEAR(fired[1].second, 0.7, 1e-6);
  EXPECT_NEAR(fired[2].second, 1.0, 1e-6);
}

TEST_F(QueueTest, DelayedMainQueueWorkRunsWhileTracking) {
  int n = 0;
  os::RunLoop::main().setMode(os::RunLoopMode::Tracking);
  os::dispatchAfter(0.2, os::mainQueue(), [&] { ++n; });
  loop.advance(0.2);
  EXPECT_EQ(n, 1);
}

TEST_F(QueueTest, QueueTimerRepeatsOnItsQueueUntilCancelled) {
  auto timer = os::QueueTimer::create(os::globalQueue());
  std::atomic<int> fires{0};
  std::atomic<bool> offMain{true};
  std::atomic<int> cancelled{0};
  timer->setEventHandler([&] {
    if (os::RunLoop::isMainThread()) offMain = false;
    ++fires;
  });
  timer->setCancelHandler([&] { ++cancelled; });
  loop.advance(5);
  EXPECT_EQ(fires, 0) << "nothing without a schedule";
  timer->setTimer(1.0, 1.0);
  loop.advance(0.5);
  timer->resume();
  loop.advance(0.49);
  EXPECT_EQ(fires, 0);
  loop.advance(0.01);
  EXPECT_EQ(fires, 1);
  loop.advance(3);
  EXPECT_EQ(fires, 4);  // t = 4
  timer->suspend();
  loop.advance(3);
  EXPECT_EQ(fires, 4);
  timer->resume();  // t = 7: the missed periods fire once, then the phase goes on
  loop.advance(0);
  EXPECT_EQ(fires, 5);
  loop.advance(1);
  EXPECT_EQ(fires, 6);
  timer->cancel();
  loop.advance(3);
  EXPECT_EQ(fires, 6);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(timer->isCancelled());
}

TEST_F(QueueTest, QueueTimerWithoutIntervalFiresOnce) {
  auto q = os::SerialQueue::create("countdown");
  auto timer = os::QueueTimer::create(q);
  std::atomic<int> fires{0};
  timer->setEventHandler([&] { ++fires; });
  timer->setTimer(0.5, 0);
  timer->resume();
  loop.advance(10);
  EXPECT_EQ(fires, 1);
}

TEST_F(QueueTest, QueueReleasedByItsOwnLastItem) {
  std::atomic<bool> ran{false};
  {
    auto q = os::SerialQueue::create("short-lived");
    q->async([&] { ran = true; });
  }  // the queued item still holds the queue; it goes away on its own thread
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_TRUE(ran);
}

TEST_F(QueueTest, SemaphoreAcrossThreadsAndTimeout) {
  os::Semaphore s(0);
  EXPECT_FALSE(s.wait(0.001));
  std::thread t([&] { s.signal(); });
  EXPECT_TRUE(s.wait(10));
  t.join();
  os::Semaphore two(2);
  EXPECT_TRUE(two.wait(0));
  EXPECT_TRUE(two.wait(0));
  EXPECT_FALSE(two.wait(0));
}

TEST_F(QueueTest, RunOnceRunsExactlyOnceAcrossThreads) {
  os::OnceToken token;
  std::atomic<int> calls{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([&] { os::runOnce(token, [&] { ++calls; }); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls, 1);
}

TEST(QueueRealClock, DispatchAfterOnTheRealClock) {
  ASSERT_FALSE(os::Clock::isManual());
  os::Semaphore done;
  double start = os::Clock::now();
  os::dispatchAfter(0.02, os::globalQueue(), [&] { done.signal(); });
  ASSERT_TRUE(done.wait(10));
  EXPECT_GE(os::Clock::now() - start, 0.019);
}

}  // namespace
