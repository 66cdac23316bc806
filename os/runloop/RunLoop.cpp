/*
 * Runs the main thread's posted tasks, timers and cancellable delayed calls. Their shared state
 * sits in one State object behind one mutex, and the Timer methods reach back into it through
 * RunLoop::main(). A delayed call is a one-shot timer plus a Perform record that lets it be found
 * again by owner. run() drains posted work, fires due timers, then sleeps until the next fire date
 * or a notify. The mutex is not recursive, so tasks and callbacks run with it released and are
 * free to post, schedule or invalidate.
 */
#include "os/runloop/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"
#include "os/runloop/Clock.h"
#include "os/runloop/Internal.h"
#include "os/runloop/Task.h"

namespace os {

namespace {
// Gives each mode its own bit, so one mask can hold several: Default is 1, Tracking 2, Common 4,
// and a timer added in Default and Tracking has 3.
constexpr unsigned modeBit(RunLoopMode m) { return 1u << static_cast<unsigned>(m); }
// The catch-up step in fireDueTimers divides by a repeating timer's interval, so that interval
// must stay above zero.
constexpr double kMinRepeatInterval = 0.0001;
}  // namespace

struct RunLoop::State {
  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<Task> posted;
  std::vector<TimerRef> timers;  // scheduled and valid
  // Ties an owner and key to the timer that carries the call. The record outlives the firing: it
  // stays until a later request or cancel purges entries whose timer is no longer valid.
  struct Perform {
    const void* owner;
    std::string key;
    bool hasArg = false;
    Value arg;
    TimerRef timer;
  };
  std::vector<Perform> performs;
  // Atomic and outside the mutex, so the thread checks work without taking the lock.
  std::atomic<std::thread::id> mainId{};
  RunLoopMode mode = RunLoopMode::Default;
  std::uint64_t nextSeq = 1;
  bool stop = false;

