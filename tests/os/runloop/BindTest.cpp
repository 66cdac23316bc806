#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

// A screen-like owner: records what reached it, and knows whether it still lives.
class Listener : public os::Object {
  OS_CLASS(Listener, os::Object)
 public:
  explicit Listener(std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>())
      : log(std::move(log)) {}
  ~Listener() override { alive = false; }

  void hear(const std::string& what) { note(what); }
  void pair(int a, const std::string& b) { note(std::to_string(a) + b); }
  void tick() {
    EXPECT_TRUE(alive) << "called into a destroyed object";
    note("tick");
  }
  // Made from inside the object, as its own callbacks are.
  std::function<void(const std::string&)> selfCallback() { return os::bindWeak(this, &Listener::hear); }

  void note(std::string s) {
    std::lock_guard lk(m);
    log->push_back(std::move(s));
  }

  std::mutex m;
  std::shared_ptr<std::vector<std::string>> log;
  std::atomic<bool> alive{true};
};
OS_REGISTER(Listener) {}

class BindTest : public ::testing::Test {
 protected:
  px::test::MainLoop loop;
};

TEST_F(BindTest, BindWeakCallsWhileTheObjectLivesAndDropsTheCallAfter) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto obj = std::make_shared<Listener>(log);
  std::weak_ptr<Listener> weak = obj;
  std::vector<std::function<void()>> calls = {
      [f = os::bindWeak(obj, &Listener::hear)] { f("method"); },
      [f = os::bindWeak(weak, &Listener::pair, 7)] { f("+bound"); },
      [f = os::bindWeak(obj, [](Listener& l, int n) { l.note("lambda" + std::to_string(n)); })] { f(1); },
      [f = os::bindWeak(obj, [](const std::shared_ptr<Listener>& l) { l->note("shared"); })] { f(); },
      [f = obj->selfCallback()] { f("this"); },
  };
  for (auto& c : calls) c();
  EXPECT_EQ(*log, (std::vector<std::string>{"method", "7+bound", "lambda1", "shared", "this"}));
  EXPECT_EQ(obj.use_count(), 1) << "the bindings hold the object weakly";

  obj.reset();
  ASSERT_TRUE(weak.expired());
  for (auto& c : calls) c();
  EXPECT_EQ(log->size(), 5u) << "every call after the object is gone is dropped";
}

TEST_F(BindTest, CallPostedToMainIsDroppedWhenTheObjectDiesOnAnotherThreadMeanwhile) {
  auto obj = std::make_shared<Listener>();
  auto log = obj->log;
  auto tick = os::bindWeak(obj, &Listener::tick);
  os::RunLoop::main().post(tick);
  os::RunLoop::main().post(tick);
  std::thread owner([o = std::move(obj)]() mutable { o.reset(); });  // the last owner lets go off main
  owner.join();
  loop.runUntilIdle();
  EXPECT_TRUE(log->empty()) << "both waiting calls are dropped";

  // The same race run for real: a background owner lets go while the main thread
  // runs the calls; each one either finds the object whole or does nothing.
  for (int round = 0; round < 50; ++round) {
    auto o = std::make_shared<Listener>();
    auto t = os::bindToMain(os::bindWeak(o, &Listener::tick));
    for (int i = 0; i < 20; ++i) t();
    os::dispatchAsync(os::globalQueue(), [o = std::move(o)]() mutable { o.reset(); });
    ASSERT_TRUE(loop.drainQueues());
  }
}

TEST_F(BindTest, BindToQueueDeliversOnThatQueueInCallOrderWithTheManualClock) {
  auto q = os::SerialQueue::create("LiveMessageQuene");
  std::vector<std::pair<std::string, bool>> got;  // value, ran on `q`
  std::mutex m;
  auto onQ = os::bindToQueue(q, [&](std::string s, std::unique_ptr<int> n) {
    std::lock_guard lk(m);
    got.emplace_back(s + std::to_string(*n), q->isCurrent());
  });
  std::string text = "a";
  // Called from a timer source on the global queue: the call only posts.
  auto timer = os::QueueTimer::create(os::globalQueue());
  int fired = 0;
  timer->setEventHandler([&] {
    ++fired;
    onQ(text, std::make_unique<int>(fired));  // the argument is copied at the call
  });
  timer->setTimer(0.5, 0.5);
  timer->resume();
  loop.advance(0.4);
  EXPECT_TRUE(got.empty());
  loop.advance(1.1);  // fires at 0.5, 1.0 and 1.5
  timer->cancel();
  text = "changed";
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].first, "a" + std::to_string(i + 1));
    EXPECT_TRUE(got[i].second) << "ran on the bound queue";
  }
}

TEST_F(BindTest, BindToMainWithBindWeakReachesALiveScreenOnTheMainThreadOnly) {
  auto screen = std::make_shared<Listener>();
  std::vector<std::string> thread;
  auto reply = os::bindToMain(os::bindWeak(screen, [&](Listener& l, const std::string& body) {
    thread.push_back(os::RunLoop::isMainThread() ? "main" : "other");
    l.hear(body);
  }));
  // A reply that arrives on a background queue a little later.
  os::dispatchAfter(0.3, os::globalQueue(), [reply] { reply("first"); });
  loop.advance(0.29);
  EXPECT_TRUE(screen->log->empty());
  loop.advance(0.01);
  EXPECT_EQ(*screen->log, (std::vector<std::string>{"first"}));
  EXPECT_EQ(thread, (std::vector<std::string>{"main"}));

  // The screen closes before the next reply is delivered: posted, then dropped.
  os::dispatchAfter(0.3, os::globalQueue(), [reply] { reply("late"); });
  auto log = screen->log;
  screen.reset();
  loop.advance(1);
  EXPECT_EQ(*log, (std::vector<std::string>{"first"}));

  // An empty callback binds to nothing.
  auto none = os::bindToMain(std::function<void(int)>());
  none(1);
  loop.runUntilIdle();
}

TEST_F(BindTest, BoundWorkCarriesTheBindingSiteAsItsOrigin) {
  unsigned line = 0;
  auto f = os::bindToMain([&] { line = os::currentTaskOrigin().line(); });  const unsigned bound = __LINE__;
  f();
  loop.runUntilIdle();
  EXPECT_EQ(line, bound);
}

}  // namespace
