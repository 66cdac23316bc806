#include "messaging/public/RoomChannel.h"

#include "os/runloop/ThreadCheck.h"

void RoomChannel::setReceiver(const std::shared_ptr<LiveMessageManagerDelegate>& receiver) {
  OS_ASSERT_MAIN_THREAD();
  std::lock_guard lock(mutex_);
  receiver_ = receiver;
}

std::shared_ptr<LiveMessageManagerDelegate> RoomChannel::receiver() const {
  std::lock_guard lock(mutex_);
  return receiver_.lock();
}

void RoomChannel::deliver(RoomEnvelope envelope) {
  OS_ASSERT_MAIN_THREAD();
  // Main-thread order is arrival order; the serial queue keeps it.
  queue_->async([weak = weak_from_this(), envelope = std::move(envelope)] {
    auto channel = weak.lock();
    if (!channel) return;
    if (auto room = channel->receiver()) room->receivedLiveEnvelope(envelope);
  });
}
