/*
 * Stores weak references in a vector whose first used_ slots are the elements and whose other
 * slots are spare. Adding fills the next spare slot, removing shifts later elements down, and each
 * read locks the reference at that moment. Code that lowers used_ also resets the slots it gives
 * up, so spare slots hold no reference.
 */
#include "framework/collections/WeakArray.h"

OS_REGISTER(WeakArray) {}

std::shared_ptr<WeakArray> WeakArray::arrayWithCapacity(std::size_t capacity) {
  return std::make_shared<WeakArray>(capacity);
}

WeakArray::WeakArray(std::size_t capacity) : slots_(capacity) {}

void WeakArray::addObject(const os::ObjectRef& object) {
  if (used_ == slots_.size()) {
    // Doubling an empty storage would give no room: it grows to one slot first.
    slots_.resize(slots_.empty() ? 1 : slots_.size() * 2);
  }
  slots_[used_++] = object;
}

os::ObjectRef WeakArray::objectAtIndex(std::size_t index) const {
  return index < used_ ? slots_[index].lock() : nullptr;
}

std::size_t WeakArray::countByEnumeratingWithState_objects_count(KRFastEnumerationState& state, os::Value* buffer,
                                                                std::size_t count) const {
  std::size_t n = 0;
  for (; n < count && state.state < used_; ++n, ++state.state) {
    os::ObjectRef o = slots_[state.state].lock();
    buffer[n] = o ? os::Value(o) : os::Value();
  }
  return n;
}

void WeakArray::setObject_atIndexedSubscript(const os::ObjectRef& object, std::size_t index) {
  // An index equal to used_ is refused too, so this replaces but does not append.
  if (index < used_) slots_[index] = object;
}

void WeakArray::removeObjectAtIndex(std::size_t index) {
  if (index >= used_) return;
  // Removing index 1 of 4 moves slots 2 and 3 to 1 and 2, then resets slot 3.
  for (std::size_t i = index; i + 1 < used_; ++i) slots_[i] = std::move(slots_[i + 1]);
  slots_[--used_].reset();
}

void WeakArray::removeLastObject() {
  if (used_ > 0) removeObjectAtIndex(used_ - 1);
}

void WeakArray::removeObject(const os::Object* object) {
  if (!object) return;
  for (std::size_t i = 0; i < used_; ++i) {
    // A dead slot locks to null while the argument is non-null here, so dead elements cannot
    // match.
    if (slots_[i].lock().get() == object) {
      removeObjectAtIndex(i);
      return;
    }
  }
}

void WeakArray::removeAllObjects() {
  for (std::size_t i = 0; i < used_; ++i) slots_[i].reset();
  used_ = 0;
}

void WeakArray::removeAllNilObject() {
  std::size_t out = 0;
  for (std::size_t i = 0; i < used_; ++i) {
    if (slots_[i].expired()) continue;
    // Live entries slide down in order: live, dead, live, dead ends with out at 2 and the third
    // entry in slot 1.
    if (out != i) slots_[out] = std::move(slots_[i]);
    ++out;
  }
  for (std::size_t i = out; i < used_; ++i) slots_[i].reset();
  used_ = out;
}

os::Array WeakArray::array() const {
  os::Array a;
  for (std::size_t i = 0; i < used_; ++i)
    if (auto o = slots_[i].lock()) a.push_back(o);
  return a;
}

std::string WeakArray::description() const { return os::Value(array()).description(); }
