#pragma once
// os::Object and os::ClassInfo — the object runtime the system's classes stand on.
//
// Every reference object derives from os::Object and lives in a std::shared_ptr.
// A class that is read or sent dynamically (key-value coding, snapshots, archiving,
// factory by name, performSelector) declares itself with OS_CLASS in its body and
// OS_REGISTER in its .cpp; see os/core/README.md for a model class in a few lines.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "os/core/Error.h"
#include "os/core/Value.h"

namespace os {

class ClassInfo;
using Args = std::vector<Value>;

// Values attached to an object or a class under an address key (the runtime's
// associated values). Thread-safe; a replaced or removed value is released after the
// lock is let go, so its own clean-up may touch the table again.
class AssociationTable {
 public:
  Value get(const void* key) const;
  void set(const void* key, Value value);
  // Empties the table, releasing the values after the lock.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const void*, Value> values_;
};

struct PropertyInfo {
  std::string name;
  std::string attributes;  // the runtime's form: T@"NSString",C,N,V_name
  bool readOnly = false;   // declared read-only (",R," in the attributes)
  bool hasIvar = false;    // backed by an instance variable "_" + name
  std::function<Value(const Object&)> get;
  // Key-value-coding write: object properties take the value unchanged, scalars its
  // numeric reading. A value without a numeric reading leaves a scalar unchanged.
  // Empty for computed properties. Writes read-only ivars too, as KVC does.
  std::function<void(Object&, const Value&)> set;
  // Reset to "no value": nil for objects; scalars are left unchanged.
  std::function<void(Object&)> setNil;
};

struct IvarInfo {
  std::string name;      // "_userName"
  std::string encoding;  // the runtime's type encoding: "@", "q", "{CGRect=...}", "^v"
  std::function<Value(const Object&)> read;  // the stored value, boxed by type
};

struct MethodInfo {
  std::string selector;  // "updateWithDictionary", keyword parts joined by '_'
  std::size_t arity = 0;
  std::function<Value(Object&, const Args&)> call;
};

class ClassInfo {
 public:
  ClassInfo(std::string name, const ClassInfo* superclass);

  const std::string& name() const { return name_; }
  const ClassInfo* superclass() const { return super_; }
  bool isSubclassOf(const ClassInfo& other) const;  // itself or an ancestor

  // Own declarations, in declaration order (not inherited).
  const std::vector<PropertyInfo>& properties() const { return properties_; }
  const std::vector<IvarInfo>& ivars() const { return ivars_; }
  // Lookup climbing to the root.
  const PropertyInfo* findProperty(std::string_view name) const;
  const IvarInfo* findIvar(std::string_view name) const;
  const MethodInfo* findMethod(std::string_view selector) const;

  // A new instance by plain construction; nil for classes that cannot be made so.
  ObjectRef create() const;
  bool canCreate() const { return static_cast<bool>(factory_); }

  // Values attached to the class object itself (shared instances, cached maps).
  // Attaching is atomic; the values live as long as the process.
  Value associatedValue(const void* key) const;
  void setAssociatedValue(const void* key, Value value) const;

  // Registry by name.
  static const ClassInfo* named(std::string_view name);
  static void registerClass(const ClassInfo* info);

  // Building (used by ClassBuilder during registration only).
  void addProperty(PropertyInfo p) { properties_.push_back(std::move(p)); }
  void addIvar(IvarInfo i) { ivars_.push_back(std::move(i)); }
  void addMethod(MethodInfo m) { methods_[m.selector] = std::move(m); }
  void setFactory(std::function<ObjectRef()> f) { factory_ = std::move(f); }

 private:
  std::string name_;
  const ClassInfo* super_;
  std::vector<PropertyInfo> properties_;
  std::vector<IvarInfo> ivars_;
  std::map<std::string, MethodInfo, std::less<>> methods_;
  std::function<ObjectRef()> factory_;
  mutable AssociationTable assoc_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Attached values are released last, after every subclass destructor has run, so
  // callbacks held by them see the object's own clean-up already done.
  virtual ~Object();

