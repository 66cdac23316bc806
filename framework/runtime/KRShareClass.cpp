/*
 * Extends objects through their associated values and reads their declared properties. One
 * attachment is a dictionary of caller-keyed values; another is a list whose destruction triggers
 * the deallocation callbacks, so no explicit call at the end of an object's life is needed. Weak
 * entries share the same dictionary, wrapped in a block that holds only a weak pointer. The
 * property walk first collects names and attribute strings, and the snapshot then uses those
 * strings to choose how each value is read.
 */
#include "framework/runtime/KRShareClass.h"

#include <set>

#include "framework/runtime/KRObject.h"
#include "framework/runtime/KRRoot.h"

namespace {

// The keys are told apart by address, not by content, so each purpose needs a variable of its own.
const char kValueTableKey = 0;
const char kDeallocListKey = 0;

// The deallocation list is an attached value of the object, so it is released with
// the object's other attachments; releasing it releases the holders, and each
// holder runs its callback as it is destroyed.
class KRDeallocList : public os::Object {
 public:
  std::vector<KRRef<KRBlock>> holders;
};

std::shared_ptr<KRDeallocList> deallocList(const os::Object& obj) {
  return std::dynamic_pointer_cast<KRDeallocList>(obj.associatedValue(&kDeallocListKey).object());
}

}  // namespace

bool KR__forwarding_check(const os::ClassInfo& cls) {
  static const std::set<std::string, std::less<>> declaring = {
      "KRRoot",      "KRObject",   "KRModel",        "SingletonManager", "MsgDispatcher",
      "CoreTools",   "DebugHelper", "CoreStorage",   "CoreNetwork",      "KRNetwork",
      "KRCacheManager", "BufferManager", "WeakArray", "WeakDictionary",  "SysPrefences"};
  return declaring.count(cls.name()) != 0;
}

std::string classAddressString(const os::ClassInfo& cls) { return os::addressText(&cls); }
std::string objectAddressString(const os::Object& obj) { return os::addressText(&obj); }
const void* classAddress(const os::ClassInfo& cls) { return &cls; }
const void* objectAddress(const os::Object& obj) { return &obj; }

void changeClassTo(os::Object& obj, const os::ClassInfo& cls) { obj.changeClassTo(cls); }

void setAssociatedObject_key(os::Object& obj, const os::Value& value, const os::Value& key) {
  os::Value table = obj.associatedValue(&kValueTableKey);
  if (!table.isDictionary()) {
    // Removing from a table that does not exist must not create an empty one.
    if (value.isNil()) return;
    table = os::Dictionary();
    obj.setAssociatedValue(&kValueTableKey, table);
  }
  table.dict().set(key, value);
}

os::Value getAssociatedObjectWithKey(const os::Object& obj, const os::Value& key) {
  os::Value table = obj.associatedValue(&kValueTableKey);
  return table.isDictionary() ? table.dict().get(key) : os::Value();
}

void removeAssociatedObjectWithKey(os::Object& obj, const os::Value& key) {
  os::Value table = obj.associatedValue(&kValueTableKey);
  if (table.isDictionary()) table.dict().remove(key);
}

// A null object turns into a nil value and so removes the entry. An entry whose object has died
// stays in the table and reads as null.
void setWeakAssociatedObject_key(os::Object& obj, const os::ObjectRef& value, const os::Value& key) {
  setAssociatedObject_key(obj, value ? KRWeakBox(value) : os::Value(), key);
}

os::ObjectRef getWeakAssociatedObjectWithKey(const os::Object& obj, const os::Value& key) {
  return KRWeakBoxObject(getAssociatedObjectWithKey(obj, key));
}

void removeAssociatedObjects(os::Object& obj) {
  obj.setAssociatedValue(&kValueTableKey, {});
  obj.removeAllAssociatedValues();
}

void addDeallocBlock(os::Object& obj, const os::BlockRef& block) {
  auto list = deallocList(obj);
  if (!list) {
    list = std::make_shared<KRDeallocList>();
    obj.setAssociatedValue(&kDeallocListKey, os::Value(list));
  }
  list->holders.push_back(KRBlock::blockWithDeallocBlock(block));
}

// Keep the returned block if the callback may have to be withdrawn: removeDeallocBlock matches by
// identity, so wrapping the same function again would not be found.
os::BlockRef addDeallocBlock(os::Object& obj, std::function<void()> fn) {
  auto block = std::make_shared<os::Block>(os::Block{[fn = std::move(fn)](const os::Args&) {
    fn();
    return os::Value();
  }});
  addDeallocBlock(obj, block);
  return block;
}

