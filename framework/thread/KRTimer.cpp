#include "framework/thread/KRTimer.h"

#include "framework/thread/KRRunner.h"
#include "os/runloop/Queue.h"

KRRef<KRTimer> KRTimer::timerWithTimeInterval_target_selector_userInfo(double interval, const os::ObjectRef& target,
                                                                       const std::string& selector,
                                                                       const os::Value& userInfo) {
  return KRNew<KRTimer>(interval, target, selector, userInfo);
}

KRTimer::KRTimer(double interval, const os::ObjectRef& target, std::string selector, os::Value userInfo)
    : target_(target), selector_(std::move(selector)), userInfo_(std::move(userInfo)), interval_(interval) {}

void KRTimer::start() {
  bool expected = false;
  if (!isRunning_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
  // A started timer runs: new and stopped timers go to the running state (a paused
  // one stays paused).
  std::uint64_t s = state();
  if (s == kNew || s == kStopped) state_.store(kRunning, std::memory_order_release);
  KRRef<KRTimer> self(KRRef<KRTimer>::adopt(static_cast<KRTimer*>(retain())));
  KRRunBlockInBackground([self] { turn(self, true); });
}

void KRTimer::end() {
  state_.store(kStopped, std::memory_order_release);
  isRunning_.store(false, std::memory_order_release);
}

void KRTimer::turn(KRRef<KRTimer> self, bool first) {
  if (first) self->executeCount_.store(0, std::memory_order_release);
  auto target = self->target_.lock();
  if (!target) {
    self->end();
    return;
  }
  switch (self->state()) {
    case kRunning:
      if (const os::MethodInfo* m = target->classInfo().findMethod(self->selector_); m && m->arity == 0)
        target->performSelector(self->selector_);
      else
        target->performSelector(self->selector_, {self->userInfo_});
      self->executeCount_.fetch_add(1, std::memory_order_acq_rel);
      break;
    case kStopped:
      self->end();
      return;
    default:
      break;  // new or paused: this turn does nothing
  }
  target.reset();  // the wait between turns must not keep the target alive
  double interval = self->interval_;
  // The wait is on the clock, not a sleeping thread: the next turn is handed to the
  // global queue when the interval has passed.
  os::dispatchAfter(interval, os::globalQueue(), [self] { turn(self, false); });
}

OS_REGISTER(KRRunLoopTimer) {
  c.method("invalidate", 0, [](KRRunLoopTimer& t, const os::Args&) {
    t.invalidate();
    return os::Value();
  });
  c.method("fire", 0, [](KRRunLoopTimer& t, const os::Args&) {
    t.fire();
    return os::Value();
  });
  c.method("isValid", 0, [](KRRunLoopTimer& t, const os::Args&) { return os::Value(t.isValid()); });
  c.method("userInfo", 0, [](KRRunLoopTimer& t, const os::Args&) { return t.userInfo(); });
  c.method("timeInterval", 0, [](KRRunLoopTimer& t, const os::Args&) { return os::Value(t.timeInterval()); });
}

KRRunLoopTimerRef scheduledTimerWithTimeInterval_unretainTarget_selector_userInfo_repeats(
    double interval, const os::ObjectRef& target, const std::string& selector, const os::Value& userInfo,
    bool repeats) {
  // The holder runs the send. The platform timer keeps the holder until it is
  // invalidated; the holder keeps the timer object (its stored parameter); the
  // target is reached only through a weak reference.
  auto holder = KRNew<KRBlock>();
  auto timer = os::Timer::make(interval, repeats, [holder](os::Timer&) { holder->objectSelector(); });
  auto object = std::make_shared<KRRunLoopTimer>(timer, userInfo);
  std::weak_ptr<os::Object> weak = target;
  holder->setSelectorWithParam_block(os::Value(object), [weak, selector](const os::Value& timerValue) {
    auto t = weak.lock();
    if (!t) {
      if (auto timer = timerValue.as<KRRunLoopTimer>()) timer->invalidate();
      return;
    }
    const os::MethodInfo* m = t->classInfo().findMethod(selector);
    if (m && m->arity == 0) t->performSelector(selector);
    else t->performSelector(selector, {timerValue});
  });
  os::RunLoop::main().addTimer(timer, os::RunLoopMode::Default);
  return object;
}
