#pragma once
// KRFakeObject — a debugging view onto an object's private fields, read by
// instance-variable name; and the enumeration of an object's own instance
// variables with their values boxed by type.

#include <cstdint>
#include <functional>
#include <string>

#include "framework/runtime/KRRoot.h"
#include "os/core/Object.h"

// One boxed instance-variable value: a plain value, or a KRPointer / KRSelector
// box for addresses and selectors. All empty when the type has no boxing rule.
struct KRIvarValue {
  os::Value value;
  KRRef<KRPointer> pointer;
  KRRef<KRSelector> selector;
  bool isNil() const { return value.isNil() && !pointer && !selector; }
};

class KRFakeObject : public KRRoot {
  KR_ROOT_CLASS(KRFakeObject, KRRoot)
 public:
  static KRRef<KRFakeObject> fakeObjectWithTarget(os::ObjectRef target);
  static void fakeObjectWithTarget_block(os::ObjectRef target, const std::function<void(KRFakeObject&)>& block);
  explicit KRFakeObject(os::ObjectRef t = nullptr) : target(std::move(t)) {}
  void initWithTarget(os::ObjectRef t) { target = std::move(t); }

  // Lists the instance variables the object's own class declares (not inherited),
  // each with its value boxed by its type encoding.
  static void enumIvarsWithObject_block(const os::Object& object,
                                        const std::function<void(const std::string& name, const KRIvarValue& value)>& block);
  static KRIvarValue boxIvar(const os::IvarInfo& ivar, const os::Object& object);

  // Readers of the observation records' private fields: 0, nil or NO when the
  // target has no such field.
  os::Value observances() const { return object("_observances"); }
  os::Value observables() const { return object("_observables"); }
  std::uint64_t cachedHash() const { return static_cast<std::uint64_t>(read("_cachedHash").toUInt()); }
  bool cachedIsShareable() const { return read("_cachedIsShareable").toBool(); }
  os::Value observationInfos() const { return object("_observationInfos"); }
  os::Value originalObservable() const { return object("_originalObservable"); }
  std::uint64_t options() const { return read("_options").toUInt(); }
  std::int32_t retainCountMinusOne() const { return static_cast<std::int32_t>(read("_retainCountMinusOne").toInt()); }
  os::Value property() const { return object("_property"); }
  std::uint64_t cachedUnrotatedHashComponent() const { return read("_cachedUnrotatedHashComponent").toUInt(); }
  os::Value observer() const { return object("_observer"); }
  const void* context() const { return address("_context"); }
  os::Value affectingProperties() const { return object("_affectingProperties"); }
  bool cachedIsaForAutonotifyingIsValid() const { return read("_cachedIsaForAutonotifyingIsValid").toBool(); }
  os::Value cachedIsaForAutonotifying() const { return object("_cachedIsaForAutonotifying"); }
  os::Value callback_target() const { return object("_callback_target"); }
  const void* callback_function() const { return address("_callback_function"); }
  os::Value callback_next() const { return object("_callback_next"); }

  os::ObjectRef target;

 private:
  os::Value read(const std::string& ivar) const;
  os::Value object(const std::string& ivar) const;
  const void* address(const std::string& ivar) const;
};
