#pragma once
// os::NotificationCenter — named notifications delivered to observers.
//
// Delivery is synchronous, on the posting thread, in registration order. Observers
// are held weakly: an observer that has gone away is skipped (and forgotten), so a
// screen that dies without removing its observations receives nothing. An observer
// removed while a notification is being delivered receives nothing more, even from
// that same post. The system's posts put their payload dictionary in the
// notification's object.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"
#include "os/runloop/Queue.h"

namespace os {

class Notification : public Object {
  OS_CLASS(Notification, Object)
 public:
  Notification(std::string name, Value object = {}, Dictionary userInfo = {})
      : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}
  const std::string& name() const { return name_; }
  const Value& object() const { return object_; }
  const Dictionary& userInfo() const { return userInfo_; }

 private:
  std::string name_;
  Value object_;
  Dictionary userInfo_;
};
using NotificationRef = std::shared_ptr<Notification>;

// What the block form returns: the centre keeps it (and the block) until it is
// passed to removeObserver.
class NotificationObserver : public Object {
 public:
  NotificationObserver() = default;
};
using ObserverToken = std::shared_ptr<NotificationObserver>;

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // An empty name observes every notification; a non-nil object observes only
  // notifications whose object is that same object (identity).

  // Target/selector form: sends `selector` to the observer with the notification as
  // its argument (no argument when the operation takes none). The observer is
  // held weakly.
  void addObserver_selector_name_object(const ObjectRef& observer, const std::string& selector,
                                        const std::string& name, const Value& object = {});
  // The same with a C++ handler; delivered only while `observer` lives, and
  // removed with it by removeObserver(observer).
  void addObserver(const ObjectRef& observer, const std::string& name, Handler handler, const Value& object = {});
  // Block form. With a queue the handler is handed to that queue (at once when the
  // poster already runs on it); without one it runs on the posting thread.
  ObserverToken addObserverForName(const std::string& name, const Value& object, QueueRef queue, Handler handler);
  ObserverToken addObserverForName(const std::string& name, Handler handler) {
    return addObserverForName(name, Value(), nullptr, std::move(handler));
  }

  // Every observation of the observer (or of a block token).
  void removeObserver(const Object* observer);
  void removeObserver(const ObjectRef& observer) { removeObserver(observer.get()); }
  // Only the observations under `name` (empty: any name) and for `object` (nil: any).
  void removeObserver_name_object(const Object* observer, const std::string& name, const Value& object = {});

  void postNotification(const NotificationRef& note);
  void postNotificationName_object_userInfo(const std::string& name, const Value& object = {},
                                            const Dictionary& userInfo = {});
  void postNotificationName(const std::string& name, const Value& object = {}) {
    postNotificationName_object_userInfo(name, object);
  }

  // Live observations (for tests and diagnostics).
  std::size_t observationCount() const;

 private:
  struct Entry;
  void add(std::shared_ptr<Entry> e);
  mutable std::mutex m_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace os
