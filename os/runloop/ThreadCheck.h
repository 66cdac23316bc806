#pragma once
// Thread rules that are checked, not only written down.
//
// A type whose comment says "main thread only" or "on queue X" asserts it where it
// is entered: OS_ASSERT_MAIN_THREAD() in its constructor and public operations, or
// os::assertOnQueue(queue_) for a type that belongs to one serial queue. A type that
// only needs one sequence at a time (whichever it is) keeps a SequenceChecker.
//
// The checks run in debug builds (the sanitizer preset included): a broken rule
// stops the process at once, naming the rule, the entry point, the queue or thread
// it ran on and where that work was posted from. In a release build (NDEBUG) they
// are empty and cost nothing.
//
// A process that never attached a thread to the main run loop (a tool, a test of a
// lower floor without a main loop) has no main thread to check against: there the
// main-thread check holds everywhere.

#include <atomic>
#include <source_location>

#include "os/runloop/Queue.h"

#if !defined(NDEBUG) && !defined(OS_THREAD_CHECKS)
#define OS_THREAD_CHECKS 1
#endif

namespace os {

namespace detail {
// Reports the broken rule and aborts.
[[noreturn]] void threadRuleBroken(const char* rule, const char* expected, std::source_location where);
bool onMainThreadOrNone();
// The calling sequence: its serial queue (the main queue on the main thread), else
// the thread itself.
const void* currentSequence();
}  // namespace detail

inline void assertMainThread(std::source_location where = std::source_location::current()) {
#if OS_THREAD_CHECKS
  if (!detail::onMainThreadOrNone()) detail::threadRuleBroken("main thread only", "the main thread", where);
#else
  (void)where;
#endif
}

inline void assertOnQueue(const Queue& queue, std::source_location where = std::source_location::current()) {
#if OS_THREAD_CHECKS
  if (!queue.isCurrent()) detail::threadRuleBroken("on its queue only", queue.label().c_str(), where);
#else
  (void)queue;
  (void)where;
#endif
}

// One sequence at a time: bound to the sequence of the first check (or of the last
// detach), then every check must come from that same sequence.
class SequenceChecker {
 public:
  void check(std::source_location where = std::source_location::current()) const {
#if OS_THREAD_CHECKS
    const void* here = detail::currentSequence();
    const void* expected = nullptr;
    if (!bound_.compare_exchange_strong(expected, here) && expected != here)
      detail::threadRuleBroken("one sequence only", "the sequence it was first used on", where);
#else
    (void)where;
#endif
  }
  // The next check binds anew (an object handed over to another sequence).
  void detach() {
#if OS_THREAD_CHECKS
    bound_.store(nullptr);
#endif
  }

 private:
#if OS_THREAD_CHECKS
  mutable std::atomic<const void*> bound_{nullptr};
#endif
};

}  // namespace os

// In a type's entry points: the comment "main thread only" made a check.
#define OS_ASSERT_MAIN_THREAD() ::os::assertMainThread()
