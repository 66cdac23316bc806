#pragma once
// KRModel — base of records filled from a dictionary and exported back to one by
// property name.
//
// Keys are matched to writable visible properties of the class and its ancestors up
// to KRModel without regard to letter case; unknown and read-only keys are ignored
// and values are assigned through key-value coding without conversion of our own
// (an object property takes the value as it is; a scalar takes its numeric reading).
//
// Declaring a model:
//
//   class PXAnchor : public KRModel {
//     OS_CLASS(PXAnchor, KRModel)
//    public:
//     os::Value name;         // NSString (any value may arrive: keep it a Value)
//     std::int64_t uid = 0;
//   };
//   OS_REGISTER(PXAnchor) {   // in the .cpp
//     c.property("name", &PXAnchor::name, "NSString");
//     c.property("uid", &PXAnchor::uid);
//   }
//
//   auto a = KRModel::modelWithDictionary<PXAnchor>(json.dict());

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"

class KRCoder;

class KRModel : public os::Object {
  OS_CLASS(KRModel, os::Object)
 public:
  // A new instance of T filled from the dictionary (nil assigns nothing).
  template <class T> static std::shared_ptr<T> modelWithDictionary(const os::Value& dict) {
    auto m = std::make_shared<T>();
    m->updateWithDictionary(dict);
    return m;
  }
  // The same for a class known by its runtime description.
  static os::ObjectRef modelWithDictionary(const os::ClassInfo& cls, const os::Value& dict);

  // YES: the class's property map is built once and kept. Override to answer NO to
  // have it rebuilt on every update.
  virtual bool cachePropertyList() const { return true; }

  void updateWithDictionary(const os::Value& dict);
  // Snapshot of the properties declared by the object's own class only.
  os::Value dictionary() const;
  // With YES: the class and its ancestors up to KRModel; with NO: own class only.
  // Nil for an instance of KRModel itself.
  os::Value dictionaryWithRecursive(bool recursive) const;
  // The snapshot values of the named visible properties (others left out).
  os::Value dictionaryWithKeys(const std::vector<std::string>& keys) const;
  // Replaces every property value equal to `oldValue` by `newValue` (nil stands for
  // KRNull); only writable properties change.
  void replaceObjectValue_toValue_recursive(const os::Value& oldValue, const os::Value& newValue, bool recursive);
  // Fills every visible property, read-only ones included, from the callback. The
  // callback may set *skip to leave a property untouched; the walk goes on.
  using FillBlock = std::function<os::Value(const std::string& name, const std::string& attributes, bool* skip)>;
  void setAllValueWithBlock(const FillBlock& block);

  // Archiving: writes the own-class snapshot, KRNull entries left out.
  virtual void encodeWithCoder(KRCoder& coder) const;
  // Restores the own-class properties (read-only visible ones included).
  virtual void initWithCoder(const KRCoder& coder);

  // "<Class: 0x...>\n" and the recursive dictionary's description.
  std::string description() const override;

 private:
  os::Dictionary propertyMap() const;
};

// A keyed archive in our own format: a property list whose dictionaries carry the
// archived object's class under "$class". Models nest; KRNull is never written.
class KRCoder {
 public:
  void encodeObject_forKey(const os::Value& value, const std::string& key);
  os::Value decodeObjectForKey(const std::string& key) const;
  const os::Dictionary& values() const { return values_; }

 private:
  friend class KRKeyedArchiver;
  os::Dictionary values_;
};

class KRKeyedArchiver {
 public:
  // The archive as property-list bytes; empty when the object cannot be archived.
  static os::Bytes archivedDataWithRootObject(const std::shared_ptr<KRModel>& root);
  // The restored object, or null for bytes that are not an archive of a known class.
  static std::shared_ptr<KRModel> unarchiveObjectWithData(const os::Bytes& data);
  // The same to and from a file (written atomically).
  static bool archiveRootObject_toFile(const std::shared_ptr<KRModel>& root, const std::string& path);
  static std::shared_ptr<KRModel> unarchiveObjectWithFile(const std::string& path);

  static os::Value encodeValue(const os::Value& v);
  static os::Value decodeValue(const os::Value& v);
};
