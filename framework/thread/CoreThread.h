#pragma once
// CoreThread — a worker that owns one serial queue. Work given to it runs on that
// queue one item at a time, in order; work given from the worker's own queue runs
// inline (so waiting can never block the worker on itself).

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "os/core/Object.h"
#include "os/runloop/Queue.h"

class CoreThread : public os::Object {
  OS_CLASS(CoreThread, os::Object)
 public:
  // A worker with a new serial queue.
  static std::shared_ptr<CoreThread> thread();
  // A worker on the given queue, named "_coreThread:<whole seconds now>".
  static std::shared_ptr<CoreThread> initWithQueue(os::QueueRef queue);

  CoreThread() = default;

  // A new serial queue labelled "_coreThread:<address of the identity mark>", marked
  // with the identity mark; the name becomes the same text. Work queued on the old
  // queue still runs there.
  void reset();

  const std::string& name() const { return name_; }
  // Stores the name, then (on the worker) gives the thread running it that name.
  void setName(const std::string& name);

  // Runs `block` on the worker: inline when already there; otherwise queued, and
  // with `wait` the caller blocks until it has run. A null block does nothing.
  void runThreadBlockWithWait_block(bool wait, std::function<void()> block);
  void runThreadBlock(std::function<void()> block) { runThreadBlockWithWait_block(false, std::move(block)); }
  // `threadBlock` on the worker (no waiting); once it has returned, `mainBlock` is
  // queued on the main queue.
  void runThreadBlock_mainBlock(std::function<void()> threadBlock, std::function<void()> mainBlock);
  // `mainBlock` on the main thread (at once when already there); once it has
  // returned, `threadBlock` is queued on the worker's queue.
  void runMainBlock_threadBlock(std::function<void()> mainBlock, std::function<void()> threadBlock);

  // True when the caller runs on the worker's queue.
  bool isCurrent() const;
  os::QueueRef queue() const;

 private:
  void mark(const os::QueueRef& q);
  char specific_ = 0;  // its address is the worker's identity mark
  mutable std::mutex m_;
  os::QueueRef queue_;
  std::string name_;
};
