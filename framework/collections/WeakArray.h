#pragma once
// WeakArray — an ordered list holding its elements weakly. A dead element stays in
// place (counted, read as nil) until removeAllNilObject. The slot storage doubles
// when full and never shrinks. One thread at a time, the owner's.
//
// Indexes at or past the count read as nil and are ignored by the writing and
// removing operations (a quiet no-op rather than undefined behaviour).

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/collections/KREnumeration.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

class WeakArray : public os::Object {
  OS_CLASS(WeakArray, os::Object)
 public:
  static std::shared_ptr<WeakArray> arrayWithCapacity(std::size_t capacity);
  WeakArray() : WeakArray(1) {}
  explicit WeakArray(std::size_t capacity);

  std::size_t count() const { return used_; }        // dead entries included
  std::size_t capacity() const { return slots_.size(); }

  void addObject(const os::ObjectRef& object);         // nil gives a dead entry
  os::ObjectRef objectAtIndex(std::size_t index) const;
  os::ObjectRef objectAtIndexedSubscript(std::size_t index) const { return objectAtIndex(index); }
  void setObject_atIndexedSubscript(const os::ObjectRef& object, std::size_t index);
  void removeObjectAtIndex(std::size_t index);
  void removeLastObject();
  void removeObject(const os::Object* object);         // first element that is this object
  void removeObject(const os::ObjectRef& object) { removeObject(object.get()); }
  void removeAllObjects();
  void removeAllNilObject();
  os::Array array() const;                             // live objects in order

  std::string description() const override;

  // Enumeration: each step reads the storage as it stands then, so changes made
  // during the walk are seen; a dead element yields nil.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = os::ObjectRef;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = os::ObjectRef;
    iterator(const WeakArray* a, std::size_t i) : a_(a), i_(i) {}
    os::ObjectRef operator*() const { return a_->objectAtIndex(i_); }
    iterator& operator++() { ++i_; return *this; }
    iterator operator++(int) { iterator t = *this; ++i_; return t; }
    bool operator==(const iterator& o) const { return done() == o.done() && (done() || i_ == o.i_); }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    bool done() const { return !a_ || i_ >= a_->count(); }
    const WeakArray* a_;
    std::size_t i_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {nullptr, 0}; }
  // The enumeration step: the elements from where the last call stopped, read as
  // the storage stands now.
  std::size_t countByEnumeratingWithState_objects_count(KRFastEnumerationState& state, os::Value* buffer,
                                                         std::size_t count) const;

 private:
  std::vector<std::weak_ptr<os::Object>> slots_;  // capacity slots; the first used_ are elements
  std::size_t used_ = 0;
};
static_assert(KRArrayEnumeration<WeakArray>);
