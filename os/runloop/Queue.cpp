#include "os/runloop/Queue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include "os/runloop/Clock.h"
#include "os/runloop/Internal.h"
#include "os/runloop/RunLoop.h"

namespace os {

// ---------------------------------------------------------------------------
// Activity announcements and the count of background work

namespace detail {
Activity& activity() {
  static Activity* a = new Activity;  // outlives every thread that announces
  return *a;
}
void announceActivity() {
  auto& a = activity();
  { std::lock_guard lk(a.m); }
  a.cv.notify_all();
}
}  // namespace detail

namespace {
thread_local Queue* tCurrent = nullptr;
// Items queued or running on serial and global queues.
std::atomic<long> gPending{0};
void itemQueued() { gPending.fetch_add(1, std::memory_order_acq_rel); }
void itemDone() {
  if (gPending.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::announceActivity();
}

void nameThisThread(const std::string& label) {
  // Thread names are limited to 15 bytes; the label's start is the useful part.
  std::string n = label.substr(0, 15);
  pthread_setname_np(pthread_self(), n.c_str());
}

// ---------------------------------------------------------------------------
// Clock-driven work: delayed hand-offs to queues and timer sources. On the real
// clock one thread waits for the earliest entry; on the manual clock nothing fires
// until a driver (the test fixture) calls fireDue().

class Scheduler {
 public:
  static Scheduler& shared() {
    static Scheduler* s = new Scheduler;  // its thread runs until the process ends
    return *s;
  }

  std::uint64_t add(double due, std::function<void()> fn) {
    std::uint64_t id;
    {
      std::lock_guard lk(m_);
      id = nextId_++;
      entries_.emplace(Key{due, id}, std::move(fn));
      dueOf_[id] = due;
      if (!started_) {
        started_ = true;
        std::thread([this] { loop(); }).detach();
      }
    }
    cv_.notify_all();
    return id;
  }

  void cancel(std::uint64_t id) {
    std::function<void()> dropped;
    std::lock_guard lk(m_);
    auto it = dueOf_.find(id);
    if (it == dueOf_.end()) return;
    auto e = entries_.find(Key{it->second, id});
    if (e != entries_.end()) {
      dropped = std::move(e->second);
      entries_.erase(e);
    }
    dueOf_.erase(it);
  }

  double nextDue() {
    std::lock_guard lk(m_);
    return entries_.empty() ? Timer::kDistantFuture : entries_.begin()->first.first;
  }

  // Fires the entries due at Clock::now(), earliest first.
  std::size_t fireDue() {
    std::size_t n = 0;
    while (auto fn = takeDue()) {
      fn();
      ++n;
    }
    return n;
  }

  void clear() {
    std::map<Key, std::function<void()>> dropped;
    {
      std::lock_guard lk(m_);
      dropped.swap(entries_);
      dueOf_.clear();
    }
  }

  void wake() {
    { std::lock_guard lk(m_); }
    cv_.notify_all();
  }

 private:
  using Key = std::pair<double, std::uint64_t>;

  std::function<void()> takeDue() {
    std::lock_guard lk(m_);
    if (entries_.empty() || entries_.begin()->first.first > Clock::now()) return nullptr;
    auto node = entries_.extract(entries_.begin());
    dueOf_.erase(node.key().second);
    return std::move(node.mapped());
  }

  void loop() {
    nameThisThread("os.timed");
    std::unique_lock lk(m_);
    for (;;) {
      if (Clock::isManual() || entries_.empty()) {
        cv_.wait(lk);
        continue;
      }
      double first = entries_.begin()->first.first;
      if (first > Clock::now()) {
        cv_.wait_until(lk, detail::wallDeadline(first));
        continue;
      }
      lk.unlock();
      fireDue();
      lk.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> entries_;
  std::unordered_map<std::uint64_t, double> dueOf_;
  std::uint64_t nextId_ = 1;
  bool started_ = false;
};

// ---------------------------------------------------------------------------
// The main queue and the global pool

class MainQueue : public Queue {
 public:
  MainQueue() : Queue("main") {}
  void async(std::function<void()> fn) override {
    if (!fn) return;
    RunLoop::main().post([this, fn = std::move(fn)] { runItem(fn); });
  }
  bool isMain() const override { return true; }
};

class GlobalQueue : public Queue {
 public:
  GlobalQueue() : Queue("global") {}

  void async(std::function<void()> fn) override {
    if (!fn) return;
    itemQueued();
    {
      std::lock_guard lk(m_);
      items_.push_back(std::move(fn));
      // A small pool that grows when every thread is busy, so work that blocks
      // (a synchronous request, a wait on another queue) cannot starve the rest.
      if (items_.size() > idle_ && workers_ < kMaxWorkers) {
        ++workers_;
        std::thread([this] { work(); }).detach();
      }
    }
    cv_.notify_one();
  }

 private:
  static constexpr std::size_t kMaxWorkers = 64;

  void work() {
    nameThisThread("os.global");
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lk(m_);
        ++idle_;
        cv_.wait(lk, [this] { return !items_.empty(); });
        --idle_;
        fn = std::move(items_.front());
        items_.pop_front();
      }
      runItem(fn);
      fn = nullptr;
      itemDone();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Queue

struct Queue::Specifics {
  std::unordered_map<const void*, void*> values;
};

Queue::Queue(std::string label) : label_(std::move(label)), specifics_(std::make_unique<Specifics>()) {}
Queue::~Queue() = default;

void Queue::runItem(const std::function<void()>& fn) {
  struct Mark {
    Queue* prev;
    explicit Mark(Queue* q) : prev(tCurrent) { tCurrent = q; }
    ~Mark() { tCurrent = prev; }
  } mark(this);
  fn();
}

bool Queue::isCurrent() const {
  if (isMain()) return RunLoop::isMainThread();
  return tCurrent == this;
}

Queue* Queue::current() {
  if (tCurrent) return tCurrent;
  if (RunLoop::isMainThread()) return mainQueue().get();
  return nullptr;
}

void Queue::setSpecific(const void* key, void* value) {
  std::lock_guard lk(specMutex_);
  if (value) specifics_->values[key] = value;
  else specifics_->values.erase(key);
}

void* Queue::specific(const void* key) const {
  std::lock_guard lk(specMutex_);
  auto it = specifics_->values.find(key);
  return it == specifics_->values.end() ? nullptr : it->second;
}

void* Queue::getSpecific(const void* key) {
  Queue* q = current();
  return q ? q->specific(key) : nullptr;
}

void Queue::sync(const std::function<void()>& fn) {
  if (!fn) return;
  if (isCurrent()) {
    fn();
    return;
  }
  Semaphore done;
  async([&] {
    fn();
    done.signal();
  });
  done.wait();
}

void Queue::after(double delay, std::function<void()> fn) {
  if (!fn) return;
  if (isMain()) {
    // Delayed main-queue work runs whatever the loop's mode.
    RunLoop::main().after(delay, std::move(fn), RunLoopMode::Common);
    return;
  }
  // The pending hand-off keeps the queue alive, as queued work does.
  QueueRef self = weak_from_this().lock();
  Queue* raw = this;
  Scheduler::shared().add(Clock::now() + std::max(delay, 0.0), [self, raw, fn = std::move(fn)] {
    (self ? self.get() : raw)->async(fn);
  });
}

// ---------------------------------------------------------------------------
// SerialQueue

struct SerialQueue::State {
  struct Item {
    std::function<void()> fn;
    QueueRef keep;  // queued work keeps its queue alive
  };
  std::mutex m;
  std::condition_variable cv;
  std::deque<Item> items;
  bool running = false;
  bool stop = false;
  std::thread thread;
  SerialQueue* owner = nullptr;
};

SerialQueue::SerialQueue(std::string label) : Queue(std::move(label)), st_(std::make_shared<State>()) {
  st_->owner = this;
}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

SerialQueue::~SerialQueue() {
  std::thread t;
  {
    std::lock_guard lk(st_->m);
    st_->stop = true;
    t = std::move(st_->thread);
  }
  st_->cv.notify_all();
  if (!t.joinable()) return;
  // Released by its own last work item: the thread finishes by itself.
  if (t.get_id() == std::this_thread::get_id()) t.detach();
  else t.join();
}

void SerialQueue::async(std::function<void()> fn) {
  if (!fn) return;
  itemQueued();
  {
    std::lock_guard lk(st_->m);
    st_->items.push_back({std::move(fn), weak_from_this().lock()});
    if (!st_->thread.joinable() && !st_->stop) {
      std::string name = label();
      st_->thread = std::thread([st = st_, name] {
        nameThisThread(name);
        for (;;) {
          State::Item item;
          {
            std::unique_lock lk(st->m);
            st->cv.wait(lk, [&] { return !st->items.empty() || st->stop; });
            if (st->items.empty()) return;
            item = std::move(st->items.front());
            st->items.pop_front();
            st->running = true;
          }
          st->owner->runItem(item.fn);
          item.fn = nullptr;
          {
            std::lock_guard lk(st->m);
            st->running = false;
          }
          // May destroy the queue (its last owner was this item): only `st` is
          // touched after this.
          item.keep = nullptr;
          itemDone();
        }
      });
    }
  }
  st_->cv.notify_one();
}

bool SerialQueue::busy() const {
  std::lock_guard lk(st_->m);
  return st_->running || !st_->items.empty();
}

// ---------------------------------------------------------------------------

QueueRef globalQueue(QueuePriority) {
  // One pool serves every priority.
  static QueueRef* q = new QueueRef(std::make_shared<GlobalQueue>());
  return *q;
}

QueueRef mainQueue() {
  static QueueRef* q = new QueueRef(std::make_shared<MainQueue>());
  return *q;
}

void dispatchAsync(Queue& q, std::function<void()> fn) { q.async(std::move(fn)); }
void dispatchSync(Queue& q, const std::function<void()>& fn) { q.sync(fn); }
void dispatchAfter(double delay, Queue& q, std::function<void()> fn) { q.after(delay, std::move(fn)); }

// ---------------------------------------------------------------------------

void Semaphore::signal() {
  // Notified under the lock: a waiter that returns may destroy the semaphore at once
  // (a stack semaphore in a synchronous hand-off), which must not happen while this
  // call still touches it.
  std::lock_guard lk(m_);
  ++count_;
  cv_.notify_one();
}

bool Semaphore::wait(double timeoutSeconds) {
  std::unique_lock lk(m_);
  auto ready = [this] { return count_ > 0; };
  if (timeoutSeconds < 0) cv_.wait(lk, ready);
  else if (!cv_.wait_for(lk, std::chrono::duration<double>(timeoutSeconds), ready)) return false;
  --count_;
  return true;
}

void runOnce(OnceToken& token, const std::function<void()>& fn) { std::call_once(token, fn); }

// ---------------------------------------------------------------------------
// QueueTimer

struct QueueTimer::State : std::enable_shared_from_this<QueueTimer::State> {
  std::mutex m;
  QueueRef queue;
  std::shared_ptr<std::function<void()>> handler;
  std::shared_ptr<std::function<void()>> cancelHandler;
  double interval = 0;
  double nextDue = -1;  // no schedule set yet
  bool active = false;
  bool cancelled = false;
  std::uint64_t entry = 0;
  std::uint64_t generation = 0;

  // Under `m`.
  void disarm() {
    ++generation;
    if (entry) Scheduler::shared().cancel(entry);
    entry = 0;
  }
  void arm() {
    disarm();
    std::uint64_t gen = generation;
    std::weak_ptr<State> w = weak_from_this();
    entry = Scheduler::shared().add(nextDue, [w, gen] {
      if (auto s = w.lock()) s->fired(gen);
    });
  }

  void fired(std::uint64_t gen) {
    std::shared_ptr<std::function<void()>> h;
    QueueRef q;
    {
      std::lock_guard lk(m);
      if (cancelled || !active || gen != generation) return;
      entry = 0;
      if (interval > 0) {
        // Periods missed while suspended (or behind) fire once, keeping the phase.
        double now = Clock::now();
        nextDue += interval;
        if (nextDue <= now) nextDue += std::ceil((now - nextDue) / interval + 1e-9) * interval;
        if (nextDue <= now) nextDue = now + interval;
        arm();
      } else {
        active = false;
      }
      h = handler;
      q = queue;
    }
    if (h && *h && q) q->async([h] { (*h)(); });
  }
};

QueueTimer::QueueTimer(QueueRef queue) : st_(std::make_shared<State>()) { st_->queue = std::move(queue); }

std::shared_ptr<QueueTimer> QueueTimer::create(QueueRef queue) { return std::make_shared<QueueTimer>(std::move(queue)); }

QueueTimer::~QueueTimer() { cancel(); }

void QueueTimer::setEventHandler(std::function<void()> fn) {
  auto h = std::make_shared<std::function<void()>>(std::move(fn));
  std::lock_guard lk(st_->m);
  if (!st_->cancelled) st_->handler.swap(h);
}

void QueueTimer::setCancelHandler(std::function<void()> fn) {
  auto h = std::make_shared<std::function<void()>>(std::move(fn));
  std::lock_guard lk(st_->m);
  if (!st_->cancelled) st_->cancelHandler.swap(h);
}

void QueueTimer::setTimer(double startDelay, double interval) {
  std::lock_guard lk(st_->m);
  if (st_->cancelled) return;
  st_->interval = interval;
  st_->nextDue = Clock::now() + std::max(startDelay, 0.0);
  if (st_->active) st_->arm();
}

void QueueTimer::resume() {
  std::lock_guard lk(st_->m);
  if (st_->cancelled || st_->active) return;
  st_->active = true;
  if (st_->nextDue >= 0) st_->arm();
}

void QueueTimer::suspend() {
  std::lock_guard lk(st_->m);
  st_->active = false;
  st_->disarm();
}

void QueueTimer::cancel() {
  std::shared_ptr<std::function<void()>> handler, cancelHandler;
  QueueRef q;
  {
    std::lock_guard lk(st_->m);
    if (st_->cancelled) return;
    st_->cancelled = true;
    st_->active = false;
    st_->disarm();
    handler.swap(st_->handler);
    cancelHandler.swap(st_->cancelHandler);
    q = st_->queue;
  }
  if (cancelHandler && *cancelHandler && q) q->async([cancelHandler] { (*cancelHandler)(); });
}

bool QueueTimer::isCancelled() const {
  std::lock_guard lk(st_->m);
  return st_->cancelled;
}

// ---------------------------------------------------------------------------

namespace detail {
void clockModeChanged() { Scheduler::shared().wake(); }
}  // namespace detail

namespace queues {
bool allIdle() { return gPending.load(std::memory_order_acquire) == 0; }

bool waitIdleOrMainWork(double realSeconds) {
  auto& a = detail::activity();
  std::unique_lock lk(a.m);
  a.cv.wait_for(lk, std::chrono::duration<double>(std::max(realSeconds, 0.0)),
                [] { return allIdle() || RunLoop::main().hasPosted(); });
  return allIdle();
}

double nextDue() { return Scheduler::shared().nextDue(); }
std::size_t fireDue() { return Scheduler::shared().fireDue(); }
void cancelAllTimed() { Scheduler::shared().clear(); }
}  // namespace queues

}  // namespace os
