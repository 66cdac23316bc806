#pragma once
// KRObject — an object base whose every class has its own shared instance.
// SingletonManager — one registry of instances by class name for the process.

#include <memory>
#include <string>

#include "os/core/Object.h"

class SingletonManager;

class KRObject : public os::Object {
  OS_CLASS(KRObject, os::Object)
 public:
  // The receiving class's shared instance, attached to the class itself, made on
  // first request. Not locked: two threads asking first at once may each make one;
  // the one attached last stays.
  template <class T> static std::shared_ptr<T> shared() {
    return std::static_pointer_cast<T>(sharedFor(T::staticClassInfo()));
  }
  static os::ObjectRef sharedFor(const os::ClassInfo& cls);

  // The snapshot of the properties the object's own class declares.
  os::Value properties() const;
  // "<Class: 0x...> snapshot" with the class and its ancestors below KRObject.
  std::string description() const override;

  std::shared_ptr<SingletonManager> singletonManager;
};

class SingletonManager : public os::Object {
  OS_CLASS(SingletonManager, os::Object)
 public:
  // The process-wide manager, made once whatever thread asks first.
  static std::shared_ptr<SingletonManager> shared();

  // A copy of the registry (class name -> instance).
  os::Dictionary singletons() const { return singletons_.copy(); }
  // Registers the object under the name of its class, replacing an earlier one.
  // Containers register under their concrete class names ("__NSDictionaryM", ...).
  void setSingleton(const os::Value& object);
  os::ObjectRef newSingleton(const os::ClassInfo& cls);
  // The instance registered for the class name; front-class names of the platform's
  // class clusters look under their concrete names. Nil when none.
  os::Value getSingleton(const std::string& className) const;
  void removeSingleton(const std::string& className);

 private:
  os::Dictionary singletons_;
};
