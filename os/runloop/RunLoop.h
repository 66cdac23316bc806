#pragma once
// os::RunLoop — the main thread's loop: posted work, timers and delayed calls.
//
// One run loop exists, RunLoop::main(). The thread that calls attachToCurrentThread()
// becomes the main thread (the application's main(), or the test fixture in
// tests/support/os/MainLoop.h). Work may be posted from any thread; it runs on the main
// thread in posting order.
//
// Modes: a timer is scheduled in Default, Tracking or Common. While the loop is in
// Tracking (a scroll view is being dragged) Default timers are held back and fire
// once the loop returns to Default; Common timers fire in both. A timer that missed
// several periods fires once and then keeps its original phase. Posted work runs in
// every mode.

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>

namespace os {

class Object;
class Value;

enum class RunLoopMode { Default, Tracking, Common };

class RunLoop;
class Timer;
using TimerRef = std::shared_ptr<Timer>;

// A timer on the main run loop (the platform's NSTimer). Times are Clock seconds.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;
  // A fire date that never comes: setFireDate(kDistantFuture) pauses a timer.
  static constexpr double kDistantFuture = 64092211200.0;

  // A timer that is not yet scheduled; its first fire date is now() + interval.
  // An interval below 0.0001 s is raised to 0.0001 s for repeating timers so the
  // loop cannot spin on one. `from` is where it was made (its callbacks' origin).
  static TimerRef make(double interval, bool repeats, Callback fn,
                       std::source_location from = std::source_location::current());

  // Stops the timer for good and releases its callback (and what it captured).
  void invalidate();
  bool isValid() const;
  double fireDate() const;
  void setFireDate(double t);
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // Runs the callback now. A one-shot timer is then invalidated; a repeating one
  // keeps its schedule.
  void fire();

  Timer(double interval, bool repeats, Callback fn, std::source_location from = std::source_location::current());

 private:
  friend class RunLoop;
  double interval_;
  bool repeats_;
  std::source_location from_;
  // Guarded by the run loop's lock.
  Callback fn_;
  double fireDate_ = 0;
  bool valid_ = true;
  unsigned modes_ = 0;  // bit per RunLoopMode the timer was added in
  std::uint64_t seq_ = 0;  // order among timers due at the same time
};

class RunLoop {
 public:
  static RunLoop& main();
  // True on the thread attached to the main run loop.
  static bool isMainThread();
  // True once some thread has been attached as the main thread.
  static bool hasMainThread();

  // Makes the calling thread the main thread.
  void attachToCurrentThread();

  // Work to run on the main thread, in posting order. Safe from any thread. `from`
  // (the caller) is the work's origin while it runs (see Task.h).
  void post(std::function<void()> fn, std::source_location from = std::source_location::current());

  // Timers. Scheduling is safe from any thread; callbacks run on the main thread.
  TimerRef scheduleTimer(double interval, bool repeats, Timer::Callback fn,
                         RunLoopMode mode = RunLoopMode::Default,
                         std::source_location from = std::source_location::current());
  // A one-shot timer calling `fn` after `delay` seconds.
  TimerRef after(double delay, std::function<void()> fn, RunLoopMode mode = RunLoopMode::Default,
                 std::source_location from = std::source_location::current());
  // Adds a timer in one more mode (a timer may be in several).
  void addTimer(const TimerRef& timer, RunLoopMode mode);

  // The mode the loop runs in; a drag sets Tracking and back to Default when it ends.
  // Setting Common is taken as Default (Common is a set of modes, not a mode to run in).
  void setMode(RunLoopMode mode);
  RunLoopMode currentMode() const;

  // Delayed calls, cancellable by owner (the platform's performSelector:afterDelay:
  // and cancelPreviousPerformRequestsWithTarget:). A request keeps `fn` (and what it
  // captured) until it runs or is cancelled. `owner` is only an identity for cancel.
  void performAfterDelay(const void* owner, std::string key, double delay, std::function<void()> fn,
                         RunLoopMode mode = RunLoopMode::Default,
                         std::source_location from = std::source_location::current());
  // Cancels the owner's pending requests; with a key, only those under that key.
  void cancelPerformRequests(const void* owner, const std::string& key = "");
  // The dynamic-send form: calls target->performSelector(selector, {arg}) (no argument
  // when arg is nil). The request holds the target until it runs or is cancelled.
  void performSelectorAfterDelay(const std::shared_ptr<Object>& target, const std::string& selector,
                                 const Value& arg, double delay, RunLoopMode mode = RunLoopMode::Default,
                                 std::source_location from = std::source_location::current());
  // Cancels requests for the target (all of them, or one selector + argument).
  void cancelPreviousPerformRequestsWithTarget(const Object* target);
  void cancelPreviousPerformRequestsWithTarget(const Object* target, const std::string& selector, const Value& arg);

  // Running on the real clock (the application): runs until stop().
  void run();
  void stop();

  // Driving the loop by hand (on the main thread; used by the test fixture):
  // runs posted work until none is left (work posted meanwhile included) and returns
  // how many items ran.
  std::size_t runPostedForTesting() { return runPosted(); }
  // Fires the timers due at Clock::now() that the current mode allows, earliest first,
  // running posted work after each. Returns how many fired.
  std::size_t fireDueTimersForTesting() { return fireDueTimers(); }
  // The earliest fire date among timers the current mode allows (kDistantFuture if none).
  double nextTimerDateForTesting() const { return nextTimerDate(); }
  bool hasPostedForTesting() const;
  // Blocks the main thread until work is posted or `realSeconds` pass (real time).
  // Returns true if work is waiting.
  bool waitForPostedForTesting(double realSeconds);
  // Drops every timer, delayed call and posted item (between tests).
  void resetForTesting();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  RunLoop();
  ~RunLoop();
  std::size_t runPosted();
  std::size_t fireDueTimers();
  double nextTimerDate() const;
  struct State;
  State* s_;
  friend class Timer;
};

}  // namespace os