  // The caller must hold the lock. The loop's own mode is never Common, since setMode turns that
  // into Default, so Common timers need the second test.
  bool eligible(const Timer& t) const {
    return t.valid_ && ((t.modes_ & modeBit(mode)) || (t.modes_ & modeBit(RunLoopMode::Common)));
  }
  void removeTimer(const Timer* t) {
    timers.erase(std::remove_if(timers.begin(), timers.end(), [t](const TimerRef& x) { return x.get() == t; }),
                 timers.end());
  }
  void purgePerforms() {
    performs.erase(std::remove_if(performs.begin(), performs.end(), [](const Perform& p) { return !p.timer->valid_; }),
                   performs.end());
  }
};

// ---------------------------------------------------------------------------
// Timer

Timer::Timer(double interval, bool repeats, Callback fn, std::source_location from)
    : interval_(repeats ? std::max(interval, kMinRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      from_(from),
      fn_(std::move(fn)),
      fireDate_(Clock::now() + interval_) {}

TimerRef Timer::make(double interval, bool repeats, Callback fn, std::source_location from) {
  return std::make_shared<Timer>(interval, repeats, std::move(fn), from);
}

void Timer::invalidate() {
  Callback dropped;
  {
    // Timer fields are guarded by the loop's mutex, so even a timer that was never scheduled locks
    // it here.
    auto* s = RunLoop::main().s_;
    std::lock_guard lk(s->m);
    if (!valid_) return;
    valid_ = false;
    dropped = std::move(fn_);
    fn_ = nullptr;
    // The list may hold the last reference to this timer, so nothing after this line touches its
    // members.
    s->removeTimer(this);
  }
  // `dropped` (and what it captured) goes away here, outside the loop's lock.
}

bool Timer::isValid() const {
  std::lock_guard lk(RunLoop::main().s_->m);
  return valid_;
}

double Timer::fireDate() const {
  std::lock_guard lk(RunLoop::main().s_->m);
  return fireDate_;
}

void Timer::setFireDate(double t) {
  auto* s = RunLoop::main().s_;
  {
    std::lock_guard lk(s->m);
    fireDate_ = t;
  }
  s->cv.notify_all();
}

// Runs on the calling thread and leaves the fire date alone. A one-shot timer is still valid
// during its callback here, whereas fireDueTimers invalidates it beforehand.
void Timer::fire() {
  Callback fn;
  {
    std::lock_guard lk(RunLoop::main().s_->m);
    if (!valid_) return;
    // The copy keeps the callback alive if it invalidates its own timer while running.
    fn = fn_;
  }
  if (fn) {
    detail::OriginScope origin(from_);
    fn(*this);
  }
  if (!repeats_) invalidate();
}

// ---------------------------------------------------------------------------
// RunLoop

RunLoop::RunLoop() : s_(new State) {}
RunLoop::~RunLoop() { delete s_; }

RunLoop& RunLoop::main() {
  // Never destroyed: other threads may still post while the process exits.
  static RunLoop* loop = new RunLoop;
  return *loop;
}

bool RunLoop::isMainThread() {
  return main().s_->mainId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool RunLoop::hasMainThread() { return main().s_->mainId.load(std::memory_order_acquire) != std::thread::id(); }

void RunLoop::attachToCurrentThread() { s_->mainId.store(std::this_thread::get_id(), std::memory_order_release); }

void RunLoop::post(std::function<void()> fn, std::source_location from) {
  if (!fn) return;
  {
    std::lock_guard lk(s_->m);
    s_->posted.push_back(Task{std::move(fn), from});
  }
  s_->cv.notify_all();
  detail::announceActivity();
}

void RunLoop::addTimer(const TimerRef& timer, RunLoopMode mode) {
  if (!timer) return;
  {
    std::lock_guard lk(s_->m);
    if (!timer->valid_) return;
    // A non-zero mask means the timer is already in the list. Adding it in a second mode only sets
    // another bit, so it is neither listed twice nor given a new sequence number.
    bool present = timer->modes_ != 0;
    timer->modes_ |= modeBit(mode);
    if (!present) {
      timer->seq_ = s_->nextSeq++;
      s_->timers.push_back(timer);
    }
  }
  s_->cv.notify_all();
}

TimerRef RunLoop::scheduleTimer(double interval, bool repeats, Timer::Callback fn, RunLoopMode mode,
                                std::source_location from) {
  auto t = Timer::make(interval, repeats, std::move(fn), from);
  addTimer(t, mode);
  return t;
}

TimerRef RunLoop::after(double delay, std::function<void()> fn, RunLoopMode mode, std::source_location from) {
  return scheduleTimer(delay, false, [fn = std::move(fn)](Timer&) { if (fn) fn(); }, mode, from);
}

void RunLoop::setMode(RunLoopMode mode) {
  if (mode == RunLoopMode::Common) mode = RunLoopMode::Default;
  {
    std::lock_guard lk(s_->m);
    s_->mode = mode;
  }
  // A mode change can make held-back timers eligible at once, so a sleeping loop must work out its
  // wait again.
  s_->cv.notify_all();
}

RunLoopMode RunLoop::currentMode() const {
  std::lock_guard lk(s_->m);
  return s_->mode;
}

void RunLoop::performAfterDelay(const void* owner, std::string key, double delay, std::function<void()> fn,
                                RunLoopMode mode, std::source_location from) {
  auto t = Timer::make(delay, false, [fn = std::move(fn)](Timer&) { if (fn) fn(); }, from);
  {
    std::lock_guard lk(s_->m);
    s_->purgePerforms();
    // Recorded before the timer is scheduled, so a cancel can find it from the start. If one lands
    // in between, the timer is already invalid and addTimer ignores it.
    s_->performs.push_back({owner, std::move(key), false, Value(), t});
  }
  addTimer(t, mode);
}

void RunLoop::cancelPerformRequests(const void* owner, const std::string& key) {
  std::vector<TimerRef> cancel;
  {
    std::lock_guard lk(s_->m);
    for (auto& p : s_->performs)
      if (p.owner == owner && (key.empty() || p.key == key)) cancel.push_back(p.timer);
  }
  // invalidate() takes the same mutex, so the matches are gathered under the lock and invalidated
  // after it is released.
  for (auto& t : cancel) t->invalidate();
  std::lock_guard lk(s_->m);
  s_->purgePerforms();
}

void RunLoop::performSelectorAfterDelay(const std::shared_ptr<Object>& target, const std::string& selector,
                                        const Value& arg, double delay, RunLoopMode mode,
                                        std::source_location from) {
  if (!target) return;
  // The request keeps the target alive until it runs or is cancelled.
  auto t = Timer::make(delay, false, [target, selector, arg](Timer&) {
    if (arg.isNil()) target->performSelector(selector);
    else target->performSelector(selector, {arg});
  }, from);
  {
    std::lock_guard lk(s_->m);
    s_->purgePerforms();
    s_->performs.push_back({target.get(), selector, true, arg, t});
  }
  addTimer(t, mode);
}

void RunLoop::cancelPreviousPerformRequestsWithTarget(const Object* target) {
  cancelPerformRequests(target);
}

void RunLoop::cancelPreviousPerformRequestsWithTarget(const Object* target, const std::string& selector,
                                                      const Value& arg) {
  std::vector<TimerRef> cancel;
  {
    std::lock_guard lk(s_->m);
    // Only requests made through performSelectorAfterDelay have hasArg set, so plain delayed calls
    // never match here. A nil argument matches only nil, and isEqual is not called on a nil stored
    // value.
    for (auto& p : s_->performs)
      if (p.owner == target && p.hasArg && p.key == selector &&
          (p.arg.isNil() ? arg.isNil() : p.arg.isEqual(arg)))
        cancel.push_back(p.timer);
  }
  for (auto& t : cancel) t->invalidate();
  std::lock_guard lk(s_->m);
  s_->purgePerforms();
}

// Takes one task per pass, so work posted by a task also runs in this call. A task that always
// posts another would keep it from returning.
std::size_t RunLoop::runPosted() {
  std::size_t n = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lk(s_->m);
      if (s_->posted.empty()) break;
      task = std::move(s_->posted.front());
      s_->posted.pop_front();
    }
    {
      detail::OriginScope origin(task.from);
      task.fn();
    }
    ++n;
  }
  return n;
}

// Picks one timer per pass and rescans, because a callback may add, move or cancel timers or
// change the mode. The clock is read again each time, so timers that fall due during a slow
// callback fire in the same call.
std::size_t RunLoop::fireDueTimers() {
  std::size_t fired = 0;
  for (;;) {
    TimerRef t;
    Timer::Callback fn;
    {
      std::lock_guard lk(s_->m);
      double now = Clock::now();
      for (auto& x : s_->timers) {
        if (!s_->eligible(*x) || x->fireDate_ > now) continue;
        // Earliest date wins, and equal dates go by scheduling order: of two timers due at 5.0
        // with sequence 3 and 4, 3 fires first.
        if (!t || x->fireDate_ < t->fireDate_ || (x->fireDate_ == t->fireDate_ && x->seq_ < t->seq_)) t = x;
      }
      if (!t) break;
      fn = t->fn_;
      if (t->repeats_) {
        // Keep the phase; periods missed (a paused mode, a slow loop) fire once.
        double next = t->fireDate_ + t->interval_;
        // With interval 1, a date of 10 and now at 13.5, next starts at 11, ceil(2.5) adds 3 and
        // the result is 14. The small term pushes an exact multiple past now: at 13 it also gives
        // 14, not 13.
        if (next <= now) next += std::ceil((now - next) / t->interval_ + 1e-9) * t->interval_;
        // Rounding could still leave the date at or before now, which would make the timer due
        // again on the next pass. This gives up the phase to guarantee progress.
        if (next <= now) next = now + t->interval_;
        // Set before the callback runs, so a setFireDate() made inside the callback is not
        // overwritten.
        t->fireDate_ = next;
      } else {
        t->valid_ = false;
        t->fn_ = nullptr;
        s_->removeTimer(t.get());
      }
    }
    if (fn) {
      detail::OriginScope origin(t->from_);
      fn(*t);
    }
    // Drops this copy of the callback before posted work runs, so it does not keep captured
    // objects alive through that work.
    fn = nullptr;
    ++fired;
    runPosted();
  }
  return fired;
}

double RunLoop::nextTimerDate() const {
  std::lock_guard lk(s_->m);
  double next = Timer::kDistantFuture;
  // Timers held back by the mode are left out, otherwise run() would keep waking for a date it
  // cannot act on.
  for (auto& x : s_->timers)
    if (s_->eligible(*x)) next = std::min(next, x->fireDate_);
  return next;
}

bool RunLoop::hasPostedForTesting() const {
  std::lock_guard lk(s_->m);
  return !s_->posted.empty();
}

bool RunLoop::waitForPostedForTesting(double realSeconds) {
  std::unique_lock lk(s_->m);
  // A negative time counts as zero, which makes this a plain check. Notifies for timers or modes
  // do not end the wait, because the predicate looks only at posted work.
  return s_->cv.wait_for(lk, std::chrono::duration<double>(std::max(realSeconds, 0.0)),
                         [this] { return !s_->posted.empty(); });
}

void RunLoop::run() {
  {
    std::lock_guard lk(s_->m);
    // Cleared on entry, so only a stop() made after this point ends the loop.
    s_->stop = false;
  }
  for (;;) {
    runPosted();
    fireDueTimers();
    double next = nextTimerDate();
    std::unique_lock lk(s_->m);
    // Both checks are made under the lock that the wait releases. A stop or post that arrived
    // after runPosted() has already sent its notify, and sleeping without looking would miss it.
    if (s_->stop) break;
    if (!s_->posted.empty()) continue;
    if (Clock::isManual()) {
      // On the manual clock time only moves when a driver moves it; wait for work.
      s_->cv.wait_for(lk, std::chrono::milliseconds(50));
    } else if (next > Clock::now()) {
      // With no eligible timer the date is kDistantFuture, so in practice a notify ends the wait.
      // Any wake-up, even a spurious one, just starts another pass.
      s_->cv.wait_until(lk, detail::wallDeadline(next));
    }
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lk(s_->m);
    s_->stop = true;
  }
  s_->cv.notify_all();
}

void RunLoop::resetForTesting() {
  std::deque<Task> posted;
  std::vector<TimerRef> timers;
  std::vector<State::Perform> performs;
  std::vector<Timer::Callback> callbacks;
  {
    std::lock_guard lk(s_->m);
    posted.swap(s_->posted);
    timers.swap(s_->timers);
    performs.swap(s_->performs);
    for (auto& t : timers) {
      // Code elsewhere may still hold these timers, and marking them invalid stops addTimer from
      // taking them back.
      t->valid_ = false;
      callbacks.push_back(std::move(t->fn_));
      t->fn_ = nullptr;
    }
    s_->mode = RunLoopMode::Default;
    s_->stop = false;
  }
  // Captured objects are released here, outside the lock: their destructors may
  // schedule or post again.
}

}  // namespace os
