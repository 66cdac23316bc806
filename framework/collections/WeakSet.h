#pragma once
// WeakSet — an unordered set of objects held weakly, by identity. A member that goes
// away leaves a dead entry (counted) until removeAllNilObject or anyObject meets it.
// One thread at a time, the owner's.
//
// Identity is the object's ownership record, not its address: a new object that
// happens to be allocated where a dead member lived is a different member, so a
// stale dead entry can never hide it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "framework/collections/KREnumeration.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

class WeakSet : public os::Object {
  OS_CLASS(WeakSet, os::Object)
 public:
  static std::shared_ptr<WeakSet> setWithCapacity(std::size_t capacity);
  WeakSet() = default;
  explicit WeakSet(std::size_t) {}

  std::size_t count() const { return byOwner_.size(); }  // dead entries included
  void addObject(const os::ObjectRef& object);           // nothing if already a member
  void removeObject(const os::ObjectRef& object);
  bool containsObject(const os::ObjectRef& object) const;
  // The first live member in entry order; dead entries met on the way are removed.
  os::ObjectRef anyObject();
  void removeAllNilObject();
  // Calls `block(member, param)` for each live member; stops at the first false.
  void enumElementsWithUserParam_block(const os::Value& param,
                                       const std::function<bool(const os::ObjectRef&, const os::Value&)>& block) const;

  // Enumeration over a snapshot of the members alive when it starts: changes to the
  // set during the walk do not affect it; a member that dies after the snapshot
  // yields nil.
  class Snapshot {
   public:
    class iterator {
     public:
      iterator(const std::vector<std::weak_ptr<os::Object>>* v, std::size_t i) : v_(v), i_(i) {}
      os::ObjectRef operator*() const { return (*v_)[i_].lock(); }
      iterator& operator++() { ++i_; return *this; }
      bool operator!=(const iterator& o) const { return i_ != o.i_; }
      bool operator==(const iterator& o) const { return i_ == o.i_; }

     private:
      const std::vector<std::weak_ptr<os::Object>>* v_;
      std::size_t i_;
    };
    explicit Snapshot(std::vector<std::weak_ptr<os::Object>> m) : members_(std::move(m)) {}
    iterator begin() const { return {&members_, 0}; }
    iterator end() const { return {&members_, members_.size()}; }
    std::size_t size() const { return members_.size(); }
    os::ObjectRef at(std::size_t i) const { return members_[i].lock(); }

   private:
    std::vector<std::weak_ptr<os::Object>> members_;
  };
  Snapshot snapshot() const;
  Snapshot::iterator begin() const = delete;  // enumerate through snapshot()
  // The enumeration step: the first call takes a snapshot (kept in the state until
  // the walk ends), and each call yields its next members.
  std::size_t countByEnumeratingWithState_objects_count(KRFastEnumerationState& state, os::Value* buffer,
                                                         std::size_t count) const;

  std::string description() const override;

 private:
  using Owner = std::weak_ptr<os::Object>;
  std::map<Owner, std::uint64_t, std::owner_less<Owner>> byOwner_;
  std::map<std::uint64_t, Owner> order_;
  std::uint64_t nextSeq_ = 0;
};
static_assert(KRSetEnumeration<WeakSet>);
