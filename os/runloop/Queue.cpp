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
thread_local std::source_location tOrigin{};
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
// The pool: a few threads running jobs (global items, slices of serial queues) in
// the order they arrive. At most `width_` threads run jobs at once; a thread that
// waits inside a job (BlockingScope) is not counted meanwhile, and another thread
// (an idle one, or a new one) takes its place. Threads beyond the width that stay
// idle for a while end.

thread_local bool tPoolThread = false;
thread_local int tBlockDepth = 0;
// What the calling pool thread is named after (a queue's state, or null for the
// pool's own name), so a thread is renamed only when the queue it runs changes.
thread_local const void* tNamedFor = nullptr;

class Pool {
 public:
  static Pool& shared() {
    static Pool* p = new Pool;  // its threads run until the process ends
    return *p;
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lk(m_);
      jobs_.push_back(std::move(job));
      balanceLocked();
    }
  }

  // The calling pool thread starts / stops waiting inside its job.
  void willBlock() {
    std::lock_guard lk(m_);
    --running_;
    balanceLocked();
  }
  void didUnblock() {
    std::lock_guard lk(m_);
    // May run above the width for a moment: the job goes on, and no further job
    // starts until the count is back under it.
    ++running_;
  }

  std::size_t setWidth(std::size_t width) {
    std::lock_guard lk(m_);
    std::size_t prev = width_;
    width_ = std::max<std::size_t>(width, 1);
    balanceLocked();
    return prev;
  }

 private:
  static constexpr std::size_t kMaxThreads = 256;
  static constexpr auto kIdleEnd = std::chrono::seconds(10);

  Pool() {
    unsigned hw = std::thread::hardware_concurrency();
    width_ = std::clamp<std::size_t>(hw, 4, 16);
  }

  // Under `m_`: wakes or starts as many threads as queued jobs can use now.
  void balanceLocked() {
    std::size_t free = running_ < width_ ? width_ - running_ : 0;
    std::size_t want = std::min(jobs_.size(), free);
    if (want == 0) return;
    while (idle_ < want && threads_ < kMaxThreads) {
      // A new thread counts as idle from the start, so the next post does not
      // start another one for the same job.
      ++threads_;
      ++idle_;
      std::thread([this] { work(); }).detach();
    }
    if (want > 1) cv_.notify_all();
    else cv_.notify_one();
  }

  void work() {
    tPoolThread = true;
    nameThisThread("os.pool");
    std::unique_lock lk(m_);
    for (;;) {
      // `idle_` already counts this thread (at start, and again below).
      bool ready = cv_.wait_for(lk, kIdleEnd, [this] { return !jobs_.empty() && running_ < width_; });
      if (!ready) {
        if (threads_ > width_) {
          --idle_;
          --threads_;
          return;
        }
        continue;
      }
      --idle_;
      ++running_;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lk.unlock();
      job();
      job = nullptr;
      lk.lock();
      --running_;
      ++idle_;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t width_ = 4;
  std::size_t threads_ = 0;  // alive
  std::size_t idle_ = 0;     // waiting for a job
  std::size_t running_ = 0;  // running a job and not waiting inside it
};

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
// The main queue and the global queue

class MainQueue : public Queue {
 public:
  MainQueue() : Queue("main") {}
  bool isMain() const override { return true; }

 protected:
  void enqueue(Task task) override {
    std::source_location from = task.from;
    RunLoop::main().post([this, task = std::move(task)] { runItem(task); }, from);
  }
};

class GlobalQueue : public Queue {
 public:
  GlobalQueue() : Queue("global") {}

 protected:
  void enqueue(Task task) override {
    itemQueued();
    Pool::shared().post([this, task = std::move(task)]() mutable {
      if (tNamedFor) {
        tNamedFor = nullptr;
        nameThisThread("os.pool");
      }
      runItem(task);
      // What the work captured goes before the queue counts as idle.
      task.fn = nullptr;
      itemDone();
    });
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Task origins

std::source_location currentTaskOrigin() { return tOrigin; }

namespace detail {
OriginScope::OriginScope(const std::source_location& from) : prev_(tOrigin) { tOrigin = from; }
OriginScope::~OriginScope() { tOrigin = prev_; }
}  // namespace detail

// ---------------------------------------------------------------------------
// Queue

struct Queue::Specifics {
  std::unordered_map<const void*, void*> values;
};

Queue::Queue(std::string label) : label_(std::move(label)), specifics_(std::make_unique<Specifics>()) {}
Queue::~Queue() = default;

void Queue::runItem(const Task& task) {
  struct Mark {
    Queue* prev;
    explicit Mark(Queue* q) : prev(tCurrent) { tCurrent = q; }
    ~Mark() { tCurrent = prev; }
  } mark(this);
  detail::OriginScope origin(task.from);
  task.fn();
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

void Queue::async(std::function<void()> fn, std::source_location from) {
  if (!fn) return;
  enqueue(Task{std::move(fn), from});
}

void Queue::sync(const std::function<void()>& fn, std::source_location from) {
  if (!fn) return;
  if (isCurrent()) {
    detail::OriginScope origin(from);
    fn();
    return;
  }
  // The semaphore's wait hands this thread's share of the pool to another thread,
  // so the item can run even when every other pool thread is busy.
  Semaphore done;
  async(
      [&] {
        fn();
        done.signal();
      },
      from);
  done.wait();
}

void Queue::after(double delay, std::function<void()> fn, std::source_location from) {
  if (!fn) return;
  if (isMain()) {
    // Delayed main-queue work runs whatever the loop's mode.
    RunLoop::main().after(delay, std::move(fn), RunLoopMode::Common, from);
    return;
  }
  // The pending hand-off keeps the queue alive, as queued work does.
  QueueRef self = weak_from_this().lock();
  Queue* raw = this;
  Scheduler::shared().add(Clock::now() + std::max(delay, 0.0), [self, raw, from, fn = std::move(fn)] {
    (self ? self.get() : raw)->async(fn, from);
  });
}

// ---------------------------------------------------------------------------
// SerialQueue

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
  struct Item {
    Task task;
    QueueRef keep;  // queued work keeps its queue alive
  };
  std::mutex m;
  std::condition_variable cv;  // a dedicated thread's wake-up; "idle" for a closing queue
  std::deque<Item> items;
  bool running = false;    // an item is running
  bool scheduled = false;  // pooled: a slice is on the pool's line or running
  bool stop = false;
  bool dedicated = false;
  std::thread thread;
  SerialQueue* owner = nullptr;
  std::string threadName;  // the label's first 15 bytes

  bool idleLocked() const { return items.empty() && !running && !scheduled; }

  // Pooled: runs the first item, then goes back to the end of the pool's line if
  // more are waiting (one item per turn keeps the queues sharing the pool fair).
  void runSlice() {
    Item item;
    {
      std::lock_guard lk(m);
      if (items.empty()) {
        scheduled = false;
        cv.notify_all();
        return;
      }
      item = std::move(items.front());
      items.pop_front();
      running = true;
    }
    if (tNamedFor != this) {
      tNamedFor = this;
      pthread_setname_np(pthread_self(), threadName.c_str());
    }
    owner->runItem(item.task);
    item.task.fn = nullptr;
    bool more;
    {
      std::lock_guard lk(m);
      running = false;
      more = !items.empty();
      if (!more) {
        scheduled = false;
        cv.notify_all();
      }
    }
    if (more) Pool::shared().post([st = shared_from_this()] { st->runSlice(); });
    // May destroy the queue (its last owner was this item): only `this` (kept by
    // the pool's job) is touched after this.
    item.keep = nullptr;
    itemDone();
  }

  // Dedicated: the queue's own thread.
  void runThread() {
    nameThisThread(threadName);
    for (;;) {
      Item item;
      {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return !items.empty() || stop; });
        if (items.empty()) return;
        item = std::move(items.front());
        items.pop_front();
        running = true;
      }
      owner->runItem(item.task);
      item.task.fn = nullptr;
      {
        std::lock_guard lk(m);
        running = false;
      }
      item.keep = nullptr;  // as above
      itemDone();
    }
  }
};

SerialQueue::SerialQueue(std::string label, QueueThread thread)
    : Queue(std::move(label)), st_(std::make_shared<State>()) {
  st_->owner = this;
  st_->dedicated = thread == QueueThread::Dedicated;
  st_->threadName = this->label().substr(0, 15);
}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label, QueueThread thread) {
  return std::make_shared<SerialQueue>(std::move(label), thread);
}

