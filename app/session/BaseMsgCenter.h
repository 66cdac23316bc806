#pragma once
// BaseMsgCenter — the session's message centre: a message dispatcher whose messages
// are always delivered from the global queue, and which can fan a message type out
// to child types.

#include "framework/dispatch/MsgDispatcher.h"

class BaseMsgCenter : public MsgDispatcher {
  OS_CLASS(BaseMsgCenter, MsgDispatcher)
 public:
  BaseMsgCenter() = default;

  // Message type -> a collection (array) of child message types.
  os::Dictionary msgRecvTree;

  // Queues the delivery of the message to the receivers of `type` on the global
  // queue, then sends it the same way under each child type of `type`.
  void sendMessage_message(const os::Value& type, const os::Value& param);
};
