#include "messaging/public/RoomChannel.h"

#include "os/runloop/ThreadCheck.h"

os::Dictionary RoomEnvelope::bodyDictionary() const {
  if (members.empty()) return body;
  os::Dictionary d;
  for (const auto& m : members) d.set(m.key, m.value);
  return d;
}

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
  // A line parsed on the queue goes on from there; any other waits its turn behind
  // what the queue holds, so the queue's order is the order of arrival.
  if (queue_->isCurrent()) return tell(envelope);
  queue_->async([weak = weak_from_this(), envelope = std::move(envelope)] {
    if (auto channel = weak.lock()) channel->tell(envelope);
  });
}

void RoomChannel::tell(const RoomEnvelope& envelope) const {
  if (auto room = receiver()) room->receivedLiveEnvelope(envelope);
}
