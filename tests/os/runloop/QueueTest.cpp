/*
 * Checks queues, timers, semaphores and once tokens: the order of items, how many run at once,
 * which thread and queue they see, and when delayed work fires. Many tests post work, let the
 * fixture's loop drain it or advance the manual clock, and only then read the results, which is
 * why some locals need no lock. The test thread doubles as the main thread, so main-queue items
 * run inside those loop calls. Some tests narrow the shared pool to bring out blocking, and the
 * last one uses the real clock without the fixture.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

// Each test gets a fresh loop, which puts the thread running it in the main thread's place and the
// clock in manual mode, so tests move time with advance().
class QueueTest : public ::testing::Test {
 protected:
  px::test::MainLoop loop;
};

TEST_F(QueueTest, SerialQueueRunsOneItemAtATimeInOrder) {
  auto q = os::SerialQueue::create("MessageQuene");
  EXPECT_EQ(q->label(), "MessageQuene");
  std::vector<int> order;  // touched only by the queue
  // inside counts the items in their body right now. fetch_add returns the value before the
  // addition, so anything but 0 means that two items overlap.
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> producers;
  std::mutex pm;  // producers take turns so the expected order is known
  for (int p = 0; p < 3; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i) {
        std::lock_guard lk(pm);
        // The producer and its item number share one value: 2045 is item 45 of producer 2, taken
        // apart below as 2045 / 1000 and 2045 % 1000.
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
  // Each flag starts at the opposite of what is expected, so a block that never ran fails the
  // test.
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
    // Run one after the other, the first item would give up after 10 seconds uncounted and the
    // second would find its signal waiting, leaving done at 1.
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
    // The main thread sits in drainQueues() meanwhile, so the drain must itself run main-queue
    // items; if it only waited, this call and the drain would wait for each other.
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
  // This single step crosses all three due times, yet each item must read its own: 0.5, 0.7 and
  // 1.0 after t0. The clock therefore has to stop at each due time until that work has run.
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
  // The first fire is counted from setTimer(), not from resume(): 0.5 suspended plus 0.49 gives
  // 0.99, and the next 0.01 reaches the due time.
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
  // Moves no time but runs what is due. Periods 5, 6 and 7 passed while suspended, and they count
  // as one fire, 4 to 5; the next comes at 8.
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
  // With a limit of 0 the wait only takes what is there: the count goes 2, 1, 0, and the third try
  // fails.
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

// Narrows the shared pool for one test, so a few threads serve many queues.
struct PoolWidth {
  // The setter returns the former width, kept here so the destructor can restore it, also when an
  // ASSERT leaves the test early.
  std::size_t prev;
  explicit PoolWidth(std::size_t w) : prev(os::queues::setPoolWidthForTesting(w)) {}
  ~PoolWidth() { os::queues::setPoolWidthForTesting(prev); }
};

TEST_F(QueueTest, ManySerialQueuesOnASmallPoolKeepOrderMarksAndOneAtATime) {
  PoolWidth width(2);
  constexpr int kQueues = 40, kProducers = 3, kEach = 60;
  static char key;
  struct Lane {
    os::QueueRef q;
    std::atomic<int> inside{0};
    std::vector<int> seen;  // touched only on the queue
  };
  // What the items touch is theirs as much as the test's: an item still queued when
  // the test gives up (a drain that did not settle) reads it after the test returned.
  struct Shared {
    // Built at full size and never resized: items and queue marks hold addresses of its elements,
    // and Lane, with an atomic inside, cannot be moved.
    std::vector<Lane> lanes = std::vector<Lane>(kQueues);
    std::atomic<int> running{0}, mostRunning{0}, overlaps{0}, wrongQueue{0};
  };
  auto shared = std::make_shared<Shared>();
  auto& lanes = shared->lanes;
  for (int i = 0; i < kQueues; ++i) {
    lanes[i].q = os::SerialQueue::create("lane" + std::to_string(i));
    lanes[i].q->setSpecific(&key, &lanes[i]);
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([shared, p] {
      for (int i = 0; i < kEach; ++i)
        for (auto& lane : shared->lanes)
          lane.q->async([shared, &lane, p, i] {
            Shared& s = *shared;
            int now = ++s.running;
            // Raises mostRunning to now without a lock. A failed exchange reloads seen and tries
            // again; the loop ends once the stored peak is at least now. With now 2 and seen 1 it
            // stores 2; with now 1 and seen 2 it stops at once.
            for (int seen = s.mostRunning.load(); now > seen && !s.mostRunning.compare_exchange_weak(seen, now);) {
            }
            if (lane.inside.fetch_add(1) != 0) ++s.overlaps;
            if (!lane.q->isCurrent() || os::Queue::getSpecific(&key) != &lane) ++s.wrongQueue;
            // Room for a rival: a moment of work, not a yield, which on cores kept busy
            // by others hands each turn to them.
            for (int spin = 0; spin < 2000 && lane.inside.load(std::memory_order_relaxed) == 1; ++spin) {
            }
            lane.seen.push_back(p * 1000 + i);
            // Lowered only after the push_back, so the overlap check also covers the unguarded
            // vector.
            lane.inside.fetch_sub(1);
            --s.running;
          });
    });
  for (auto& t : producers) t.join();
  ASSERT_TRUE(loop.drainQueues(120));
  EXPECT_EQ(shared->overlaps, 0);
  EXPECT_EQ(shared->wrongQueue, 0);
  EXPECT_LE(shared->mostRunning, 2) << "no more items at once than the pool's width";
  for (auto& lane : lanes) {
    ASSERT_EQ(lane.seen.size(), size_t(kProducers * kEach)) << lane.q->label();
    int last[kProducers] = {-1, -1, -1};
    for (int v : lane.seen) {
      EXPECT_GT(v % 1000, last[v / 1000]) << lane.q->label();
      last[v / 1000] = v % 1000;
    }
  }
}

TEST_F(QueueTest, SyncFromPoolWorkCannotStarveAOneThreadPool) {
  PoolWidth width(1);
  auto a = os::SerialQueue::create("a");
  auto b = os::SerialQueue::create("b");
  auto c = os::SerialQueue::create("c");
  std::atomic<int> chains{0}, wrong{0};
  // Each chain waits on three queues and the main thread, every wait made from pool
  // work; several chains start at once on a pool one thread wide.
  for (int i = 0; i < 6; ++i)
    os::dispatchAsync(os::globalQueue(), [&] {
      os::dispatchSync(a, [&] {
        os::dispatchSync(b, [&] {
          // Inside b the waiting block on a is still open, but only the innermost queue counts as
          // current; once the nested call returns, a is current again.
          if (!b->isCurrent() || a->isCurrent()) ++wrong;
          os::dispatchSync(c, [&] {
            // This empty item has to run although the pool is one thread wide and the chains
            // waiting on it are pool work themselves; a wait in dispatchSync must not use up the
            // pool.
            os::dispatchSync(os::globalQueue(), [&] {});
            os::dispatchSync(os::mainQueue(), [&] {
              if (!os::RunLoop::isMainThread()) ++wrong;
            });
          });
        });
        if (!a->isCurrent()) ++wrong;
      });
      ++chains;
    });
  ASSERT_TRUE(loop.drainQueues(20)) << "a wait inside pool work blocked the pool";
  EXPECT_EQ(chains, 6);
  EXPECT_EQ(wrong, 0);
}

TEST_F(QueueTest, DedicatedQueueRunsOnItsOwnThreadWhileThePoolIsFull) {
  PoolWidth width(1);
  auto sender = os::SerialQueue::create("RtmpSender", os::QueueThread::Dedicated);
  EXPECT_TRUE(sender->hasDedicatedThread());
  EXPECT_FALSE(os::SerialQueue::create("pooled")->hasDedicatedThread());
  std::atomic<bool> sent{false}, waitedForIt{false};
  // The only pool thread is held by work that waits without telling the pool.
  os::dispatchAsync(os::globalQueue(), [&] {
    // Without the deadline a sender stuck behind the pool would hang the test; with it, sent is
    // still false after 10 seconds and waitedForIt reports it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sent && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    waitedForIt = sent.load();
  });
  std::set<std::thread::id> threads;
  std::string name;
  for (int i = 0; i < 3; ++i)
    sender->async([&] {
      threads.insert(std::this_thread::get_id());
      char buf[16] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      name = buf;
      sent = true;
    });
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_TRUE(waitedForIt);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(name, "RtmpSender");
}

TEST_F(QueueTest, QueuesLetGoOfTheirWorkBeforeTheyCountAsIdle) {
  // The fixture's drain (and every "queues idle" check) must see what an item
  // captured already released, whichever thread ran it.
  std::vector<os::QueueRef> queues = {os::globalQueue(), os::SerialQueue::create("pooled"),
                                      os::SerialQueue::create("own", os::QueueThread::Dedicated)};
  for (auto& q : queues) {
    auto token = std::make_shared<std::atomic<int>>(0);  // the global queue runs items side by side
    std::weak_ptr<std::atomic<int>> weak = token;
    for (int i = 0; i < 3; ++i) q->async([token] { ++*token; });
    // Now just the three queued closures own the token. It expires only when all of them are
    // destroyed, so a drain that returned after the calls but before the captures were freed would
    // fail the check below.
    token.reset();
    ASSERT_TRUE(loop.drainQueues());
    EXPECT_TRUE(weak.expired()) << q->label();
  }
}

TEST_F(QueueTest, WorkKnowsWhereItWasPostedFrom) {
  auto q = os::SerialQueue::create("origin");
  std::vector<std::pair<std::string, unsigned>> seen;
  std::mutex m;
  auto note = [&] {
    auto o = os::currentTaskOrigin();
    std::lock_guard lk(m);
    seen.emplace_back(o.file_name(), o.line());
  };
  EXPECT_EQ(os::currentTaskOrigin().line(), 0u) << "a test body runs no posted work";
  // The six posts must stay on the six lines right below, one each: a line put between them, even
  // a comment, shifts the offsets 1 to 6 expected at the end.
  const unsigned base = __LINE__;
  q->async(note);                                      // base + 1
  os::dispatchAsync(os::globalQueue(), note);          // base + 2
  os::RunLoop::main().post(note);                      // base + 3
  os::dispatchAfter(0.5, q, note);                     // base + 4
  os::RunLoop::main().after(0.5, note);                // base + 5
  os::dispatchSync(q, note);                           // base + 6
  loop.advance(0.5);
  ASSERT_EQ(seen.size(), 6u);
  // The items run on different threads in no fixed order, so the offsets are compared as a sorted
  // collection that still keeps duplicates.
  std::multiset<unsigned> lines;
  for (auto& [file, line] : seen) {
    EXPECT_NE(file.find("QueueTest.cpp"), std::string::npos) << file;
    lines.insert(line - base);
  }
  EXPECT_EQ(lines, (std::multiset<unsigned>{1, 2, 3, 4, 5, 6}));
}

TEST(QueueRealClock, DispatchAfterOnTheRealClock) {
  ASSERT_FALSE(os::Clock::isManual());
  os::Semaphore done;
  double start = os::Clock::now();
  os::dispatchAfter(0.02, os::globalQueue(), [&] { done.signal(); });
  ASSERT_TRUE(done.wait(10));
  // Only a lower bound is checked, since a busy machine can fire late; 0.019 against the 0.02
  // delay leaves a millisecond for rounding.
  EXPECT_GE(os::Clock::now() - start, 0.019);
}

}  // namespace