  static const ClassInfo& staticClassInfo();  // "NSObject"
  // The object's class: the declared one, or the one set by changeClassTo.
  const ClassInfo& classInfo() const { return isa_ ? *isa_ : declaredClassInfo(); }
  virtual const ClassInfo& declaredClassInfo() const { return staticClassInfo(); }
  const std::string& className() const { return classInfo().name(); }
  bool isKindOf(const ClassInfo& c) const { return classInfo().isSubclassOf(c); }
  template <class T> bool isKindOf() const { return isKindOf(T::staticClassInfo()); }
  // Makes the object report another class (the runtime's class switch). The C++
  // type does not change: use it only between classes of the same layout.
  void changeClassTo(const ClassInfo& c) { isa_ = &c; }

  // Key-value coding.
  virtual Value valueForKey(const std::string& key) const;
  virtual void setValue_forKey(const Value& value, const std::string& key);
  virtual void setNilValueForKey(const std::string& key);
  // Reading or writing a key the class cannot serve: no value, nothing written.
  virtual Value valueForUndefinedKey(const std::string& key) const { return {}; }
  virtual void setValue_forUndefinedKey(const Value& value, const std::string& key) {}
  // Dotted paths ("showPet.result") through objects and dictionaries.
  Value valueForKeyPath(const std::string& path) const;

  // Dynamic send by selector name. An unknown selector or a wrong number of
  // arguments is an error value, never a crash.
  bool respondsToSelector(std::string_view selector) const;
  Value performSelector(std::string_view selector, const Args& args = {}, ErrorRef* error = nullptr);

  // The runtime's associated values: keyed by an address, released with the object.
  Value associatedValue(const void* key) const;
  void setAssociatedValue(const void* key, Value value);
  void removeAllAssociatedValues();

  virtual bool isEqual(const Object& other) const { return this == &other; }
  virtual std::size_t hash() const { return std::hash<const void*>()(this); }
  // "<ClassName: 0x...>"
  virtual std::string description() const;
  std::string addressString() const;

  template <class T> std::shared_ptr<T> self() { return std::static_pointer_cast<T>(shared_from_this()); }
  template <class T> std::weak_ptr<T> weakSelf() { return std::static_pointer_cast<T>(shared_from_this()); }

 private:
  const ClassInfo* isa_ = nullptr;
  AssociationTable assoc_;
};

// Formats an address like the platform's "%p".
std::string addressText(const void* p);

// ---------------------------------------------------------------------------
// Type mapping between C++ members and Values / runtime encodings.

template <class T> struct Boxing;

template <> struct Boxing<Value> {
  static std::string encoding(const std::string& cls) { return cls.empty() ? "@" : "@\"" + cls + "\""; }
  static Value get(const Value& v) { return v; }
  static void set(Value& m, const Value& v) { m = v; }
  static void setNil(Value& m) { m = Value(); }
};

template <class T> requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
struct Boxing<T> {
  static std::string encoding(const std::string&) {
    if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? "f" : "d";
    else if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? "c" : "C";
    else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? "s" : "S";
    else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? "i" : "I";
    else return std::is_signed_v<T> ? "q" : "Q";
  }
  static Value get(const T& m) { return Value(m); }
  static void set(T& m, const Value& v) {
    if constexpr (std::is_floating_point_v<T>) {
      if (auto d = v.numericValue()) m = static_cast<T>(*d);
    } else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
      if (v.kind() == Value::Kind::UInt) m = static_cast<T>(v.toUInt());
      else if (auto i = v.integerReading()) m = static_cast<T>(*i);
    } else {
      if (auto i = v.integerReading()) m = static_cast<T>(*i);
    }
  }
  static void setNil(T&) {}  // a scalar given no value keeps its value
};

template <> struct Boxing<bool> {
  static std::string encoding(const std::string&) { return "B"; }
  static Value get(const bool& m) { return Value(m); }
  static void set(bool& m, const Value& v) {
    if (v.isNumber()) m = v.toDouble() != 0;
    else if (v.isString() && v.numericValue()) m = v.toBool();
  }
  static void setNil(bool&) {}
};

