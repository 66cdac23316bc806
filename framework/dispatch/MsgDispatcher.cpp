/*
 * Maps each message type to a weak set of receivers and delivers messages to them; separately, it
 * sends selectors to a single target. The table is read and changed under m_, while delivery works
 * on a snapshot taken under the lock and used after its release. The mutex is not recursive, so
 * calling receivers with it held would deadlock as soon as one registered or removed itself. The
 * asynchronous methods queue their synchronous counterparts.
 */
#include "framework/dispatch/MsgDispatcher.h"

#include <vector>

#include "os/runloop/Queue.h"

OS_REGISTER(MsgDispatcher) {}

namespace {
constexpr std::size_t kMaxSendArguments = 30;
constexpr const char* kReceiveSelector = "didReceivedMessage_msgDispatcher_userParam";
}  // namespace

MsgDispatcher::MsgDispatcher() = default;

MsgDispatcher::~MsgDispatcher() {
  // The receivers of the dealloc notice hear it before the table goes away.
  dispatchMessage_userParam(MsgTypeMsgDispatcherDealloc, os::Value());
}

// Does not lock: the caller must already hold m_, and locking again here would deadlock. The
// result is null for a type nobody has registered under.
std::shared_ptr<WeakSet> MsgDispatcher::setFor(const os::Value& type) const {
  return receivers_.get(type).as<WeakSet>();
}

bool MsgDispatcher::addReceiver_type(const os::ObjectRef& receiver, const os::Value& type) {
  std::lock_guard lk(m_);
  auto set = setFor(type);
  if (!set) {
    set = WeakSet::setWithCapacity(8);
    receivers_.set(type, set);
  }
  set->addObject(receiver);
  return true;
}

void MsgDispatcher::removeReceiver_type(const os::ObjectRef& receiver, const os::Value& type) {
  std::lock_guard lk(m_);
  if (auto set = setFor(type)) set->removeObject(receiver);
}

void MsgDispatcher::removeReceiver(const os::ObjectRef& receiver) {
  std::lock_guard lk(m_);
  for (auto& [type, set] : receivers_) set.as<WeakSet>()->removeObject(receiver);
}

void MsgDispatcher::removeInvalidReceiver() {
  std::lock_guard lk(m_);
  for (auto& [type, set] : receivers_) set.as<WeakSet>()->removeAllNilObject();
}

void MsgDispatcher::deliver(const WeakSet::Snapshot& members, const os::Value& msg, const os::Value& userParam) {
  // The copy is a strong reference, which keeps the receiver alive until its call returns even if
  // its last owner lets go meanwhile.
  for (os::ObjectRef member : members) {
    if (!member) continue;  // gone since the delivery started
    if (auto* d = dynamic_cast<MsgDispatcherDelegate*>(member.get())) {
      d->didReceivedMessage_msgDispatcher_userParam(msg, this, userParam);
    } else if (member->respondsToSelector(kReceiveSelector)) {
      // A receiver that adopts the operation dynamically (registered selector); the
      // dispatcher itself is not a value that can travel, so it is not passed.
      member->performSelector(kReceiveSelector, {msg, os::Value(), userParam});
    }
    // A member without the operation is skipped rather than brought down.
  }
}

void MsgDispatcher::dispatchMessage_userParam(const os::Value& type, const os::Value& userParam) {
  std::shared_ptr<WeakSet> set;
  WeakSet::Snapshot members({});
  {
    std::lock_guard lk(m_);
    set = setFor(type);
    if (!set) return;
    members = set->snapshot();
  }
  deliver(members, type, userParam);
}

void MsgDispatcher::dispatchMessageAsync_userParam(const os::Value& type, const os::Value& userParam) {
  // If the queued work ends up holding the last reference, the destructor and its dealloc notice
  // run on the queue's thread.
  auto self = this->self<MsgDispatcher>();
  os::dispatchAsync(os::globalQueue(), [self, type, userParam] { self->dispatchMessage_userParam(type, userParam); });
}

void MsgDispatcher::dispatchMessageToAllReceiversWithUserParam(const os::Value& userParam) {
  // types() returns a copy and releases the lock, which dispatchMessage_userParam then takes
  // afresh for each type.
  for (const auto& type : types()) dispatchMessage_userParam(type, userParam);
}

void MsgDispatcher::dispatchMessageToAllReceivers_Param(const os::Value& msg, const os::Value& userParam) {
  std::vector<WeakSet::Snapshot> all;
  {
    // All snapshots are taken under one lock, so the delivery covers the table as it stood at a
    // single moment.
    std::lock_guard lk(m_);
    for (auto& [type, set] : receivers_) all.push_back(set.as<WeakSet>()->snapshot());
  }
  for (auto& members : all) deliver(members, msg, userParam);
}

os::Array MsgDispatcher::types() const {
  std::lock_guard lk(m_);
  return os::Array(receivers_.keys());
}

std::size_t MsgDispatcher::receiverCount(const os::Value& type) const {
  std::lock_guard lk(m_);
  auto set = setFor(type);
  return set ? set->count() : 0;
}

os::Value MsgDispatcher::sendMessageWithNil_target_selector_params(bool withNil, const os::ObjectRef& target,
                                                                   const std::string& selector,
                                                                   const os::Array& params) {
  // The limit counts the array's elements only: 30 elements with withNil set still go out, as 31
  // arguments.
  if (!target || params.size() > kMaxSendArguments) return {};
  os::Args args(params.begin(), params.end());
  if (withNil) args.emplace_back();
  return target->performSelector(selector, args);
}

void MsgDispatcher::sendMessageAsyncWithNil_target_selector_params(bool withNil, const os::ObjectRef& target,
                                                                   const std::string& selector,
                                                                   const os::Array& params) {
  // Copied on the caller's thread, so later changes to params do not reach the queued send. The
  // target is held until then, and the selector's result is dropped.
  os::Array copy = params.copy();
  os::dispatchAsync(os::globalQueue(), [withNil, target, selector, copy] {
    sendMessageWithNil_target_selector_params(withNil, target, selector, copy);
  });
}
