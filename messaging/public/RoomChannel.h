#pragma once
// The room channel: how a live room meets the messaging client.
//
// Room envelopes (type 30) reach the room's one receiver as they were parsed: the
// room message's kind (its "type") and its members. The messaging client knows no
// room model; the room decodes its own message from the body, and when it sends it
// hands the client a body it encoded itself (PXXMPPManager::sendLiveMessage_...).
//
// Threads: every room envelope reaches the receiver on the channel's serial queue
// ("LiveMessageQuene"), once, in the order it was handed over. Another member's line
// is parsed on that queue (the messaging client posts the room's messages there
// straight from its own thread) and told at once; the sender's own echo and a
// notice's room line start on the main thread and are posted to the queue behind
// whatever is already there. So the receiver runs on that one queue only, and moves
// what touches its screen to the main thread itself, in one hop. Warnings (type 58)
// are told on the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "os/core/Json.h"
#include "os/core/Value.h"
#include "os/runloop/Queue.h"

class PXMessage;

// One room envelope, parsed once.
struct RoomEnvelope {
  // The room message's type, read from a number or a numeric text (0 when missing):
  // the kind the client's trust checks looked at, and the one the room acts on.
  std::int64_t kind = 0;
  // The room message's members as they came (shared: read, don't change): a line made
  // here (the sender's echo, a notice's room line).
  os::Dictionary body;
  // Or, for a line read off the wire, its members read flat, in the order they came
  // (`body` is empty then): no dictionary is made for a line the room reads once.
  std::vector<os::json::Member> members;

  // The members as one dictionary, whichever way they came (made anew for a line read
  // flat).
  os::Dictionary bodyDictionary() const;
};

// The room's end of the channel, held weakly by the channel.
class LiveMessageManagerDelegate {
 public:
  virtual ~LiveMessageManagerDelegate() = default;
  // On the channel's queue, in arrival order.
  virtual void receivedLiveEnvelope(const RoomEnvelope& envelope) = 0;
  // On the main thread: a warning of the service to the room.
  virtual void receivedWarningMessage(const std::shared_ptr<PXMessage>& message) {}
};

// Made and owned by the messaging client (PXXMPPManager::roomChannel()).
class RoomChannel : public std::enable_shared_from_this<RoomChannel> {
 public:
  explicit RoomChannel(std::shared_ptr<os::SerialQueue> queue) : queue_(std::move(queue)) {}

  // The queue the receiver is told on.
  const std::shared_ptr<os::SerialQueue>& queue() const { return queue_; }

  // The receiver, or none (main thread). An envelope already on its way is told to
  // the receiver set when it runs on the queue.
  void setReceiver(const std::shared_ptr<LiveMessageManagerDelegate>& receiver);
  std::shared_ptr<LiveMessageManagerDelegate> receiver() const;

  // Hands one envelope to the receiver: at once when called on the channel's queue,
  // otherwise posted to it, after every envelope handed over before. Nothing is told
  // when no receiver is set then, or when the channel has gone with its session.
  void deliver(RoomEnvelope envelope);

 private:
  std::shared_ptr<os::SerialQueue> queue_;
  void tell(const RoomEnvelope& envelope) const;

  // Set on the main thread, read on the queue.
  mutable std::mutex mutex_;
  std::weak_ptr<LiveMessageManagerDelegate> receiver_;
};
