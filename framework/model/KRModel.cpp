/*
 * Moves model data between objects, dictionaries and property list archives, driven by the
 * properties registered for each class. Incoming dictionaries are matched to properties through
 * propertyMap(), and outgoing ones come from propertiesWithEndClass. Archiving is mutually
 * recursive: encodeValue asks a model to encode itself into a KRCoder, which calls encodeValue for
 * each property, and decoding mirrors this. A model reached by two paths is written twice and
 * comes back as two objects.
 */
#include "framework/model/KRModel.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "framework/categories/KRArray.h"
#include "framework/runtime/KRObject.h"
#include "framework/runtime/KRShareClass.h"
#include "os/core/PropertyList.h"

OS_REGISTER(KRModel) {
  // The R attribute marks the property as read-only, which is what propertyMap() filters on.
  c.computed("dictionary", "T@\"NSMutableDictionary\",R,N", [](const KRModel& m) { return m.dictionary(); });
}

namespace {

// Only the address matters, as a unique key for the value attached to the class.
const char kPropertyMapKey = 0;

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char above 0x7F can have.
std::string lowerPropertyName(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

bool isKRModelItself(const os::Object& o) { return &o.classInfo() == &KRModel::staticClassInfo(); }

}  // namespace

// A class that is not a model is still created and returned, but the dictionary is not applied to
// it.
os::ObjectRef KRModel::modelWithDictionary(const os::ClassInfo& cls, const os::Value& dict) {
  auto obj = cls.create();
  if (auto m = std::dynamic_pointer_cast<KRModel>(obj)) m->updateWithDictionary(dict);
  return obj;
}

// Maps lower-cased names to real ones, for example "username" to "userName". The map is attached
// to the class, so all its instances share it while cachePropertyList() holds.
os::Dictionary KRModel::propertyMap() const {
  const os::ClassInfo& cls = classInfo();
  if (cachePropertyList()) {
    os::Value kept = cls.associatedValue(&kPropertyMapKey);
    if (kept.isDictionary()) return kept.dict();
  }
  os::Dictionary map;
  os::Value list = visiablePropertiesListWithEndClass(cls, &KRModel::staticClassInfo());
  if (!list.isDictionary()) return map;
  // Read-only properties are left out, so a dictionary update cannot write them. Of two names
  // differing only in case, the one listed later wins.
  for (const auto& [name, attrs] : list.dict())
    if (attrs.str().find(",R,") == std::string::npos) map.set(lowerPropertyName(name.str()), name);
  // An empty map is never kept, so such classes look again on every update.
  if (!map.empty() && cachePropertyList()) cls.setAssociatedValue(&kPropertyMapKey, os::Value(map));
  return map;
}

void KRModel::updateWithDictionary(const os::Value& dict) {
  if (!dict.isDictionary()) return;
  os::Dictionary map = propertyMap();
  if (map.empty()) return;
  for (const auto& [key, value] : dict.dict()) {
    // Keys are texts; any other key names no property and is ignored.
    if (!key.isString()) continue;
    // Lower-casing both sides lets "UserName" and "USERNAME" reach the same property.
    os::Value prop = map.get(lowerPropertyName(key.str()));
    if (prop.isNil()) continue;
    // KRNull in the dictionary clears the property, whereas a key that is absent leaves it
    // unchanged.
    if (value.isKRNull()) setNilValueForKey(prop.str());
    else setValue_forKey(value, prop.str());
  }
}

os::Value KRModel::dictionary() const { return propertiesWithEndClass(*this, nullptr); }

// A null end class is the non-recursive form, the same one dictionary() uses; the recursive form
// passes KRModel as the end.
os::Value KRModel::dictionaryWithRecursive(bool recursive) const {
  if (isKRModelItself(*this)) return {};
  return propertiesWithEndClass(*this, recursive ? &KRModel::staticClassInfo() : nullptr);
}

// Unlike in updates, keys must match the property names exactly, case included. Keys without a
// value are left out of the result.
os::Value KRModel::dictionaryWithKeys(const std::vector<std::string>& keys) const {
  if (isKRModelItself(*this)) return {};
  os::Value all = propertiesWithEndClass(*this, &KRModel::staticClassInfo());
  os::Dictionary out;
  if (all.isDictionary())
    for (const auto& k : keys) {
      os::Value v = all.dict().get(k);
      if (!v.isNil()) out.set(k, v);
    }
  return out;
}

void KRModel::replaceObjectValue_toValue_recursive(const os::Value& oldValue, const os::Value& newValue, bool recursive) {
  os::Value o = oldValue.isNil() ? KRNull() : oldValue;
  // A nil replacement has to travel as KRNull, which updateWithDictionary then turns into clearing
  // the property.
  os::Value w = newValue.isNil() ? KRNull() : newValue;
  os::Value snapshot = dictionaryWithRecursive(recursive);
  if (!snapshot.isDictionary()) return;
  os::Dictionary changes;
  for (const auto& [name, value] : snapshot.dict())
    if (value.isSame(o) || value.isEqual(o)) changes.set(name, w);
  // The changes are applied through the ordinary update, so a read-only property that matched
  // keeps its value.
  if (!changes.empty()) updateWithDictionary(changes);
}

void KRModel::setAllValueWithBlock(const FillBlock& block) {
  // Ending at KRObject, which a model never descends from, covers the class and
  // every ancestor below the root.
  os::Value list = visiablePropertiesListWithEndClass(classInfo(), &KRObject::staticClassInfo());
  if (!list.isDictionary()) return;
  for (const auto& [name, attrs] : list.dict()) {
    bool skip = false;
    // The block sees the name and the attribute text. To leave a property alone it must set skip;
    // returning nil clears the property instead.
    os::Value v = block(name.str(), attrs.str(), &skip);
    if (skip) continue;
    // Key-value coding writes a read-only property's instance variable directly.
    if (v.isNil() || v.isKRNull()) setNilValueForKey(name.str());
    else setValue_forKey(v, name.str());
  }
}

// Empty properties are not written. That loses nothing, because initWithCoder clears every
// property it finds no value for.
void KRModel::encodeWithCoder(KRCoder& coder) const {
  os::Value own = dictionary();
  if (!own.isDictionary()) return;
  for (const auto& [name, value] : own.dict())
    if (!value.isKRNull()) coder.encodeObject_forKey(value, name.str());
}

void KRModel::initWithCoder(const KRCoder& coder) {
  os::Value own = dictionary();
  if (!own.isDictionary()) return;
  // The names come from this object and not from the archive, so archived keys the class no longer
  // has are ignored.
  for (const auto& [name, unused] : own.dict()) {
    os::Value v = coder.decodeObjectForKey(name.str());
    if (v.isKRNull() || v.isNil()) setNilValueForKey(name.str());
    else setValue_forKey(v, name.str());
  }
}

std::string KRModel::description() const {
  return "<" + className() + ": " + addressString() + ">\n" + KRDescription(dictionaryWithRecursive(true));
}

// ---------------------------------------------------------------------------
// Archiving

void KRCoder::encodeObject_forKey(const os::Value& value, const std::string& key) {
  if (value.isNil()) return;
  values_.set(key, KRKeyedArchiver::encodeValue(value));
}

os::Value KRCoder::decodeObjectForKey(const std::string& key) const { return KRKeyedArchiver::decodeValue(values_.get(key)); }

namespace {
// KRNull and the platform null have separate markers, so each comes back as the kind it was.
const char* kClassKey = "$class";
const char* kNullKey = "$null";
const char* kPlatformNullKey = "$nsnull";
const char* kValuesKey = "$values";
}  // namespace

os::Value KRKeyedArchiver::encodeValue(const os::Value& v) {
  if (v.isKRNull()) return os::Dictionary{{kNullKey, true}};
  if (v.isNull()) return os::Dictionary{{kPlatformNullKey, true}};
  if (v.isObject()) {
    auto m = std::dynamic_pointer_cast<KRModel>(v.object());
    if (!m) return {};  // only models archive themselves
    KRCoder coder;
    m->encodeWithCoder(coder);
    return os::Dictionary{{kClassKey, m->className()}, {kValuesKey, coder.values_}};
  }
  if (v.isArray()) {
    os::Array out;
    for (const auto& item : v.array()) {
      os::Value e = encodeValue(item);
      // Items that cannot be archived are dropped and the rest close up: [1, block, 2] is stored
      // as [1, 2].
      if (!e.isNil()) out.push_back(e);
    }
    return out;
  }
  if (v.isDictionary()) {
    os::Dictionary out;
    for (const auto& [k, item] : v.dict()) out.set(k, encodeValue(item));
    // A plain dictionary that happens to use our marker keys is wrapped.
    if (v.dict().contains(os::Value(kClassKey)) || v.dict().contains(os::Value(kNullKey)) ||
        v.dict().contains(os::Value(kPlatformNullKey)))
      return os::Dictionary{{"$dict", out}};
    return out;
  }
  if (v.isBoxed() || v.isBlock()) return {};  // addresses and code do not outlive the process
  return v;
}

os::Value KRKeyedArchiver::decodeValue(const os::Value& v) {
  if (v.isArray()) {
    os::Array out;
    for (const auto& item : v.array()) out.push_back(decodeValue(item));
    return out;
  }
  if (!v.isDictionary()) return v;
  os::Dictionary d = v.dict();
  if (d.contains(os::Value(kNullKey))) return KRNull();
  if (d.contains(os::Value(kPlatformNullKey))) return os::Value::null();
  if (d.contains(os::Value("$dict"))) {
    os::Dictionary out;
    // The entries are decoded one by one. Decoding the inner dictionary as a whole would take its
    // marker keys for a null or a model.
    for (const auto& [k, item] : d.get("$dict").dict()) out.set(k, decodeValue(item));
    return out;
  }
  if (d.contains(os::Value(kClassKey))) {
    const os::ClassInfo* cls = os::ClassInfo::named(d.get(kClassKey).str());
    // An unknown class name, or a class outside the KRModel family, decodes to nil and no object
    // is created.
    if (!cls || !cls->isSubclassOf(KRModel::staticClassInfo())) return {};
    auto m = std::dynamic_pointer_cast<KRModel>(cls->create());
    if (!m) return {};
    KRCoder coder;
    // The values go in still encoded; decodeObjectForKey decodes each one when initWithCoder asks
    // for it, which is how nested models are rebuilt.
    coder.values_ = d.get(kValuesKey).dict();
    m->initWithCoder(coder);
    return os::Value(os::ObjectRef(m));
  }
  os::Dictionary out;
  for (const auto& [k, item] : d) out.set(k, decodeValue(item));
  return out;
}

os::Bytes KRKeyedArchiver::archivedDataWithRootObject(const std::shared_ptr<KRModel>& root) {
  if (!root) return {};
  auto w = os::plist::write(encodeValue(os::Value(os::ObjectRef(root))));
  // A failed write gives empty data, which unarchiveObjectWithData in turn answers with null.
  if (!w.ok()) return {};
  return os::Bytes(w.text.begin(), w.text.end());
}

std::shared_ptr<KRModel> KRKeyedArchiver::unarchiveObjectWithData(const os::Bytes& data) {
  if (data.empty()) return nullptr;
  auto r = os::plist::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!r.ok()) return nullptr;
  return decodeValue(r.value).as<KRModel>();
}

bool KRKeyedArchiver::archiveRootObject_toFile(const std::shared_ptr<KRModel>& root, const std::string& path) {
  if (!root) return false;
  return os::plist::writeFile(encodeValue(os::Value(os::ObjectRef(root))), path);
}

// Any failed read gives null, so the caller cannot tell an absent file from an unreadable one.
std::shared_ptr<KRModel> KRKeyedArchiver::unarchiveObjectWithFile(const std::string& path) {
  auto r = os::plist::readFile(path);
  if (!r.ok()) return nullptr;
  return decodeValue(r.value).as<KRModel>();
}
