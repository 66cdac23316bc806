#pragma once
// The framework's extension of every object (NSObject(korvel_ShareClass)): address
// texts, class switching, a per-object table of attached values (strong or weak),
// callbacks run when the object is deallocated, the walk over a class's visible
// properties and the snapshot of an object's property values.
//
// A visible property is declared by the class itself, has a name that is not empty
// and does not begin with "_", and is backed by an instance variable "_name" (its
// attribute string contains ",V_"). Computed properties are never visible.

#include <functional>
#include <string>

#include "os/core/Object.h"

// The framework's null value: one sentinel for the whole process, distinct from the
// platform's null, compared by identity.
inline os::Value KRNull() { return os::Value::krNull(); }

// The class marker: YES exactly for the framework base classes that declare it, not
// for their subclasses. Compared by class name, so a class of the same name loaded
// from elsewhere answers the same.
bool KR__forwarding_check(const os::ClassInfo& cls);

// Addresses.
std::string classAddressString(const os::ClassInfo& cls);
std::string objectAddressString(const os::Object& obj);
const void* classAddress(const os::ClassInfo& cls);
const void* objectAddress(const os::Object& obj);

// Class switching (the object then reports the given class).
void changeClassTo(os::Object& obj, const os::ClassInfo& cls);

// The value table: caller key -> value. A nil value removes the entry.
void setAssociatedObject_key(os::Object& obj, const os::Value& value, const os::Value& key);
os::Value getAssociatedObjectWithKey(const os::Object& obj, const os::Value& key);
void removeAssociatedObjectWithKey(os::Object& obj, const os::Value& key);
void setWeakAssociatedObject_key(os::Object& obj, const os::ObjectRef& value, const os::Value& key);
os::ObjectRef getWeakAssociatedObjectWithKey(const os::Object& obj, const os::Value& key);
// Detaches the value table and removes every attached value, the deallocation list
// included: its callbacks run now, and not again at deallocation.
void removeAssociatedObjects(os::Object& obj);

// Deallocation callbacks: run when the object is deallocated, after its own
// clean-up, on the thread that releases the last owner. A callback must not hold
// the object strongly (it would keep it alive and never run).
void addDeallocBlock(os::Object& obj, const os::BlockRef& block);
os::BlockRef addDeallocBlock(os::Object& obj, std::function<void()> fn);
// Removes the first registration of exactly this callback (identity).
void removeDeallocBlock(os::Object& obj, const os::BlockRef& block);
// The registered callbacks in registration order; nil when none was ever registered.
os::Value deallocBlocks(const os::Object& obj);

// The weak box: a block that yields the object while it lives, then nil.
os::Value KRWeakBox(const os::ObjectRef& obj);
os::ObjectRef KRWeakBoxObject(const os::Value& box);

// The property walk. `end` may be null; `acc` is the walk's own accumulator (callers
// pass null). The result is a dictionary name -> attribute string, or nil when empty.
os::Value visiablePropertiesListWithEndClass(const os::ClassInfo& cls, const os::ClassInfo* end);
os::Value visiablePropertiesListWithEndClass_mustNil(const os::ClassInfo& cls, const os::ClassInfo* end,
                                                      os::Dictionary* acc);
// The snapshot: name -> current value; nil object properties appear as KRNull,
// unset scalars as 0, pointer properties as a boxed address. Nil when empty.
os::Value propertiesWithEndClass(const os::Object& obj, const os::ClassInfo* end);
