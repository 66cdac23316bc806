/*
 * Keeps per-object slots as associated values and runs background work with a completion. Event
 * blocks and receivers live in two separate dictionaries, so the same identifier can be used in
 * both without a clash. The default-event and single-object calls are the named calls with a fixed
 * identifier. Event blocks are only stored and handed back here, whereas sendObject actually calls
 * its receiver.
 */
#include "framework/runtime/QWObject.h"

#include "os/runloop/Queue.h"

namespace {
const char kObjectKey = 0;
const char kEventsKey = 0;
const char kReceiversKey = 0;
const char kRowHeightKey = 0;

// Only the registering functions use this, because it attaches a dictionary when none exists; the
// lookups read the associated value directly and leave the object unchanged. Callers write into
// the result without attaching it again, so it must refer to the attached dictionary.
os::Dictionary slot(os::Object& obj, const void* key) {
  os::Value v = obj.associatedValue(key);
  if (v.isDictionary()) return v.dict();
  os::Dictionary d;
  obj.setAssociatedValue(key, d);
  return d;
}
}  // namespace

void perform_withCompletionHandler(std::function<void()> work, std::function<void()> completion) {
  if (!work || !completion) return;  // both are required
  // The lambda is mutable so that the completion can be moved on to the main queue instead of
  // copied.
  os::dispatchAsync(os::globalQueue(), [work = std::move(work), completion = std::move(completion)]() mutable {
    work();
    os::dispatchAsync(os::mainQueue(), std::move(completion));
  });
}

void setQWObject(os::Object& obj, const os::Value& value) { obj.setAssociatedValue(&kObjectKey, value); }
os::Value getQWObject(const os::Object& obj) { return obj.associatedValue(&kObjectKey); }

// A value that is not a block is ignored, so passing nil leaves an earlier handler in place.
void handlerEventWithBlock_withIdentifier(os::Object& obj, const os::Value& block, const std::string& identifier) {
  if (!block.isBlock() || identifier.empty()) return;
  slot(obj, &kEventsKey).set(identifier, block);
}

os::Value blockForEventWithIdentifier(const os::Object& obj, const std::string& identifier) {
  os::Value d = obj.associatedValue(&kEventsKey);
  return d.isDictionary() ? d.dict().get(identifier) : os::Value();
}

void handlerDefaultEventWithBlock(os::Object& obj, const os::Value& block) {
  handlerEventWithBlock_withIdentifier(obj, block, kQWDefaultEventHandler);
}
os::Value blockForDefaultEvent(const os::Object& obj) { return blockForEventWithIdentifier(obj, kQWDefaultEventHandler); }

void receiveObject_withIdentifier(os::Object& obj, std::function<void(const os::Value&)> receiver, const std::string& identifier) {
  if (!receiver || identifier.empty()) return;
  slot(obj, &kReceiversKey).set(identifier, os::Value::block([receiver = std::move(receiver)](const os::Args& a) {
    receiver(a.empty() ? os::Value() : a[0]);
    return os::Value();
  }));
}

// Delivery is immediate, on the calling thread. Without a receiver for the identifier the value is
// dropped, not kept for one registered later.
void sendObject_withIdentifier(os::Object& obj, const os::Value& value, const std::string& identifier) {
  os::Value d = obj.associatedValue(&kReceiversKey);
  if (!d.isDictionary()) return;
  os::Value r = d.dict().get(identifier);
  if (r.isBlock()) r.call({value});
}

void receiveObject(os::Object& obj, std::function<void(const os::Value&)> receiver) {
  receiveObject_withIdentifier(obj, std::move(receiver), kQWSingleObjectIdentifier);
}
void sendObject(os::Object& obj, const os::Value& value) { sendObject_withIdentifier(obj, value, kQWSingleObjectIdentifier); }

void setQWRowHeight(os::Object& obj, float height) { obj.setAssociatedValue(&kRowHeightKey, os::Value(height)); }
// The -1 keeps "never set" distinct from a stored height of 0.
float qwRowHeight(const os::Object& obj) {
  os::Value v = obj.associatedValue(&kRowHeightKey);
  return v.isNumber() ? static_cast<float>(v.toDouble()) : -1.0f;
}
