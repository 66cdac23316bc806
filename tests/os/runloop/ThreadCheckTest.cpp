#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "tests/support/os/MainLoop.h"

namespace thread_check_test {

#if OS_THREAD_CHECKS

// Runs `fn` on a serial queue named `label` and waits for it.
void onQueue(const std::string& label, const std::function<void()>& fn) {
  auto q = os::SerialQueue::create(label);
  q->sync(fn);
}

struct Broken {
  const char* name;
  std::function<void()> body;
  const char* message;  // what the report names: the rule and where it ran
};

TEST(ThreadCheck, ABrokenRuleStopsTheProcessNamingTheRuleAndWhereItRan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Broken cases[] = {
      {"main-thread entry on a queue",
       [] {
         px::test::MainLoop loop;
         onQueue("LiveMessageQuene", [] { os::assertMainThread(); });
       },
       "main thread only broken in .*expected the main thread, ran on queue \"LiveMessageQuene\""},
      {"queue entry on another queue",
       [] {
         px::test::MainLoop loop;
         auto q = os::SerialQueue::create("samplequeue");
         onQueue("mqueue", [&] { os::assertOnQueue(*q); });
       },
       "on its queue only broken in .*expected samplequeue, ran on queue \"mqueue\""},
      {"one sequence used from a second",
       [] {
         px::test::MainLoop loop;
         os::SequenceChecker checker;
         checker.check();  // bound to the main thread
         onQueue("timerqueue", [&] { checker.check(); });
       },
       "one sequence only broken in .*ran on queue \"timerqueue\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.body(), c.message);
  }
}

TEST(ThreadCheck, KeptRulesPassAndADetachedCheckerFollowsItsObject) {
  px::test::MainLoop loop;
  os::assertMainThread();
  auto q = os::SerialQueue::create("samplequeue");
  os::SequenceChecker checker;
  q->sync([&] {
    os::assertOnQueue(*q);
    checker.check();
    checker.check();
  });
  // Handed over: the main thread may take it.
  checker.detach();
  checker.check();
}

TEST(ThreadCheck, WithoutAMainRunLoopTheMainThreadCheckHoldsEverywhere) {
  // A tool or a lower floor's test has no main thread to check against. The check
  // runs in a fresh process, where no run loop was ever attached.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (os::RunLoop::hasMainThread()) std::exit(2);
        onQueue("MessageQuene", [] { os::assertMainThread(); });
        os::assertMainThread();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#else

TEST(ThreadCheck, ChecksAreEmptyInARelease) {
  auto q = os::SerialQueue::create("samplequeue");
  os::assertOnQueue(*q);  // would stop a debug build
  os::SequenceChecker().check();
}

#endif

}  // namespace thread_check_test
