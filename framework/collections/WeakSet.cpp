/*
 * Keeps two maps in step: byOwner_ finds a member by its ownership record, and order_ lists
 * members by the sequence number given when they were added. Adding and removing change both.
 * Walks run over a snapshot of weak references, which does not keep members alive, so each one is
 * locked when it is reached.
 */
#include "framework/collections/WeakSet.h"

OS_REGISTER(WeakSet) {}

std::shared_ptr<WeakSet> WeakSet::setWithCapacity(std::size_t capacity) { return std::make_shared<WeakSet>(capacity); }

void WeakSet::addObject(const os::ObjectRef& object) {
  if (!object) return;
  Owner w = object;
  // A repeated add leaves the member's first sequence number, and so its place, unchanged.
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
    // Ownership comparison still works on an expired reference, so the dead entry can be found
    // here. This comes before the order_ erase, which destroys the reference used as the key.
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

std::size_t WeakSet::countByEnumeratingWithState_objects_count(KRFastEnumerationState& state, os::Value* buffer,
                                                              std::size_t count) const {
  // Only a fresh state takes a snapshot. With 6 live members and room for 4, the calls return 4, 2
  // and 0; state stays at 6, so a further call finds no snapshot and returns 0.
  if (state.state == 0 && !state.extra) state.extra = std::make_shared<const Snapshot>(snapshot());
  auto* members = static_cast<const Snapshot*>(state.extra.get());
  if (!members) return 0;
  std::size_t n = 0;
  for (; n < count && state.state < members->size(); ++n, ++state.state) {
    os::ObjectRef o = members->at(state.state);
    buffer[n] = o ? os::Value(o) : os::Value();
  }
  if (n == 0) state.extra.reset();  // the end of the walk lets the snapshot go
  return n;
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
