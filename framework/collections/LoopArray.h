#pragma once
// LoopArray — a fixed number of strongly held slots used as a ring. A cursor moves
// round it; a slot that holds nothing holds the default object instead. Every index
// is taken modulo the slot count. One thread at a time, the owner's.
//
// On a ring with no slots, reads give nil and writes do nothing. A ring made with
// the no-argument constructor has no default object; when it is later given slots
// they are filled with KRNull, as a ring made with a capacity would be.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/collections/KREnumeration.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

class LoopArray : public os::Object {
  OS_CLASS(LoopArray, os::Object)
 public:
  LoopArray() = default;
  explicit LoopArray(std::size_t capacity);
  static std::shared_ptr<LoopArray> initWithCapacity(std::size_t capacity) { return std::make_shared<LoopArray>(capacity); }

  std::size_t count() const { return slots_.size(); }
  const os::Value& defaultObject() const { return defaultObject_; }
  void setDefaultObject(const os::Value& object);  // nil is ignored
  void recapacityWithCount(std::size_t count);

  // Advance the cursor, then write / read the slot it designates.
  void addObject(const os::Value& object);
  os::Value lastObject();

  os::Value objectAtIndex(std::uint64_t index) const;
  os::Value objectAtIndexedSubscript(std::uint64_t index) const { return objectAtIndex(index); }
  void setObject_atIndexedSubscript(const os::Value& object, std::uint64_t index);
  void replaceObject_index(const os::Value& object, std::uint64_t index) { setObject_atIndexedSubscript(object, index); }
  void removeObjectAtIndex(std::uint64_t index);
  // Every slot holding this very object gets the default object.
  void removeObject(const os::Value& object);

  std::uint64_t cursor() const { return index_; }
  const std::vector<os::Value>& slots() const { return slots_; }
  // Enumeration in slot order (0 to count-1), default objects included.
  auto begin() const { return slots_.begin(); }
  auto end() const { return slots_.end(); }
  // The enumeration step over the slots, as they stand at each call.
  std::size_t countByEnumeratingWithState_objects_count(KRFastEnumerationState& state, os::Value* buffer,
                                                         std::size_t count) const;

  std::string description() const override;

 private:
  os::Value filler() const { return defaultObject_.isNil() ? os::Value::krNull() : defaultObject_; }
  std::uint64_t index_ = 0;
  std::vector<os::Value> slots_;
  os::Value defaultObject_;
};
static_assert(KRArrayEnumeration<LoopArray>);
