/*
 * Implements the object runtime: class descriptions that chain to their superclass, a process-wide
 * registry of them by name, tables of attached values, and the dynamic access built on top.
 * Key-value reads, writes and selector sends start from the object's current class, climb the
 * superclass chain to a matching entry, then call the function stored there. The registry and each
 * association table have their own mutex. The property, ivar and method lists have none, so a
 * class must be fully built before other threads look things up in it.
 */
#include "os/core/Object.h"

#include <cstdio>

namespace os {

std::string addressText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// ---------------------------------------------------------------------------
// ClassInfo

namespace {
// The transparent comparator std::less<> lets named() search with a string_view without building a
// std::string.
struct Registry {
  std::mutex mutex;
  std::map<std::string, const ClassInfo*, std::less<>> classes;
};
// A function-local static is built on first use, so classes registered by static initializers in
// other source files find it ready whatever the initialization order.
Registry& registry() {
  static Registry* r = new Registry;  // lives as long as the process, like the classes
  return *r;
}
}  // namespace

ClassInfo::ClassInfo(std::string name, const ClassInfo* superclass) : name_(std::move(name)), super_(superclass) {}

// Compares descriptor addresses, not names; a class counts as a subclass of itself.
bool ClassInfo::isSubclassOf(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->super_)
    if (c == &other) return true;
  return false;
}

// The nearest class wins, so a redeclared property hides the inherited one. The result points into
// a vector: adding properties to that class later can invalidate it.
const PropertyInfo* ClassInfo::findProperty(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->super_)
    for (const auto& p : c->properties_)
      if (p.name == name) return &p;
  return nullptr;
}

const IvarInfo* ClassInfo::findIvar(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->super_)
    for (const auto& i : c->ivars_)
      if (i.name == name) return &i;
  return nullptr;
}

const MethodInfo* ClassInfo::findMethod(std::string_view selector) const {
  for (const ClassInfo* c = this; c; c = c->super_) {
    auto it = c->methods_.find(selector);
    if (it != c->methods_.end()) return &it->second;
  }
  return nullptr;
}

ObjectRef ClassInfo::create() const { return factory_ ? factory_() : nullptr; }

Value AssociationTable::get(const void* key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? Value() : it->second;
}

void AssociationTable::set(const void* key, Value value) {
  Value old;  // declared before the lock: released after it
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) old = std::move(it->second);
  // Storing nil removes the entry, so the table never holds a nil value and get() answers nil only
  // for absent keys.
  if (value.isNil()) {
    if (it != values_.end()) values_.erase(it);
  } else {
    values_[key] = std::move(value);
  }
}

void AssociationTable::clear() {
  // Locals are destroyed in reverse order: the lock goes first, then the swapped-out values.
  std::unordered_map<const void*, Value> old;
  std::lock_guard lock(mutex_);
  old.swap(values_);
}

Value ClassInfo::associatedValue(const void* key) const { return assoc_.get(key); }
void ClassInfo::setAssociatedValue(const void* key, Value value) const { assoc_.set(key, std::move(value)); }

const ClassInfo* ClassInfo::named(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

void ClassInfo::registerClass(const ClassInfo* info) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Registering a name again replaces the earlier entry.
  r.classes[info->name()] = info;
}

// ---------------------------------------------------------------------------
// Object

const ClassInfo& Object::staticClassInfo() {
  static const ClassInfo* info = [] {
    auto* c = new ClassInfo("NSObject", nullptr);
    c->setFactory([] { return std::make_shared<Object>(); });
    ClassInfo::registerClass(c);
    return c;
  }();
  return *info;
}

// Attached values are released here, after every subclass destructor has run.
Object::~Object() { assoc_.clear(); }

Value Object::valueForKey(const std::string& key) const {
  const PropertyInfo* p = classInfo().findProperty(key);
  if (p && p->get) return p->get(*this);
  return valueForUndefinedKey(key);
}

void Object::setValue_forKey(const Value& value, const std::string& key) {
  const PropertyInfo* p = classInfo().findProperty(key);
  // Computed properties have a getter but no setter, so writing one ends up here too, like an
  // unknown key.
  if (!p || !p->set) {
    setValue_forUndefinedKey(value, key);
    return;
  }
  // Nil takes its own route, so a setter called from here never receives it.
  if (value.isNil()) {
    setNilValueForKey(key);
    return;
  }
  p->set(*this, value);
}

void Object::setNilValueForKey(const std::string& key) {
  const PropertyInfo* p = classInfo().findProperty(key);
  if (p && p->setNil) p->setNil(*this);
}

Value Object::valueForKeyPath(const std::string& path) const {
  // For "showPet.result" dot is 7: the first key is "showPet", the loop then reads "result" and
  // stops. Without a dot, substr takes the whole path.
  std::size_t dot = path.find('.');
  Value v = valueForKey(path.substr(0, dot));
  while (dot != std::string::npos) {
    std::size_t next = path.find('.', dot + 1);
    std::string key = path.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    // A nil or plain value midway ends the walk with nil.
    if (v.isObject()) v = v.object()->valueForKey(key);
    else if (v.isDictionary()) v = v.dict().get(key);
    else return {};
    dot = next;
  }
  return v;
}

bool Object::respondsToSelector(std::string_view selector) const { return classInfo().findMethod(selector) != nullptr; }

Value Object::performSelector(std::string_view selector, const Args& args, ErrorRef* error) {
  const MethodInfo* m = classInfo().findMethod(selector);
  if (!m) {
    if (error) *error = makeError("unrecognized selector " + std::string(selector) + " sent to " + className(), -1);
    return {};
  }
  // Checked before the call, so a method body can index args up to its arity. On success *error is
  // left untouched.
  if (args.size() != m->arity) {
    if (error)
      *error = makeError(std::string(selector) + " takes " + std::to_string(m->arity) + " arguments, " +
                             std::to_string(args.size()) + " given",
                         -2);
    return {};
  }
  return m->call(*this, args);
}

Value Object::associatedValue(const void* key) const { return assoc_.get(key); }
void Object::setAssociatedValue(const void* key, Value value) { assoc_.set(key, std::move(value)); }
void Object::removeAllAssociatedValues() { assoc_.clear(); }

std::string Object::description() const { return "<" + className() + ": " + addressText(this) + ">"; }

std::string Object::addressString() const { return addressText(this); }

}  // namespace os