template <> struct Boxing<void*> {
  static std::string encoding(const std::string&) { return "^v"; }
  static Value get(void* const& m) { Boxed b; b.kind = Boxed::Kind::Pointer; b.pointer = m; return Value(b); }
  static void set(void*& m, const Value& v) { if (v.isBoxed() && v.boxed().kind == Boxed::Kind::Pointer) m = const_cast<void*>(v.boxed().pointer); }
  static void setNil(void*& m) { m = nullptr; }
};

template <> struct Boxing<Rect> {
  static std::string encoding(const std::string&) { return "{CGRect={CGPoint=dd}{CGSize=dd}}"; }
  static Value get(const Rect& m) { Boxed b; b.kind = Boxed::Kind::Rect; b.rect = m; return Value(b); }
  static void set(Rect& m, const Value& v) { if (v.isBoxed()) m = v.boxed().rect; }
  static void setNil(Rect&) {}
};
template <> struct Boxing<Point> {
  static std::string encoding(const std::string&) { return "{CGPoint=dd}"; }
  static Value get(const Point& m) { Boxed b; b.kind = Boxed::Kind::Point; b.rect.origin = m; return Value(b); }
  static void set(Point& m, const Value& v) { if (v.isBoxed()) m = v.boxed().rect.origin; }
  static void setNil(Point&) {}
};
template <> struct Boxing<Size> {
  static std::string encoding(const std::string&) { return "{CGSize=dd}"; }
  static Value get(const Size& m) { Boxed b; b.kind = Boxed::Kind::Size; b.rect.size = m; return Value(b); }
  static void set(Size& m, const Value& v) { if (v.isBoxed()) m = v.boxed().rect.size; }
  static void setNil(Size&) {}
};
template <> struct Boxing<EdgeInsets> {
  static std::string encoding(const std::string&) { return "{UIEdgeInsets=dddd}"; }
  static Value get(const EdgeInsets& m) { Boxed b; b.kind = Boxed::Kind::EdgeInsets; b.insets = m; return Value(b); }
  static void set(EdgeInsets& m, const Value& v) { if (v.isBoxed()) m = v.boxed().insets; }
  static void setNil(EdgeInsets&) {}
};

template <class U> struct Boxing<std::shared_ptr<U>> {
  static std::string encoding(const std::string& cls) { return "@\"" + (cls.empty() ? std::string("NSObject") : cls) + "\""; }
  static Value get(const std::shared_ptr<U>& m) { return m ? Value(ObjectRef(m)) : Value(); }
  static void set(std::shared_ptr<U>& m, const Value& v) {
    if (v.isObject()) { if (auto p = std::dynamic_pointer_cast<U>(v.object())) m = p; }
  }
  static void setNil(std::shared_ptr<U>& m) { m.reset(); }
};
template <class U> struct Boxing<std::weak_ptr<U>> {
  static std::string encoding(const std::string& cls) { return "@\"" + (cls.empty() ? std::string("NSObject") : cls) + "\""; }
  static Value get(const std::weak_ptr<U>& m) { auto p = m.lock(); return p ? Value(ObjectRef(p)) : Value(); }
  static void set(std::weak_ptr<U>& m, const Value& v) {
    if (v.isObject()) { if (auto p = std::dynamic_pointer_cast<U>(v.object())) m = p; }
  }
  static void setNil(std::weak_ptr<U>& m) { m.reset(); }
};

// Property flags for registration.
enum PropFlags : unsigned {
  kStrong = 0, kCopy = 1, kWeak = 2, kAssign = 4, kReadOnly = 8, kNoIvar = 16,
};

