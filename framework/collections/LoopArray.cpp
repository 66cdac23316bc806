/*
 * Keeps a ring of values whose cursor grows until a resize and is reduced modulo the slot count at
 * each use. addObject and lastObject share that cursor, so a call to either changes which slot the
 * next one touches, while indexed access leaves it alone. Writes and removals put filler() where
 * nil would go, which keeps nil out of the slots.
 */
#include "framework/collections/LoopArray.h"

OS_REGISTER(LoopArray) {}

LoopArray::LoopArray(std::size_t capacity) : slots_(capacity, os::Value::krNull()), defaultObject_(os::Value::krNull()) {}

std::size_t LoopArray::countByEnumeratingWithState_objects_count(KRFastEnumerationState& state, os::Value* buffer,
                                                                std::size_t count) const {
  std::size_t n = 0;
  for (; n < count && state.state < slots_.size(); ++n, ++state.state) buffer[n] = slots_[state.state];
  return n;
}

void LoopArray::setDefaultObject(const os::Value& object) {
  if (!object.isNil()) defaultObject_ = object;
}

// Contents keep their slot numbers and the cursor restarts: going from 5 slots to 3 keeps slots 0
// to 2, and the next addObject writes slot 1.
void LoopArray::recapacityWithCount(std::size_t count) {
  index_ = 0;
  std::vector<os::Value> next(count, filler());
  for (std::size_t i = 0; i < std::min(count, slots_.size()); ++i) next[i] = slots_[i];
  slots_.swap(next);
}

void LoopArray::addObject(const os::Value& object) {
  if (slots_.empty()) return;
  ++index_;
  // A nil object would leave a slot holding nothing: it holds the filler instead.
  slots_[index_ % slots_.size()] = object.isNil() ? filler() : object;
}

os::Value LoopArray::lastObject() {
  if (slots_.empty()) return {};
  // After three adds on 3 slots the cursor goes from 3 to 4, so slot 1, the oldest add, is read.
  ++index_;
  return slots_[index_ % slots_.size()];
}

os::Value LoopArray::objectAtIndex(std::uint64_t index) const {
  if (slots_.empty()) return {};
  return slots_[index % slots_.size()];
}

void LoopArray::setObject_atIndexedSubscript(const os::Value& object, std::uint64_t index) {
  if (slots_.empty()) return;
  slots_[index % slots_.size()] = object.isNil() ? filler() : object;
}

void LoopArray::removeObjectAtIndex(std::uint64_t index) {
  if (slots_.empty()) return;
  slots_[index % slots_.size()] = filler();
}

void LoopArray::removeObject(const os::Value& object) {
  if (object.isNil() || object.isSame(filler())) return;
  for (auto& s : slots_)
    if (s.isSame(object)) s = filler();
}

std::string LoopArray::description() const { return os::Value(os::Array(slots_)).description(); }
