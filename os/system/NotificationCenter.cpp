/*
 * Keeps a mutex-guarded list of observations and delivers posted notifications to them. Each
 * registration form fills in an Entry and hands it to add(). A post copies the matching entries
 * under the lock, releases it, then calls them one by one, so a callback may add, remove or post
 * without deadlocking. The active flag lets a removal reach entries that a post has already copied
 * or that are waiting on a queue.
 */
#include "os/system/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace os {

OS_REGISTER(Notification) {
  c.computed("name", "T@\"NSString\",R,C,N", [](const Notification& n) { return Value(n.name()); });
  c.computed("object", "T@,R,N", [](const Notification& n) { return n.object(); });
  c.computed("userInfo", "T@\"NSDictionary\",R,C,N", [](const Notification& n) { return Value(n.userInfo()); });
}

// One observation, shared by the list, by posts in progress and by blocks waiting on a queue, so
// it can outlive its removal from the list. Either selector or handler is set, not both.
struct NotificationCenter::Entry {
  std::weak_ptr<Object> observer;    // the observer, or the block token
  ObjectRef token;                   // block form: the centre's strong hold on the token
  std::string name;                  // empty: every name
  Value object;                      // nil: every object
  std::string selector;              // target/selector form
  Handler handler;                   // handler and block forms
  QueueRef queue;                    // block form with a queue
  // Cleared under the centre's lock but read without it during delivery, hence atomic.
  std::atomic<bool> active{true};

  // Both filters must pass: an entry for "A" with a nil object takes every "A", whatever object
  // was posted with it.
  bool matches(const Notification& n) const {
    if (!name.empty() && name != n.name()) return false;
    if (!object.isNil() && !object.isSame(n.object())) return false;
    return true;
  }
};

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: objects may remove observations while the process exits.
  static NotificationCenter* c = new NotificationCenter;
  return *c;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

// Survivors keep their order and new entries go last, which gives delivery in registration order.
// Registering the same observer twice makes two entries, and it is called twice.
void NotificationCenter::add(std::shared_ptr<Entry> e) {
  std::lock_guard lk(m_);
  // Forget observations whose observer has gone while we are here.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const std::shared_ptr<Entry>& x) { return x->observer.expired(); }),
                 entries_.end());
  entries_.push_back(std::move(e));
}

void NotificationCenter::addObserver_selector_name_object(const ObjectRef& observer, const std::string& selector,
                                                          const std::string& name, const Value& object) {
  if (!observer || selector.empty()) return;
  auto e = std::make_shared<Entry>();
  e->observer = observer;
  e->selector = selector;
  e->name = name;
  e->object = object;
  add(std::move(e));
}

void NotificationCenter::addObserver(const ObjectRef& observer, const std::string& name, Handler handler,
                                     const Value& object) {
  if (!observer || !handler) return;
  auto e = std::make_shared<Entry>();
  e->observer = observer;
  e->handler = std::move(handler);
  e->name = name;
  e->object = object;
  add(std::move(e));
}

ObserverToken NotificationCenter::addObserverForName(const std::string& name, const Value& object, QueueRef queue,
                                                     Handler handler) {
  auto token = std::make_shared<NotificationObserver>();
  // Without a handler the caller still gets a non-null token, but nothing is registered for it.
  if (!handler) return token;
  auto e = std::make_shared<Entry>();
  e->observer = token;
  // The observer link is weak; without this strong one the entry would expire as soon as the
  // caller dropped the token.
  e->token = token;
  e->handler = std::move(handler);
  e->queue = std::move(queue);
  e->name = name;
  e->object = object;
  add(std::move(e));
  return token;
}

void NotificationCenter::removeObserver(const Object* observer) {
  removeObserver_name_object(observer, "", Value());
}

void NotificationCenter::removeObserver_name_object(const Object* observer, const std::string& name,
                                                    const Value& object) {
  if (!observer) return;
  // Declared before the lock and so destroyed after it: handlers and tokens released here may call
  // back into the centre.
  std::vector<std::shared_ptr<Entry>> removed;  // released outside the lock
  std::lock_guard lk(m_);
  // Moves the hits to the end without reordering the rest: removing a from [a1, b1, a2] gives [b1
  // | a1, a2]. An expired observer locks to null, which cannot equal the non-null argument.
  auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const std::shared_ptr<Entry>& e) {
    auto o = e->observer.lock();
    bool hit = o.get() == observer && (name.empty() || e->name == name) &&
               (object.isNil() || e->object.isSame(object));
    return !hit;
  });
  for (auto it = keep; it != entries_.end(); ++it) {
    (*it)->active = false;
    removed.push_back(*it);
  }
  entries_.erase(keep, entries_.end());
}

void NotificationCenter::postNotification(const NotificationRef& note) {
  if (!note) return;
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lk(m_);
    for (auto& e : entries_)
      if (e->matches(*note)) targets.push_back(e);
  }
  for (auto& e : targets) {
    if (!e->active) continue;  // removed by an earlier observer of this post
    // Held strongly during the call, so the observer cannot be destroyed while its method or
    // handler runs.
    ObjectRef observer = e->observer.lock();
    if (!observer) continue;
    if (!e->selector.empty()) {
      // A selector the observer's class does not have is skipped silently.
      const MethodInfo* m = observer->classInfo().findMethod(e->selector);
      if (!m) continue;
      if (m->arity == 0) observer->performSelector(e->selector);
      else observer->performSelector(e->selector, {Value(ObjectRef(note))});
    } else if (e->queue && !e->queue->isCurrent()) {
      // The block may run much later, so it keeps the entry and the notification alive itself and
      // checks again for a removal or a dead observer.
      e->queue->async([e, note] {
        if (e->active && !e->observer.expired()) e->handler(*note);
      });
    } else {
      e->handler(*note);
    }
  }
}

void NotificationCenter::postNotificationName_object_userInfo(const std::string& name, const Value& object,
                                                              const Dictionary& userInfo) {
  postNotification(std::make_shared<Notification>(name, object, userInfo));
}

// Expired entries stay in the list until the next add(), so they are left out of the count here.
std::size_t NotificationCenter::observationCount() const {
  std::lock_guard lk(m_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [](const std::shared_ptr<Entry>& e) { return !e->observer.expired(); });
}

}  // namespace os
