#include "room/overlay/PXRoomHandOver.h"

#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"

void PXRoomHandOver::post(std::function<void()> step) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(step));
    if (waiting_.size() > 1) return;  // a run is on its way
  }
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
  }
  for (auto& step : steps) step();
}
