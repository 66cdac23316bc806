/*
 * Tracks unfinished tasks in a vector under one mutex; finish removes a task and wakes the
 * waiters, who wait for the vector to be empty.
 */
#include "os/net/OperationQueue.h"

#include <algorithm>
#include <chrono>

namespace os::net {

void OperationQueue::addTask(const DataTaskRef& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(task);
}

void OperationQueue::finish(const DataTaskRef& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
  }
  cv_.notify_all();
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void OperationQueue::cancelAllOperations() {
  std::vector<DataTaskRef> tasks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks = tasks_;
  }
  // Working on a copy lets cancel run without mutex_, which finish needs. Cancelled tasks stay
  // counted until finish removes them.
  for (auto& t : tasks) t->cancel();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutSeconds < 0) {
    cv_.wait(lock, [&] { return tasks_.empty(); });
    return true;
  }
  // False means the time ran out with tasks still held.
  return cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return tasks_.empty(); });
}

}  // namespace os::net
