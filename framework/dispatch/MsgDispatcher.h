#pragma once
// MsgDispatcher — typed messages to weakly held receivers, delivered at once on the
// caller's thread or later on the global queue; and a dynamic send of a selector
// with up to 30 arguments.
//
// Registering never keeps a receiver alive, and a receiver that has gone away
// receives nothing. The receiver table is guarded by a lock, so screens may register
// on the main thread while a background delivery runs; receivers are called outside
// the lock (they may register or remove receivers while being called).

#include <memory>
#include <mutex>
#include <string>

#include "framework/collections/WeakSet.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

class MsgDispatcher;

// The receivers' operation. A receiver is an os::Object that also derives from this.
class MsgDispatcherDelegate {
 public:
  virtual ~MsgDispatcherDelegate() = default;
  // `dispatcher` is valid for the call only; during the dealloc notice it is being
  // destroyed and must not be kept.
  virtual void didReceivedMessage_msgDispatcher_userParam(const os::Value& msgType, MsgDispatcher* dispatcher,
                                                          const os::Value& userParam) = 0;
};

// The one message the dispatcher sends by itself, when it is destroyed.
inline constexpr const char* MsgTypeMsgDispatcherDealloc = "MsgTypeMsgDispatcherDealloc";

class MsgDispatcher : public os::Object {
  OS_CLASS(MsgDispatcher, os::Object)
 public:
  MsgDispatcher();
  ~MsgDispatcher() override;

  // Always true. Adding a present receiver changes nothing.
  bool addReceiver_type(const os::ObjectRef& receiver, const os::Value& type);
  void removeReceiver_type(const os::ObjectRef& receiver, const os::Value& type);
  void removeReceiver(const os::ObjectRef& receiver);
  void removeInvalidReceiver();

  void dispatchMessage_userParam(const os::Value& type, const os::Value& userParam);
  // Queued on the global queue; the queued work keeps the dispatcher, the type and
  // the parameter until it runs.
  void dispatchMessageAsync_userParam(const os::Value& type, const os::Value& userParam);
  // Each receiver is told the type it is registered under.
  void dispatchMessageToAllReceiversWithUserParam(const os::Value& userParam);
  // Every receiver of every type is told `msg` (twice when registered under two types).
  void dispatchMessageToAllReceivers_Param(const os::Value& msg, const os::Value& userParam);

  // Sends `selector` to `target` with the array's elements as arguments (and one
  // more, nil, when `withNil`). More than 30 elements: nothing is sent, nil results.
  static os::Value sendMessageWithNil_target_selector_params(bool withNil, const os::ObjectRef& target,
                                                             const std::string& selector, const os::Array& params);
  static void sendMessageAsyncWithNil_target_selector_params(bool withNil, const os::ObjectRef& target,
                                                             const std::string& selector, const os::Array& params);

  // The types present, in registration order (their sets stay once made).
  os::Array types() const;
  // Entries (dead included) registered under a type; 0 when none.
  std::size_t receiverCount(const os::Value& type) const;

 private:
  std::shared_ptr<WeakSet> setFor(const os::Value& type) const;  // under m_
  void deliver(const WeakSet::Snapshot& members, const os::Value& msg, const os::Value& userParam);

  mutable std::mutex m_;
  os::Dictionary receivers_;  // type -> WeakSet
};
