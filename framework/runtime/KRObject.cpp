/*
 * Gives a class one shared instance, attached to the class object itself, and separately keeps a
 * process-wide registry of instances by class name. The two stores are not linked: sharedFor
 * enters nothing in the registry, and setSingleton attaches nothing to a class. Property snapshots
 * and the description come from the property walk in KRShareClass, which decides which classes
 * contribute.
 */
#include "framework/runtime/KRObject.h"

#include <mutex>

#include "framework/runtime/KRShareClass.h"

OS_REGISTER(KRObject) { c.property("singletonManager", &KRObject::singletonManager, "SingletonManager"); }

namespace {
const char kSharedKey = 0;

std::string concreteName(const os::Value& v) {
  switch (v.kind()) {
    case os::Value::Kind::Array: return "__NSArrayM";
    case os::Value::Kind::Dictionary: return "__NSDictionaryM";
    case os::Value::Kind::Data: return v.data().empty() ? "_NSZeroData" : "NSConcreteMutableData";
    default: return v.className();
  }
}
}  // namespace

os::ObjectRef KRObject::sharedFor(const os::ClassInfo& cls) {
  os::Value v = cls.associatedValue(&kSharedKey);
  if (v.isObject()) return v.object();
  v = cls.associatedValue(&kSharedKey);  // looked up once more before making one
  if (v.isObject()) return v.object();
  os::ObjectRef made = cls.create();
  if (made) cls.setAssociatedValue(&kSharedKey, os::Value(made));
  return made;
}

// A null end keeps the walk to the object's own class.
os::Value KRObject::properties() const { return propertiesWithEndClass(*this, nullptr); }

// With os::Object as the end, the walk climbs through the ancestors but stops at KRObject, which
// adds nothing. When no property is visible, only the class and address remain.
std::string KRObject::description() const {
  os::Value snapshot = propertiesWithEndClass(*this, &os::Object::staticClassInfo());
  return "<" + className() + ": " + addressString() + "> " + (snapshot.isNil() ? std::string() : snapshot.description());
}

OS_REGISTER(SingletonManager) {}

std::shared_ptr<SingletonManager> SingletonManager::shared() {
  static std::shared_ptr<SingletonManager> instance;
  static std::once_flag once;
  std::call_once(once, [] { instance = std::make_shared<SingletonManager>(); });
  return instance;
}

void SingletonManager::setSingleton(const os::Value& object) {
  if (object.isNil()) return;  // the registry takes objects only
  singletons_.set(concreteName(object), object);
}

// A failed creation registers nothing and returns null.
os::ObjectRef SingletonManager::newSingleton(const os::ClassInfo& cls) {
  os::ObjectRef obj = cls.create();
  if (obj) setSingleton(os::Value(obj));
  return obj;
}

// An exact match wins; only then is a front name translated. For example, "NSMutableArray" finds
// an array that setSingleton filed under "__NSArrayM".
os::Value SingletonManager::getSingleton(const std::string& className) const {
  os::Value found = singletons_.get(className);
  if (!found.isNil()) return found;
  static const std::pair<const char*, const char*> clusters[] = {
      {"NSArray", "__NSArrayI"},           {"NSMutableArray", "__NSArrayM"},
      {"NSDictionary", "__NSDictionaryI"}, {"NSMutableDictionary", "__NSDictionaryM"},
      {"NSData", "_NSZeroData"},           {"NSMutableData", "NSConcreteMutableData"}};
  for (const auto& [front, concrete] : clusters)
    if (className == front) return singletons_.get(std::string(concrete));
  return {};
}

void SingletonManager::removeSingleton(const std::string& className) { singletons_.remove(className); }
