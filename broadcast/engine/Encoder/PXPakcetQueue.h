#pragma once
// PXPakcetQueue — one queue of encoded packets between an encoder (the producer) and
// the RTMP session's sending thread (the consumer), with a list of idle packets so
// that the steady state allocates nothing.
//
// Packets are queued newest first; popPacket takes the oldest. The "in" semaphore
// counts pushes (the consumer blocks on it); the "out" permit lets one popped packet
// of this queue be in flight at a time. The queued play time is kept in
// bufferDuration, read without the lock by the bit-rate controller (an atomic).

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "broadcast/engine/Encoder/PXPacket.h"
#include "os/runloop/Queue.h"

class PXPakcetQueue : public os::Object {
 public:
  static constexpr std::size_t kMaxIdlePackets = 101;
  static constexpr std::uint64_t kAutoCleanDuration = 5001;  // ms

  explicit PXPakcetQueue(bool isVideo = false) : isVideo(isVideo) {}
  ~PXPakcetQueue() override;

  bool isVideo;

  // An idle packet (or a new one of the queue's kind), reset to its own size.
  std::shared_ptr<PXPacket> createPacket();
  void pushPacket(const std::shared_ptr<PXPacket>& packet);
  // The oldest packet, or null.
  std::shared_ptr<PXPacket> popPacket();
  void recyclePacket(const std::shared_ptr<PXPacket>& packet);

  void in_wait() { mInSem.wait(); }
  void in_singal() { mInSem.signal(); }
  void out_wait() { _sem.wait(); }
  void out_singal() { _sem.signal(); }

  // The producer marks work that ends in packets of this queue (an encode under way)
  // for as long as the returned token lives: the session's interleaver counts such a
  // stream late, not silent, while its packets are on their way.
  std::shared_ptr<void> producing();
  // Packets queued, or on their way from a producer at work.
  bool expecting() const;

  std::uint64_t bufferDuration() const { return mBufferduration.load(); }
  // When 5001 ms or more wait: videoQueueClean(); otherwise 0.
  std::uint64_t videoQueueAutoClean();
  // Drops every packet older than the newest key frame; returns that key frame's
  // time stamp, or 0 when nothing was cleaned (empty queue, no key frame).
  std::uint64_t videoQueueClean();

  // For tests and diagnostics.
  std::size_t count() const;
  std::size_t idleCount() const;

 private:
  mutable std::mutex _mutex;
  os::Semaphore _sem{1};
  os::Semaphore mInSem{0};
  std::atomic<std::uint64_t> mBufferduration{0};
  std::shared_ptr<std::atomic<int>> producing_ = std::make_shared<std::atomic<int>>(0);
  std::deque<std::shared_ptr<PXPacket>> packetQueue;      // newest at the front
  std::deque<std::shared_ptr<PXPacket>> idlePacketQueue;  // reused from the back
};
