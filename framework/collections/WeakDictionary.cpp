/*
 * Pairs a list of entries, which holds the order, with a hash index from key to list position.
 * Lookups go through the index and listings through the list, so an insertion or removal must
 * update both. The index can store list iterators because std::list keeps them valid while other
 * entries come and go. Values are locked when read.
 */
#include "framework/collections/WeakDictionary.h"

OS_REGISTER(WeakDictionary) {}

std::shared_ptr<WeakDictionary> WeakDictionary::dictionaryWithCapacity(std::size_t capacity) {
  return std::make_shared<WeakDictionary>(capacity);
}

WeakDictionary::WeakDictionary(std::size_t capacity) { index_.reserve(capacity); }

namespace {
// Keys are copied, as any dictionary copies its keys: a container used as a key and
// changed later must not change the key.
os::Value copiedKey(const os::Value& key) {
  if (key.isArray()) return os::Value(key.array().copy());
  if (key.isDictionary()) return os::Value(key.dict().copy());
  return key;
}
}  // namespace

void WeakDictionary::setObject_forKey(const os::ObjectRef& object, const os::Value& key) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    // Replacing a value keeps the entry's first key and its place in the order.
    it->second->value = object;
    return;
  }
  entries_.push_back({copiedKey(key), object});
  index_.emplace(entries_.back().key, std::prev(entries_.end()));
}

os::ObjectRef WeakDictionary::objectForKey(const os::Value& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second->value.lock();
}

void WeakDictionary::removeObjectForKey(const os::Value& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  // The list position is copied out first, since erasing the index element destroys it->second.
  auto entry = it->second;
  index_.erase(it);
  entries_.erase(entry);
}

void WeakDictionary::removeAllObjects() {
  index_.clear();
  entries_.clear();
}

void WeakDictionary::removeInvalidValues() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->value.expired()) {
      // The index goes first because the key passed to it lives in the list entry erased next.
      index_.erase(it->key);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

os::Array WeakDictionary::allKeys() const {
  os::Array keys;
  for (auto& e : entries_) keys.push_back(e.key);
  return keys;
}

os::Array WeakDictionary::allValues() const {
  os::Array values;
  for (auto& e : entries_)
    if (auto o = e.value.lock()) values.push_back(o);
  return values;
}

os::Dictionary WeakDictionary::dictionary() const {
  os::Dictionary d;
  for (auto& e : entries_)
    if (auto o = e.value.lock()) d.set(e.key, o);
  return d;
}

void WeakDictionary::enumElementsWithUserParam_block(
    const os::Value& param,
    const std::function<bool(const os::Value&, const os::ObjectRef&, const os::Value&)>& block) const {
  if (!block) return;
  // Walks a copy of the keys, so the callback may change the dictionary.
  const os::Array keys = allKeys();
  for (const auto& key : keys) {
    // Looked up afresh, so an entry that the callback removed, or whose object has died, is
    // skipped; keys added during the walk are not visited.
    auto o = objectForKey(key);
    if (!o) continue;
    if (!block(key, o, param)) break;
  }
}

std::string WeakDictionary::description() const { return os::Value(dictionary()).description(); }
