#pragma once
// PXRoomHandOver — the room lines' one way from the room channel's queue to the main
// thread. Each line's main-thread work is handed over as one step; steps run on the
// main thread in the order they were handed over. Steps handed over while earlier ones
// still wait go with them, and steps handed over on a queue go when the queue's current
// item is done: a burst of lines wakes the main thread once, and a gift's step keeps
// its place among the chat lines and entries around it.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PXRoomHandOver final : public std::enable_shared_from_this<PXRoomHandOver> {
 public:
  // Any thread; the step runs on the main thread unless this hand-over is gone by then.
  void post(std::function<void()> step);

 private:
  void postRun();
  void runWaiting();

  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;
  // A run on the main thread is on its way for what waits.
  bool scheduled_ = false;
};
