#pragma once
// WeakDictionary — values held weakly under ordinary keys. A value that goes away
// leaves a dead entry: still counted and listed by allKeys, read as nil, until
// removeInvalidValues. Keys keep insertion order (the enumeration order).
// One thread at a time, the owner's.

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/collections/KREnumeration.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

class WeakDictionary : public os::Object {
  OS_CLASS(WeakDictionary, os::Object)
 public:
  static std::shared_ptr<WeakDictionary> dictionaryWithCapacity(std::size_t capacity);
  WeakDictionary() : WeakDictionary(8) {}
  explicit WeakDictionary(std::size_t capacity);

  // A nil object gives an entry that is dead from the start.
  void setObject_forKey(const os::ObjectRef& object, const os::Value& key);
  void setObject_forKeyedSubscript(const os::ObjectRef& object, const os::Value& key) { setObject_forKey(object, key); }
  os::ObjectRef objectForKey(const os::Value& key) const;
  os::ObjectRef objectForKeyedSubscript(const os::Value& key) const { return objectForKey(key); }
  void removeObjectForKey(const os::Value& key);
  void removeAllObjects();
  void removeInvalidValues();

  std::size_t count() const { return entries_.size(); }  // dead entries included
  os::Array allKeys() const;                             // dead entries included
  os::Array allValues() const;                           // live objects only
  os::Dictionary dictionary() const;                     // live entries only
  // Calls `block(key, object, param)` for each live entry in key order; stops at the
  // first call answering false.
  void enumElementsWithUserParam_block(
      const os::Value& param, const std::function<bool(const os::Value&, const os::ObjectRef&, const os::Value&)>& block) const;

  std::string description() const override;

  std::string comment;

 private:
  struct Entry {
    os::Value key;
    std::weak_ptr<os::Object> value;
  };
  std::list<Entry> entries_;
  std::unordered_map<os::Value, std::list<Entry>::iterator, os::ValueHash, os::ValueEq> index_;
};
static_assert(KRDictionaryEnumeration<WeakDictionary>);
