#include "room/overlay/PXRoomHandOver.h"

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"

void PXRoomHandOver::post(std::function<void()> step) { add({{}, std::move(step)}); }

void PXRoomHandOver::post(PXRoomLine line) { add({std::move(line), nullptr}); }

void PXRoomHandOver::add(Step step) {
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
  std::vector<Step> steps;
  steps.swap(running_);
  {
    std::lock_guard lock(mutex_);
    steps.swap(waiting_);
    scheduled_ = false;
  }
  for (auto& step : steps) {
    if (step.other) {
      step.other();
    } else if (step.line.run) {
      if (auto room = step.line.room.lock()) step.line.run(*room, step.line);
    }
  }
  // The emptied vector keeps its room for the next run.
  steps.clear();
  running_.swap(steps);
}