SerialQueue::~SerialQueue() {
  std::thread t;
  {
    std::unique_lock lk(st_->m);
    st_->stop = true;
    t = std::move(st_->thread);
    if (!st_->dedicated && tCurrent != this) {
      // Reached only by a queue not owned through create() (queued work keeps a
      // shared queue alive): its items run before it goes.
      BlockingScope waiting;
      st_->cv.wait(lk, [&] { return st_->idleLocked(); });
    }
  }
  st_->cv.notify_all();
  if (!t.joinable()) return;
  // Released by its own last work item: the thread finishes by itself.
  if (t.get_id() == std::this_thread::get_id()) t.detach();
  else t.join();
}

void SerialQueue::enqueue(Task task) {
  itemQueued();
  bool schedule = false;
  {
    std::lock_guard lk(st_->m);
    st_->items.push_back({std::move(task), weak_from_this().lock()});
    if (st_->dedicated) {
      if (!st_->thread.joinable() && !st_->stop) st_->thread = std::thread([st = st_] { st->runThread(); });
    } else if (!st_->scheduled) {
      st_->scheduled = true;
      schedule = true;
    }
  }
  if (st_->dedicated) st_->cv.notify_one();
  if (schedule) Pool::shared().post([st = st_] { st->runSlice(); });
}

