#pragma once
// Queues: named serial queues, the global queue (a small pool of threads), the main
// queue (posts to RunLoop::main()), async/sync/after, queue-specific marks,
// semaphores, run-once and a timer source that fires on a queue.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace os {

class Queue;
using QueueRef = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue();
  const std::string& label() const { return label_; }

  // Runs `fn` on the queue later. Safe from any thread.
  virtual void async(std::function<void()> fn) = 0;
  // Runs `fn` on the queue and waits for it. Called on the queue itself, `fn` runs
  // inline (waiting for itself would never end).
  void sync(const std::function<void()>& fn);
  // Runs `fn` on the queue once `delay` seconds of Clock time have passed.
  void after(double delay, std::function<void()> fn);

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
  // Runs one item with this queue marked current on the calling thread.
  void runItem(const std::function<void()>& fn);

 private:
  std::string label_;
  mutable std::mutex specMutex_;
  struct Specifics;
  std::unique_ptr<Specifics> specifics_;
};

// One item at a time, in order, on the queue's own thread.
class SerialQueue : public Queue {
 public:
  static std::shared_ptr<SerialQueue> create(std::string label);
  ~SerialQueue() override;
  void async(std::function<void()> fn) override;
  // True while the queue has work queued or running.
  bool busy() const;

  explicit SerialQueue(std::string label);

 private:
  struct State;
  std::shared_ptr<State> st_;
};

enum class QueuePriority { High, Default, Low, Background };

// The global concurrent queue: a small pool of threads shared by every priority.
QueueRef globalQueue(QueuePriority priority = QueuePriority::Default);
// The main queue: work posted to RunLoop::main().
QueueRef mainQueue();

void dispatchAsync(Queue& q, std::function<void()> fn);
void dispatchSync(Queue& q, const std::function<void()>& fn);
void dispatchAfter(double delay, Queue& q, std::function<void()> fn);
inline void dispatchAsync(const QueueRef& q, std::function<void()> fn) { dispatchAsync(*q, std::move(fn)); }
inline void dispatchSync(const QueueRef& q, const std::function<void()>& fn) { dispatchSync(*q, fn); }
inline void dispatchAfter(double delay, const QueueRef& q, std::function<void()> fn) { dispatchAfter(delay, *q, std::move(fn)); }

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
bool allIdle();
// Blocks until allIdle() or the main run loop has posted work or `realSeconds` pass.
// Returns allIdle().
bool waitIdleOrMainWork(double realSeconds);
// Clock-driven entries (dispatchAfter to a background queue, QueueTimer): the earliest
// due time, and firing those due at Clock::now() (handing them to their queues).
double nextDue();
std::size_t fireDue();
// Drops every clock-driven entry that has not fired yet (between tests).
void cancelAllTimed();
}  // namespace queues

}  // namespace os
