#pragma once
// KRTimer — a timer whose loop runs on the global queue and holds its target weakly.
// Each turn of the loop fires (state 1) or skips (paused), then waits `interval`
// seconds of Clock time; the loop ends at a turn that finds the target gone or the
// timer stopped. Fires run on a background thread, never on the main thread.
//
// `start` launches the loop and sets the running state, so a started timer fires
// without a separate `continue_`; calling `continue_` after `start` changes nothing.
// A timer paused before `start` stays paused until `continue_`.
//
// Also here: a run-loop timer that does not keep its target alive.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/runtime/KRRoot.h"
#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"

class KRTimer : public KRRoot {
  KR_ROOT_CLASS(KRTimer, KRRoot)
 public:
  enum State : std::uint64_t { kNew = 0, kRunning = 1, kPaused = 2, kStopped = 3 };

  static KRRef<KRTimer> timerWithTimeInterval_target_selector_userInfo(double interval, const os::ObjectRef& target,
                                                                       const std::string& selector,
                                                                       const os::Value& userInfo);
  KRTimer(double interval, const os::ObjectRef& target, std::string selector, os::Value userInfo);

  // Launches the loop when none runs; the loop holds the timer until it ends.
  void start();
  void pause() { state_.store(kPaused, std::memory_order_release); }
  // (`continue` is a reserved word.)
  void continue_() { state_.store(kRunning, std::memory_order_release); }
  void stop() { state_.store(kStopped, std::memory_order_release); }

  std::uint64_t executeCount() const { return executeCount_.load(std::memory_order_acquire); }
  std::uint64_t state() const { return state_.load(std::memory_order_acquire); }
  bool isRunning() const { return isRunning_.load(std::memory_order_acquire); }

 private:
  static void turn(KRRef<KRTimer> self, bool first);
  void end();

  std::atomic<bool> isRunning_{false};
  std::weak_ptr<os::Object> target_;
  std::string selector_;
  os::Value userInfo_;
  double interval_;
  std::atomic<std::uint64_t> executeCount_{0};
  std::atomic<std::uint64_t> state_{kNew};
};

// A scheduled run-loop timer as an object, so it can travel as a value: it is what
// the target of an unretained timer receives at each fire, to read the user
// information from or to invalidate the timer with. Also sendable by name
// ("invalidate", "isValid", "userInfo", "timeInterval", "fire").
class KRRunLoopTimer : public os::Object {
  OS_CLASS(KRRunLoopTimer, os::Object)
 public:
  KRRunLoopTimer(os::TimerRef timer, os::Value userInfo) : timer_(std::move(timer)), userInfo_(std::move(userInfo)) {}

  void invalidate() { timer_->invalidate(); }
  bool isValid() const { return timer_->isValid(); }
  void fire() { timer_->fire(); }
  double timeInterval() const { return timer_->timeInterval(); }
  double fireDate() const { return timer_->fireDate(); }
  const os::Value& userInfo() const { return userInfo_; }
  // The platform timer inside.
  const os::TimerRef& timer() const { return timer_; }

 private:
  os::TimerRef timer_;
  os::Value userInfo_;
};
using KRRunLoopTimerRef = std::shared_ptr<KRRunLoopTimer>;

// A repeating or one-shot timer on the main run loop (default mode) that holds its
// target weakly: each fire sends `selector` to the target while it lives, with the
// timer itself as the argument (no argument when the operation takes none); the
// target reads the user information from the timer and may invalidate it. The
// first fire that finds the target gone invalidates the timer. The timer keeps
// itself alive until it is invalidated (a one-shot timer: until it has fired).
KRRunLoopTimerRef scheduledTimerWithTimeInterval_unretainTarget_selector_userInfo_repeats(
    double interval, const os::ObjectRef& target, const std::string& selector, const os::Value& userInfo,
    bool repeats);

// The same for C++ targets: `fire(target, timer)` while the target lives.
template <class T>
os::TimerRef scheduledTimerWithTimeInterval_unretainTarget(double interval, const std::shared_ptr<T>& target,
                                                           std::function<void(T&, os::Timer&)> fire, bool repeats) {
  std::weak_ptr<T> weak = target;
  return os::RunLoop::main().scheduleTimer(
      interval, repeats,
      [weak, fire = std::move(fire)](os::Timer& timer) {
        if (auto t = weak.lock()) fire(*t, timer);
        else timer.invalidate();
      },
      os::RunLoopMode::Default);
}