bool SerialQueue::busy() const {
  std::lock_guard lk(st_->m);
  return st_->running || !st_->items.empty();
}

bool SerialQueue::hasDedicatedThread() const { return st_->dedicated; }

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

// ---------------------------------------------------------------------------

BlockingScope::BlockingScope() : pooled_(tPoolThread) {
  if (pooled_ && tBlockDepth++ == 0) Pool::shared().willBlock();
}

BlockingScope::~BlockingScope() {
  if (pooled_ && --tBlockDepth == 0) Pool::shared().didUnblock();
}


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
  auto signalled = [this] { return count_ > 0; };
  if (signalled()) {
    --count_;
    return true;
  }
  if (timeoutSeconds == 0) return false;
  BlockingScope waiting;
  if (timeoutSeconds < 0) cv_.wait(lk, signalled);
  else if (!cv_.wait_for(lk, std::chrono::duration<double>(timeoutSeconds), signalled)) return false;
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
bool allIdleForTesting() { return gPending.load(std::memory_order_acquire) == 0; }

bool waitIdleOrMainWorkForTesting(double realSeconds) {
  auto& a = detail::activity();
  std::unique_lock lk(a.m);
  a.cv.wait_for(lk, std::chrono::duration<double>(std::max(realSeconds, 0.0)),
                [] { return allIdleForTesting() || RunLoop::main().hasPostedForTesting(); });
  return allIdleForTesting();
}

double nextDueForTesting() { return Scheduler::shared().nextDue(); }
std::size_t fireDueForTesting() { return Scheduler::shared().fireDue(); }
void cancelAllTimedForTesting() { Scheduler::shared().clear(); }
std::size_t setPoolWidthForTesting(std::size_t width) { return Pool::shared().setWidth(width); }
}  // namespace queues

}  // namespace os
