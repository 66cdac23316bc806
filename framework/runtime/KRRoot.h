#pragma once
// KRRoot — the framework's own root class for small value and control objects
// (KRBlock, KRPointer, KRSelector, KRTimer, KRCritical, KRFakeObject). It keeps its
// own reference count: an object lives from alloc (count 1) to the release that
// brings the count to 0, and only the thread that removed the last owner destroys
// it. KRRef<T> is the owning smart pointer that retains and releases.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "os/core/Value.h"

// The class object of a KRRoot class: its name and superclass.
struct KRClass {
  const char* name;
  const KRClass* superclass;
  // YES when `other` is this class or one of its ancestors.
  bool isSubclassOfClass(const KRClass* other) const;
};

class KRRoot {
 public:
  virtual ~KRRoot() = default;
  KRRoot(const KRRoot&) = delete;
  KRRoot& operator=(const KRRoot&) = delete;

  // alloc: a new instance with count 1.
  template <class T, class... A> static T* alloc(A&&... args) { return new T(std::forward<A>(args)...); }

  static const KRClass* classObject();
  virtual const KRClass* krClass() const { return classObject(); }
  const KRClass* superclass() const { return krClass()->superclass; }
  bool isKindOfClass(const KRClass* c) const { return krClass()->isSubclassOfClass(c); }
  bool isMemberOfClass(const KRClass* c) const { return krClass() == c; }

  KRRoot* retain();
  void release();
  std::int32_t retainCount() const { return count_.load(std::memory_order_acquire); }

  // These objects answer to no dynamic send and ignore unknown ones.
  bool respondsToSelector(const std::string&) const { return false; }
  void doesNotRecognizeSelector(const std::string&) const {}

  // "<ClassName: 0x...>"
  virtual std::string description() const;

 protected:
  KRRoot() = default;

 private:
  // Acquire/release ordering: the destroying thread must see every write the other
  // owners made before they let go (a relaxed count would let it miss them).
  std::atomic<std::int32_t> count_{1};
};

// Owning pointer to a KRRoot object: retains on copy, releases on destruction.
template <class T>
class KRRef {
 public:
  KRRef() = default;
  // Adopts an object whose count already includes this owner (fresh from alloc).
  static KRRef adopt(T* p) { KRRef r; r.p_ = p; return r; }
  KRRef(const KRRef& o) : p_(o.p_) { if (p_) p_->retain(); }
  KRRef(KRRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U> KRRef(const KRRef<U>& o) : p_(o.get()) { if (p_) p_->retain(); }
  KRRef& operator=(KRRef o) { std::swap(p_, o.p_); return *this; }
  ~KRRef() { if (p_) p_->release(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { KRRef().swap(*this); }
  void swap(KRRef& o) { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

template <class T, class... A> KRRef<T> KRNew(A&&... args) { return KRRef<T>::adopt(KRRoot::alloc<T>(std::forward<A>(args)...)); }

#define KR_ROOT_CLASS(Name, Super)                                          \
 public:                                                                   \
  static const KRClass* classObject() {                                    \
    static const KRClass c{#Name, Super::classObject()};                   \
    return &c;                                                             \
  }                                                                        \
  const KRClass* krClass() const override { return classObject(); }        \
                                                                           \
 private:

// KRBlock — a holder that runs `deallocBlock` when it is destroyed, or runs its
// one-argument action with the stored object.
class KRBlock : public KRRoot {
  KR_ROOT_CLASS(KRBlock, KRRoot)
 public:
  static KRRef<KRBlock> blockWithDeallocBlock(os::BlockRef deallocBlock);
  KRBlock() = default;
  explicit KRBlock(os::BlockRef deallocBlock) : deallocBlock(std::move(deallocBlock)) {}
  ~KRBlock() override;

  void setSelectorWithParam_block(os::Value param, std::function<void(const os::Value&)> block);
  // The action: calls the stored one-argument callback with the stored object; the
  // action's own argument is not used.
  void objectSelector(const os::Value& ignored = {});

  os::BlockRef deallocBlock;  // identity matters: removeDeallocBlock compares it

 private:
  os::Value blockParam_;
  std::function<void(const os::Value&)> block_;
};

// KRPointer — a box for a raw address.
class KRPointer : public KRRoot {
  KR_ROOT_CLASS(KRPointer, KRRoot)
 public:
  static KRRef<KRPointer> pointerWithAddress(const void* address);
  explicit KRPointer(const void* a = nullptr) : address(a) {}
  os::Value toValue() const;
  std::string description() const override;  // "Pointer: %p"
  const void* address;
};

// KRSelector — a box for a selector (its name).
class KRSelector : public KRRoot {
  KR_ROOT_CLASS(KRSelector, KRRoot)
 public:
  static KRRef<KRSelector> selectorWithSelector(std::string selector);
  explicit KRSelector(std::string s = {}) : selector(std::move(s)) {}
  std::string description() const override;  // "SEL: name"
  std::string selector;
};
