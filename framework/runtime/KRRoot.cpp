#include "framework/runtime/KRRoot.h"

#include "os/core/Object.h"

bool KRClass::isSubclassOfClass(const KRClass* other) const {
  for (const KRClass* c = this; c; c = c->superclass)
    if (c == other) return true;
  return false;
}

const KRClass* KRRoot::classObject() {
  static const KRClass c{"KRRoot", nullptr};
  return &c;
}

KRRoot* KRRoot::retain() {
  count_.fetch_add(1, std::memory_order_relaxed);  // a new owner needs no ordering
  return this;
}

void KRRoot::release() {
  // Release ordering publishes this owner's writes; the acquire on the last release
  // makes them visible to the destroying thread. A count already at 0 is a caller
  // error: it is left alone rather than destroying twice.
  std::int32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) delete this;
}

std::string KRRoot::description() const { return std::string("<") + krClass()->name + ": " + os::addressText(this) + ">"; }

KRRef<KRBlock> KRBlock::blockWithDeallocBlock(os::BlockRef deallocBlock) { return KRNew<KRBlock>(std::move(deallocBlock)); }

KRBlock::~KRBlock() {
  if (deallocBlock && deallocBlock->fn) deallocBlock->fn({});
}

void KRBlock::setSelectorWithParam_block(os::Value param, std::function<void(const os::Value&)> block) {
  blockParam_ = std::move(param);
  block_ = std::move(block);
}

void KRBlock::objectSelector(const os::Value&) {
  if (block_) block_(blockParam_);
}

KRRef<KRPointer> KRPointer::pointerWithAddress(const void* address) { return KRNew<KRPointer>(address); }

os::Value KRPointer::toValue() const {
  os::Boxed b;
  b.kind = os::Boxed::Kind::Pointer;
  b.pointer = address;
  return os::Value(b);
}

std::string KRPointer::description() const { return "Pointer: " + os::addressText(address); }

KRRef<KRSelector> KRSelector::selectorWithSelector(std::string selector) { return KRNew<KRSelector>(std::move(selector)); }

std::string KRSelector::description() const { return "SEL: " + selector; }
