/*
 * Gives read access to an object's instance variables by name through its runtime class
 * description. One lookup serves both named readers, which differ in whether they accept plain or
 * boxed values, and a missing target or name yields an empty result. The enumeration needs no
 * target of its own: it sorts each variable of a given object into a selector, pointer or value by
 * its type encoding.
 */
#include "framework/runtime/KRFakeObject.h"

KRRef<KRFakeObject> KRFakeObject::fakeObjectWithTarget(os::ObjectRef target) { return KRNew<KRFakeObject>(std::move(target)); }

// The local reference keeps the view alive while the block runs.
void KRFakeObject::fakeObjectWithTarget_block(os::ObjectRef target, const std::function<void(KRFakeObject&)>& block) {
  auto view = fakeObjectWithTarget(std::move(target));
  if (block) block(*view);
}

os::Value KRFakeObject::read(const std::string& name) const {
  if (!target) return {};
  const os::IvarInfo* ivar = target->classInfo().findIvar(name);
  return ivar ? ivar->read(*target) : os::Value();
}

os::Value KRFakeObject::object(const std::string& name) const {
  // Boxed values, such as raw pointers, are answered with nil here; a boxed pointer is reached
  // through address instead.
  os::Value v = read(name);
  return v.isBoxed() ? os::Value() : v;
}

const void* KRFakeObject::address(const std::string& name) const {
  os::Value v = read(name);
  return v.isBoxed() && v.boxed().kind == os::Boxed::Kind::Pointer ? v.boxed().pointer : nullptr;
}

// At most one member of the result is filled, and an encoding not listed, such as another struct,
// leaves all empty.
KRIvarValue KRFakeObject::boxIvar(const os::IvarInfo& ivar, const os::Object& object) {
  KRIvarValue out;
  const std::string& enc = ivar.encoding;
  os::Value raw = ivar.read(object);
  auto startsWith = [&](const char* p) { return enc.rfind(p, 0) == 0; };
  if (enc == ":") {
    out.selector = KRSelector::selectorWithSelector(raw.str());
  } else if (startsWith("^") || (!enc.empty() && enc.back() == '*' && enc != "r*")) {
    out.pointer = KRPointer::pointerWithAddress(raw.isBoxed() ? raw.boxed().pointer : nullptr);
  } else if (enc == "B") {
    out.value = os::Value(raw.toBool());
  } else if (startsWith("@") || enc == "#" || enc == "d" || enc == "f" || enc == "i" || enc == "I" || enc == "q" ||
             enc == "Q" || enc == "s" || enc == "S" || enc == "c" || enc == "C" || enc == "r*" || startsWith("[") ||
             startsWith("{CGPoint=") || startsWith("{CGSize=") || startsWith("{CGRect=") ||
             startsWith("{UIEdgeInsets=") || startsWith("{NSEdgeInsets=")) {
    out.value = raw;
  }
  return out;
}

void KRFakeObject::enumIvarsWithObject_block(const os::Object& object,
                                              const std::function<void(const std::string&, const KRIvarValue&)>& block) {
  if (!block) return;
  for (const auto& ivar : object.classInfo().ivars()) block(ivar.name, boxIvar(ivar, object));
}
