#pragma once
// The element-access protocols of the framework's collections, and the step by
// which they are enumerated (the platform's fast enumeration).
//
//   KRArrayEnumeration       objectAtIndexedSubscript, setObject_atIndexedSubscript,
//                            countByEnumeratingWithState_objects_count
//                            (WeakArray, LoopArray)
//   KRDictionaryEnumeration  objectForKeyedSubscript, setObject_forKeyedSubscript
//                            (WeakDictionary)
//   KRSetEnumeration         countByEnumeratingWithState_objects_count (WeakSet)
//
// Each also asks for the basic object protocol: an adopting class is an os::Object.
// The collections state their adoption with a static_assert next to the class.
//
// Enumerating: start with a fresh state and call the step until it returns 0; each
// call fills up to `count` slots of the caller's buffer and returns how many it
// filled (a dead weak member fills its slot with nil).
//
//   KRFastEnumerationState st;
//   os::Value buf[16];
//   while (std::size_t n = c.countByEnumeratingWithState_objects_count(st, buf, 16))
//     for (std::size_t i = 0; i < n; ++i) use(buf[i]);

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "os/core/Object.h"
#include "os/core/Value.h"

struct KRFastEnumerationState {
  // Where the walk stands: 0 before the first call.
  std::uint64_t state = 0;
  // What a collection keeps for the length of one walk (a snapshot); released when
  // the walk reaches its end.
  std::shared_ptr<const void> extra;
};

template <class C>
concept KRFastEnumeration = requires(C& c, KRFastEnumerationState& state, os::Value* buffer, std::size_t count) {
  { c.countByEnumeratingWithState_objects_count(state, buffer, count) } -> std::same_as<std::size_t>;
};

template <class C>
concept KRArrayEnumeration = std::derived_from<C, os::Object> && KRFastEnumeration<C> &&
                             requires(C& c, const C& cc, std::size_t index) {
                               os::Value(cc.objectAtIndexedSubscript(index));
                               c.setObject_atIndexedSubscript(cc.objectAtIndexedSubscript(index), index);
                             };

template <class C>
concept KRDictionaryEnumeration = std::derived_from<C, os::Object> && requires(C& c, const C& cc, const os::Value& key) {
  os::Value(cc.objectForKeyedSubscript(key));
  c.setObject_forKeyedSubscript(cc.objectForKeyedSubscript(key), key);
};

template <class C>
concept KRSetEnumeration = std::derived_from<C, os::Object> && KRFastEnumeration<C>;
