#include "room/overlay/PXRoomHandOver.h"

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"

void PXRoomHandOver::post(std::function<void()> step) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(step));
    if (scheduled_) return;
    scheduled_ = true;
  }
  // On a queue, the run goes once the queue's current item (a batch of lines) is done.
  os::Queue* queue = os::Queue::current();
  if (!queue || queue->isMain()) return postRun();
  queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->postRun();
  });
}

void PXRoomHandOver::postRun() {
  os::RunLoop::main().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runWaiting();
  });
}

void PXRoomHandOver::runWaiting() {
  OS_ASSERT_MAIN_THREAD();
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(mutex_);
    steps.swap(waiting_);
    scheduled_ = false;
  }
  for (auto& step : steps) step();
}
