/*
 * Passes encoded packets from producer to consumer in order and keeps used ones for reuse. Packets
 * enter at the front and leave at the back, and a running sum of their durations shows how much
 * play time waits. The cycle is createPacket, fill, pushPacket, popPacket, recyclePacket; one
 * mutex guards both lists.
 */
#include "broadcast/engine/Encoder/PXPakcetQueue.h"

#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/Encoder/PXVideoPacket.h"

PXPakcetQueue::~PXPakcetQueue() {
  // A consumer still waiting wakes and finds nothing.
  mInSem.signal();
  _sem.signal();
}

std::shared_ptr<PXPacket> PXPakcetQueue::createPacket() {
  std::shared_ptr<PXPacket> p;
  {
    std::lock_guard lock(_mutex);
    if (!idlePacketQueue.empty()) {
      p = std::move(idlePacketQueue.back());
      idlePacketQueue.pop_back();
    }
  }
  if (!p) {
    if (isVideo) p = std::make_shared<PXVideoPacket>();
    else p = std::make_shared<PXAudioPacket>();
  }
  // Done outside the lock, as the packet is in neither list now and clearing its buffer would hold
  // up the other threads.
  p->resetWithSize(p->packetSize());
  return p;
}

void PXPakcetQueue::pushPacket(const std::shared_ptr<PXPacket>& packet) {
  if (!packet) return;
  {
    std::lock_guard lock(_mutex);
    // The duration must be set before the push and stay the same while queued, because removal
    // subtracts whatever the packet reports then.
    mBufferduration.fetch_add(std::uint64_t(std::int64_t(packet->packetDuration())));
    packetQueue.push_front(packet);
  }
  // Signalled after the packet is in and the lock released, so a woken consumer finds it without
  // waiting for this thread.
  mInSem.signal();
}

std::shared_ptr<PXPacket> PXPakcetQueue::popPacket() {
  std::lock_guard lock(_mutex);
  if (packetQueue.empty()) return nullptr;
  auto p = std::move(packetQueue.back());
  packetQueue.pop_back();
  mBufferduration.fetch_sub(std::uint64_t(std::int64_t(p->packetDuration())));
  return p;
}

void PXPakcetQueue::recyclePacket(const std::shared_ptr<PXPacket>& packet) {
  if (!packet) return;
  std::lock_guard lock(_mutex);
  if (idlePacketQueue.size() < kMaxIdlePackets) idlePacketQueue.push_front(packet);
}

std::uint64_t PXPakcetQueue::videoQueueAutoClean() {
  if (mBufferduration.load() >= kAutoCleanDuration) return videoQueueClean();
  return 0;
}

std::uint64_t PXPakcetQueue::videoQueueClean() {
  std::lock_guard lock(_mutex);
  if (packetQueue.empty()) return 0;
  std::shared_ptr<PXPacket> key;
  // The search starts at the newest packet, so it finds the latest key frame. With P1 K2 P3 K4 P5
  // queued, K4 and P5 stay.
  for (auto& p : packetQueue) {
    auto* v = dynamic_cast<PXVideoPacket*>(p.get());
    if (v && v->pkt().nNalType == 5) {
      key = p;
      break;
    }
  }
  // Without a key frame nothing is dropped, since the remaining frames would lack the pictures
  // they refer to.
  if (!key) return 0;
  while (!packetQueue.empty()) {
    auto& oldest = packetQueue.back();
    if (oldest == key) return static_cast<PXVideoPacket*>(key.get())->pkt().nTimeStamp;
    mBufferduration.fetch_sub(std::uint64_t(std::int64_t(oldest->packetDuration())));
    packetQueue.pop_back();
  }
  return 0;
}

std::shared_ptr<void> PXPakcetQueue::producing() {
  // The count outlives the queue if a token does (work dropped after the queue went).
  auto count = producing_;
  count->fetch_add(1);
  // The pointer is null but the deleter still runs when the last copy goes, so a token tests false
  // and yet counts.
  return std::shared_ptr<void>(nullptr, [count](void*) { count->fetch_sub(1); });
}

// The producers are read first: work that pushes before it drops its token is then seen either as
// a token or as a queued packet, unless that was already popped.
bool PXPakcetQueue::expecting() const { return producing_->load() > 0 || count() > 0; }

std::size_t PXPakcetQueue::count() const {
  std::lock_guard lock(_mutex);
  return packetQueue.size();
}

std::size_t PXPakcetQueue::idleCount() const {
  std::lock_guard lock(_mutex);
  return idlePacketQueue.size();
}
