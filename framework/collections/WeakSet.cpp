#include "framework/collections/WeakSet.h"

OS_REGISTER(WeakSet) {}

std::shared_ptr<WeakSet> WeakSet::setWithCapacity(std::size_t capacity) { return std::make_shared<WeakSet>(capacity); }

void WeakSet::addObject(const os::ObjectRef& object) {
  if (!object) return;
  Owner w = object;
  if (byOwner_.count(w)) return;
  std::uint64_t seq = nextSeq_++;
  byOwner_.emplace(w, seq);
  order_.emplace(seq, std::move(w));
}

void WeakSet::removeObject(const os::ObjectRef& object) {
  if (!object) return;
  auto it = byOwner_.find(Owner(object));
  if (it == byOwner_.end()) return;
  order_.erase(it->second);
  byOwner_.erase(it);
}

bool WeakSet::containsObject(const os::ObjectRef& object) const {
  return object && byOwner_.count(Owner(object)) > 0;
}

os::ObjectRef WeakSet::anyObject() {
  for (auto it = order_.begin(); it != order_.end();) {
    if (auto o = it->second.lock()) return o;
    byOwner_.erase(it->second);
    it = order_.erase(it);
  }
  return nullptr;
}

void WeakSet::removeAllNilObject() {
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->second.expired()) {
      byOwner_.erase(it->second);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

WeakSet::Snapshot WeakSet::snapshot() const {
  std::vector<Owner> live;
  live.reserve(order_.size());
  for (auto& [seq, w] : order_)
    if (!w.expired()) live.push_back(w);
  return Snapshot(std::move(live));
}

void WeakSet::enumElementsWithUserParam_block(const os::Value& param,
                                              const std::function<bool(const os::ObjectRef&, const os::Value&)>& block) const {
  if (!block) return;
  for (auto o : snapshot()) {
    if (!o) continue;
    if (!block(o, param)) break;
  }
}

std::string WeakSet::description() const {
  os::Array live;
  for (auto o : snapshot())
    if (o) live.push_back(o);
  return os::Value(live).description();
}
