#pragma once
// Queues: named serial queues, the global queue, the main queue (posts to
// RunLoop::main()), async/sync/after, queue-specific marks, semaphores, run-once and
// a timer source that fires on a queue.
//
// Threads: serial queues are sequences on one shared pool of threads. A sequence
// runs one item at a time, in order, on whichever pool thread is free, and goes back
// to the end of the pool's line after each item, so many queues share a few threads
// fairly. The global queue's items run on the same pool side by side. A thread that
// waits inside pool work (sync, Semaphore::wait, a BlockingScope) hands its share of
// the pool to another thread while it waits, so work that waits for other work on
// the pool cannot starve it. A queue that needs a thread of its own (a sender that
// must not wait behind other queues' work) asks for QueueThread::Dedicated.
//
// Every async/sync/after records where it was called from (see Task.h).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>

#include "os/runloop/Task.h"

namespace os {

class Queue;
using QueueRef = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue();
  const std::string& label() const { return label_; }

  // Runs `fn` on the queue later. Safe from any thread.
  void async(std::function<void()> fn, std::source_location from = std::source_location::current());
  // Runs `fn` on the queue and waits for it. Called on the queue itself, `fn` runs
  // inline (waiting for itself would never end). Called from pool work, the pool
  // lends another thread while this one waits.
  void sync(const std::function<void()>& fn, std::source_location from = std::source_location::current());
  // Runs `fn` on the queue once `delay` seconds of Clock time have passed.
  void after(double delay, std::function<void()> fn, std::source_location from = std::source_location::current());

  // True when the calling thread is running this queue's work.
  bool isCurrent() const;
  // The queue whose work the calling thread is running, or null.
  static Queue* current();

  // Queue-specific marks: a value set on a queue, read back by whatever runs on it.
  void setSpecific(const void* key, void* value);
  void* specific(const void* key) const;
  // The mark of the queue the calling thread runs on (null off any queue).
  static void* getSpecific(const void* key);

  virtual bool isMain() const { return false; }

 protected:
  explicit Queue(std::string label);
  // Hands a non-empty task to the queue.
  virtual void enqueue(Task task) = 0;
  // Runs one item with this queue (and the item's origin) marked current on the
  // calling thread.
  void runItem(const Task& task);

 private:
  std::string label_;
  mutable std::mutex specMutex_;
  struct Specifics;
  std::unique_ptr<Specifics> specifics_;
};

// Where a serial queue's items run: as a sequence on the shared pool, or on a thread
// the queue owns (named after its label) for work that must never wait for a pool
// thread.
enum class QueueThread { Pooled, Dedicated };

// One item at a time, in order. Queued work keeps the queue alive; a queue released
// by its last owner finishes its queued items first.
class SerialQueue : public Queue {
 public:
  static std::shared_ptr<SerialQueue> create(std::string label, QueueThread thread = QueueThread::Pooled);
  ~SerialQueue() override;
  // True while the queue has work queued or running.
  bool busy() const;
  bool hasDedicatedThread() const;

  explicit SerialQueue(std::string label, QueueThread thread = QueueThread::Pooled);

 protected:
  void enqueue(Task task) override;

 private:
  struct State;
  std::shared_ptr<State> st_;
};

enum class QueuePriority { High, Default, Low, Background };

// The global concurrent queue: a small pool of threads shared by every priority.
QueueRef globalQueue(QueuePriority priority = QueuePriority::Default);
// The main queue: work posted to RunLoop::main().
QueueRef mainQueue();

inline void dispatchAsync(Queue& q, std::function<void()> fn,
                          std::source_location from = std::source_location::current()) {
  q.async(std::move(fn), from);
}
inline void dispatchSync(Queue& q, const std::function<void()>& fn,
                         std::source_location from = std::source_location::current()) {
  q.sync(fn, from);
}
inline void dispatchAfter(double delay, Queue& q, std::function<void()> fn,
                          std::source_location from = std::source_location::current()) {
  q.after(delay, std::move(fn), from);
}
inline void dispatchAsync(const QueueRef& q, std::function<void()> fn,
                          std::source_location from = std::source_location::current()) {
  q->async(std::move(fn), from);
}
inline void dispatchSync(const QueueRef& q, const std::function<void()>& fn,
                         std::source_location from = std::source_location::current()) {
  q->sync(fn, from);
}
inline void dispatchAfter(double delay, const QueueRef& q, std::function<void()> fn,
                          std::source_location from = std::source_location::current()) {
  q->after(delay, std::move(fn), from);
}

// Marks a wait on the calling thread for its lifetime. On a pool thread the pool
// lets another thread take this one's share meanwhile (a wait for work that needs
// the pool itself would otherwise never end); elsewhere it costs nothing.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  bool pooled_;
};

// Counting semaphore. wait() blocks the calling thread (timeout in real seconds,
// negative for no limit) and returns false on timeout.
class Semaphore {
 public:
  explicit Semaphore(long value = 0) : count_(value) {}
  void signal();
  bool wait(double timeoutSeconds = -1);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long count_;
};

// Run-once: the first call runs `fn`, every other call waits for it and returns.
using OnceToken = std::once_flag;
void runOnce(OnceToken& token, const std::function<void()>& fn);

// A timer source delivering its handler on a queue (the platform's dispatch source
// timer). Set the handler and the schedule, then resume(). Fires first after
// `startDelay` seconds, then every `interval` seconds (interval <= 0: once).
class QueueTimer : public std::enable_shared_from_this<QueueTimer> {
 public:
  static std::shared_ptr<QueueTimer> create(QueueRef queue);
  ~QueueTimer();
  void setEventHandler(std::function<void()> fn);
  void setCancelHandler(std::function<void()> fn);
  void setTimer(double startDelay, double interval);
  void resume();
  void suspend();
  // Stops for good; the cancel handler runs on the queue. The handlers are released.
  void cancel();
  bool isCancelled() const;

  explicit QueueTimer(QueueRef queue);

 private:
  struct State;
  std::shared_ptr<State> st_;
};

// Test support: waits until every serial queue, the global queue and pending
// delayed work handed to a queue are idle, while letting the main thread run posted
// work (so a queue waiting on the main thread can finish). Used by the fixture.
namespace queues {
// True when no serial or global queue has work queued or running.
bool allIdleForTesting();
// Blocks until allIdleForTesting() or the main run loop has posted work or
// `realSeconds` pass. Returns allIdleForTesting().
bool waitIdleOrMainWorkForTesting(double realSeconds);
// Clock-driven entries (dispatchAfter to a background queue, QueueTimer): the earliest
// due time, and firing those due at Clock::now() (handing them to their queues).
double nextDueForTesting();
std::size_t fireDueForTesting();
// Drops every clock-driven entry that has not fired yet (between tests).
void cancelAllTimedForTesting();
// How many pool threads may run work at once (threads waiting in a BlockingScope
// not counted). Returns the previous width; a width below 1 is taken as 1.
std::size_t setPoolWidthForTesting(std::size_t width);
}  // namespace queues

}  // namespace os
