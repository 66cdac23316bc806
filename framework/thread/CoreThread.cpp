/*
 * Runs blocks on a serial queue that is recognised by a mark: the address of a member serves as
 * both key and value of a queue-specific entry. Submitting a block first checks that mark to
 * choose between running inline and queueing. The mutex guards replacement of the queue and name,
 * and is not held while a block runs.
 */
#include "framework/thread/CoreThread.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdio>

#include "framework/text/KRDate.h"
#include "framework/thread/KRRunner.h"

OS_REGISTER(CoreThread) {}

std::shared_ptr<CoreThread> CoreThread::thread() {
  auto t = std::make_shared<CoreThread>();
  t->reset();
  return t;
}

std::shared_ptr<CoreThread> CoreThread::initWithQueue(os::QueueRef queue) {
  auto t = std::make_shared<CoreThread>();
  // Without a queue the worker stays unnamed, and blocks given to it are dropped.
  if (!queue) return t;
  // The mark is set before the queue is moved into the member; without it isCurrent could not
  // recognise the worker's own blocks.
  t->mark(queue);
  char buf[64];
  std::snprintf(buf, sizeof buf, "_coreThread:%llu", static_cast<unsigned long long>(KRDate::nowTimeStamp()));
  std::lock_guard lk(t->m_);
  t->queue_ = std::move(queue);
  t->name_ = buf;
  return t;
}

void CoreThread::mark(const os::QueueRef& q) { q->setSpecific(&specific_, &specific_); }

void CoreThread::reset() {
  std::string label = "_coreThread:" + os::addressText(&specific_);
  auto q = os::SerialQueue::create(label);
  mark(q);
  std::lock_guard lk(m_);
  queue_ = std::move(q);
  name_ = label;
}

os::QueueRef CoreThread::queue() const {
  std::lock_guard lk(m_);
  return queue_;
}

void CoreThread::setName(const std::string& name) {
  {
    // The lock ends with this scope because runThreadBlock may call queue(), which takes the same
    // non-recursive mutex.
    std::lock_guard lk(m_);
    name_ = name;
  }
  runThreadBlock([name] {
    // Thread names hold at most 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  });
}

bool CoreThread::isCurrent() const { return os::Queue::getSpecific(&specific_) == &specific_; }

void CoreThread::runThreadBlockWithWait_block(bool wait, std::function<void()> block) {
  if (!block) return;
  if (isCurrent()) {
    block();
    return;
  }
  auto q = queue();
  if (!q) return;
  if (!wait) {
    q->async(std::move(block));
    return;
  }
  // The caller blocks on a semaphore until the block has returned (no polling).
  os::Semaphore done;
  // Capturing by reference works because this frame stays in place until the signal arrives.
  q->async([&] {
    block();
    done.signal();
  });
  done.wait();
}

void CoreThread::runThreadBlock_mainBlock(std::function<void()> threadBlock, std::function<void()> mainBlock) {
  runThreadBlock([threadBlock = std::move(threadBlock), mainBlock = std::move(mainBlock)] {
    if (threadBlock) threadBlock();
    if (mainBlock) os::dispatchAsync(os::mainQueue(), mainBlock);
  });
}

void CoreThread::runMainBlock_threadBlock(std::function<void()> mainBlock, std::function<void()> threadBlock) {
  // The queue is picked at the call, so a later reset does not redirect threadBlock.
  auto q = queue();
  KRRunBlockOnMainThread([q, mainBlock = std::move(mainBlock), threadBlock = std::move(threadBlock)] {
    if (mainBlock) mainBlock();
    if (threadBlock && q) q->async(threadBlock);
  });
}