template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}

  // A stored property backed by the member (instance variable "_" + name).
  // `cls` is the declared class of an object property ("NSString", "PXAnchor").
  // Copy is the default for texts and containers, as the runtime's declarations say.
  template <class T>
  ClassBuilder& property(const std::string& name, T C::*member, const std::string& cls = "", unsigned flags = ~0u) {
    using B = Boxing<T>;
    std::string enc = B::encoding(cls);
    if (flags == ~0u) {
      bool copies = cls == "NSString" || cls == "NSArray" || cls == "NSDictionary" || cls == "NSAttributedString";
      flags = enc[0] == '@' ? (copies ? kCopy : kStrong) : kAssign;
      if constexpr (std::is_same_v<T, std::weak_ptr<typename WeakTarget<T>::type>>) flags = kWeak;
    }
    std::string attrs = "T" + enc;
    if (flags & kReadOnly) attrs += ",R";
    if (flags & kCopy) attrs += ",C";
    else if (flags & kWeak) attrs += ",W";
    else if (enc[0] == '@') attrs += ",&";
    attrs += ",N";
    bool ivar = !(flags & kNoIvar);
    if (ivar) attrs += ",V_" + name;
    PropertyInfo p;
    p.name = name;
    p.attributes = attrs;
    p.readOnly = flags & kReadOnly;
    p.hasIvar = ivar;
    p.get = [member](const Object& o) { return B::get(static_cast<const C&>(o).*member); };
    p.set = [member](Object& o, const Value& v) { B::set(static_cast<C&>(o).*member, v); };
    p.setNil = [member](Object& o) { B::setNil(static_cast<C&>(o).*member); };
    info_.addProperty(std::move(p));
    if (ivar) ivar_("_" + name, member, enc);
    return *this;
  }

  // A computed property: no instance variable, read through the getter.
  ClassBuilder& computed(const std::string& name, const std::string& attrs, std::function<Value(const C&)> get) {
    PropertyInfo p;
    p.name = name;
    p.attributes = attrs;
    p.readOnly = attrs.find(",R") != std::string::npos;
    p.get = [get](const Object& o) { return get(static_cast<const C&>(o)); };
    info_.addProperty(std::move(p));
    return *this;
  }

  // An instance variable without a property.
  template <class T>
  ClassBuilder& ivar(const std::string& name, T C::*member, const std::string& cls = "") {
    ivar_(name, member, Boxing<T>::encoding(cls));
    return *this;
  }

  // A dynamically sendable method. The callable receives the object and the args.
  ClassBuilder& method(const std::string& selector, std::size_t arity, std::function<Value(C&, const Args&)> fn) {
    MethodInfo m;
    m.selector = selector;
    m.arity = arity;
    m.call = [fn](Object& o, const Args& a) { return fn(static_cast<C&>(o), a); };
    info_.addMethod(std::move(m));
    return *this;
  }

  ClassInfo& info() { return info_; }

 private:
  template <class T> struct WeakTarget { using type = void; };
  template <class U> struct WeakTarget<std::weak_ptr<U>> { using type = U; };

  template <class T>
  void ivar_(const std::string& name, T C::*member, const std::string& enc) {
    IvarInfo i;
    i.name = name;
    i.encoding = enc;
    i.read = [member](const Object& o) { return Boxing<T>::get(static_cast<const C&>(o).*member); };
    info_.addIvar(std::move(i));
  }

  ClassInfo& info_;
};

namespace detail {
template <class C>
const ClassInfo* buildClass(const char* name, const ClassInfo* super, void (*reg)(ClassBuilder<C>&)) {
  auto* info = new ClassInfo(name, super);  // classes live as long as the process
  if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>) {
    info->setFactory([] { return ObjectRef(std::make_shared<C>()); });
  }
  ClassBuilder<C> b(*info);
  reg(b);
  ClassInfo::registerClass(info);
  return info;
}
}  // namespace detail

}  // namespace os

// In the class body: declares the class to the runtime.
#define OS_CLASS(Name, Super)                                                         \
 public:                                                                              \
  using super = Super;                                                                \
  static const ::os::ClassInfo& staticClassInfo();                                    \
  const ::os::ClassInfo& declaredClassInfo() const override { return staticClassInfo(); } \
                                                                                      \
 private:

// In the .cpp: registers the class; the block that follows declares its properties,
// instance variables and sendable methods through `c`.
#define OS_REGISTER(Name)                                                               \
  static void os_register_##Name(::os::ClassBuilder<Name>& c);                         \
  const ::os::ClassInfo& Name::staticClassInfo() {                                     \
    static const ::os::ClassInfo* info =                                               \
        ::os::detail::buildClass<Name>(#Name, &Name::super::staticClassInfo(), os_register_##Name); \
    return *info;                                                                      \
  }                                                                                    \
  [[maybe_unused]] static const bool os_registered_##Name = (Name::staticClassInfo(), true); \
  static void os_register_##Name([[maybe_unused]] ::os::ClassBuilder<Name>& c)