void removeDeallocBlock(os::Object& obj, const os::BlockRef& block) {
  auto list = deallocList(obj);
  if (!list) return;
  for (auto it = list->holders.begin(); it != list->holders.end(); ++it) {
    if ((*it)->deallocBlock == block) {
      // Removing a registration must not run it: the holder is emptied first.
      (*it)->deallocBlock.reset();
      list->holders.erase(it);
      // The erase has invalidated the iterator, so the loop must end here; a callback registered
      // twice keeps its second registration.
      return;
    }
  }
}

os::Value deallocBlocks(const os::Object& obj) {
  auto list = deallocList(obj);
  if (!list) return {};
  os::Array out;
  out.items().reserve(list->holders.size());
  for (const auto& h : list->holders) out.push_back(os::Value(h->deallocBlock));
  return out;
}

os::Value KRWeakBox(const os::ObjectRef& obj) {
  std::weak_ptr<os::Object> weak = obj;
  return os::Value::block([weak](const os::Args&) { return os::Value(weak.lock()); });
}

// A value that is not a block yields null, so an object stored strongly cannot be read back
// through the weak getter.
os::ObjectRef KRWeakBoxObject(const os::Value& box) {
  if (!box.isBlock()) return nullptr;
  return box.call().object();
}

os::Value visiablePropertiesListWithEndClass(const os::ClassInfo& cls, const os::ClassInfo* end) {
  return visiablePropertiesListWithEndClass_mustNil(cls, end, nullptr);
}

// The walk goes from the class upwards and includes `end` itself: with C derived from B, B from A,
// and `end` = B, it collects C and B but not A. One accumulator is passed up through the
// recursion, and the nested return values are ignored. Ancestors are visited later, so their
// attribute string replaces a subclass's entry of the same name.
os::Value visiablePropertiesListWithEndClass_mustNil(const os::ClassInfo& cls, const os::ClassInfo* end,
                                                      os::Dictionary* acc) {
  const os::ClassInfo& root = os::Object::staticClassInfo();
  const os::ClassInfo& krObject = KRObject::staticClassInfo();
  if (&cls == &root || &cls == &krObject) return {};
  // A listed framework class contributes nothing and ends the climb. Both tests are needed:
  // SingletonManager is on the list but derives directly from os::Object, so its properties are
  // still walked.
  if (cls.isSubclassOf(krObject) && KR__forwarding_check(cls)) return {};
  os::Dictionary own;
  if (!acc) acc = &own;
  for (const auto& p : cls.properties()) {
    if (p.name.empty() || p.name[0] == '_') continue;
    if (p.attributes.find(",V_") == std::string::npos) continue;
    acc->set(p.name, p.attributes);
  }
  if (end && &cls != end && cls.superclass()) visiablePropertiesListWithEndClass_mustNil(*cls.superclass(), end, acc);
  if (acc->empty()) return {};
  return *acc;
}

os::Value propertiesWithEndClass(const os::Object& obj, const os::ClassInfo* end) {
  os::Value list = visiablePropertiesListWithEndClass(obj.classInfo(), end);
  if (!list.isDictionary() || list.dict().empty()) return {};
  os::Dictionary snapshot;
  for (const auto& [nameValue, attrsValue] : list.dict()) {
    const std::string& name = nameValue.str();
    const std::string& attrs = attrsValue.str();
    os::Value v;
    // Pointer properties are read straight from the instance variable and boxed as an address,
    // without going through valueForKey.
    if (attrs.rfind("T^", 0) == 0) {
      const os::IvarInfo* ivar = obj.classInfo().findIvar("_" + name);
      if (ivar) {
        v = ivar->read(obj);
      } else {
        // The walk checks only for ",V_", not the full variable name. A pointer property `foo`
        // backed by `_bar` therefore gets here, and an address with all bits set stands for its
        // value.
        os::Boxed b;
        b.kind = os::Boxed::Kind::Pointer;
        b.pointer = reinterpret_cast<const void*>(~std::uintptr_t{0});
        v = os::Value(b);
      }
    } else {
      v = obj.valueForKey(name);
      // Every listed property keeps an entry even when its value is nil: "T@" attributes get the
      // null sentinel, while a scalar such as "Ti" gets 0.
      if (v.isNil()) v = attrs.rfind("T@", 0) == 0 ? KRNull() : os::Value(0);
    }
    snapshot.set(name, v);
  }
  return snapshot.empty() ? os::Value() : os::Value(snapshot);
}
