#pragma once
// os::net::OperationQueue — the queue that carries the requests of one request
// manager: a caller can count, wait for or cancel what it holds. An operation ends
// when its completion work (the caller's callback included) has run.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "os/net/URLSession.h"

namespace os::net {

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  // Adds the task as an operation; `finish(task)` must be called when its
  // completion work has run.
  void addTask(const DataTaskRef& task);
  void finish(const DataTaskRef& task);

  std::size_t operationCount() const;
  // Cancels every task; each still completes (with kURLErrorCancelled).
  void cancelAllOperations();
  // Blocks until no operation is left, or `timeoutSeconds` (negative: no limit).
  bool waitUntilAllOperationsAreFinished(double timeoutSeconds = -1) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<DataTaskRef> tasks_;
};

using OperationQueueRef = std::shared_ptr<OperationQueue>;

}  // namespace os::net
