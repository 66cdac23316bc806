#pragma once
// How the framework's collection helpers read a receiver: count and element at an
// index for lists, key list and value for a key for dictionaries. One helper thus
// serves os::Array and os::Dictionary and any collection of the framework that
// offers the same reads (count()/objectAtIndex(), allKeys()/objectForKey()).

#include <concepts>
#include <cstddef>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"

namespace kr {

template <class C>
std::size_t countOf(const C& c) {
    return c.count();
}

template <class C>
os::Value elementAt(const C& c, std::size_t i) {
    if constexpr (requires { { c.at(i) } -> std::convertible_to<os::Value>; }) {
        return c.at(i);
    } else {
        auto o = c.objectAtIndex(i);
        return o ? os::Value(o) : os::Value();
    }
}

template <class D>
std::vector<os::Value> keysOf(const D& d) {
    if constexpr (requires { { d.keys() } -> std::convertible_to<std::vector<os::Value>>; }) {
        return d.keys();
    } else {
        return d.allKeys().items();
    }
}

template <class D>
os::Value valueFor(const D& d, const os::Value& key) {
    if constexpr (requires { { d.get(key) } -> std::convertible_to<os::Value>; }) {
        return d.get(key);
    } else {
        auto o = d.objectForKey(key);
        return o ? os::Value(o) : os::Value();
    }
}

template <class D>
std::vector<os::Value> valuesOf(const D& d) {
    if constexpr (requires { { d.values() } -> std::convertible_to<std::vector<os::Value>>; }) {
        return d.values();
    } else {
        return d.allValues().items();
    }
}

// Identity: the same object, container or block; for texts and data the same
// stored text (a text made afresh with equal contents is another object); numbers
// and other plain values by value.
bool isIdentical(const os::Value& a, const os::Value& b);

// The kind test: `value` is of the class named (or of a subclass). The platform's
// value classes are "NSString", "NSNumber", "NSArray", "NSDictionary", "NSData",
// "NSDate", "NSValue", "NSNull" (and their mutable forms); "NSObject" passes every
// value but nil; any other name is looked up among the runtime's classes.
bool isKindOfClass(const os::Value& value, const std::string& className);

// The elements a collection enumerates: an array's elements, a dictionary's keys;
// nothing for nil or any other value.
std::vector<os::Value> enumerationOf(const os::Value& collection);

// One element of the indented text forms: arrays and dictionaries nested in their
// own forms, texts in double quotes as they are (inner quotes and line breaks are
// not escaped), anything else as it describes itself.
void appendTextFormElement(const os::Value& value, const os::Value& locale, std::size_t indent, std::string& text);

// The address the platform prints for a value ("%p").
const void* addressOf(const os::Value& value);

} // namespace kr
