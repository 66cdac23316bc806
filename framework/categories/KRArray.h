#pragma once
// The framework's array helpers and the indented text form in which every array of
// the system describes itself (log lines, formatted texts, stored rows).
//
// The four shared operations (anyObject, findElementWithClassType_maxCount,
// debugScription, isSameOfArray) read the receiver only through count and element
// access, so they serve os::Array and the framework's own lists alike.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "framework/categories/KRCollectionAccess.h"
#include "os/core/Value.h"

struct KRArray {
    // The element at a random index; nil when empty.
    template <class A>
    static os::Value anyObject(const A& self) {
        std::size_t n = kr::countOf(self);
        if (n == 0) return {};
        return kr::elementAt(self, arc4random() % n);
    }

    // The elements passing the kind test for `className`, in order, stopping once
    // `maxCount` are found (0: no limit). Nothing when none passes.
    template <class A>
    static std::optional<os::Array> findElementWithClassType_maxCount(const A& self, const std::string& className,
                                                                      std::size_t maxCount) {
        os::Array found;
        for (std::size_t i = 0, n = kr::countOf(self); i < n; ++i) {
            os::Value v = kr::elementAt(self, i);
            if (!kr::isKindOfClass(v, className)) continue;
            found.push_back(v);
            if (maxCount && found.size() == maxCount) break;
        }
        if (found.empty()) return std::nullopt;
        return found;
    }

    // The class name of every element, in order.
    template <class A>
    static os::Array debugScription(const A& self) {
        os::Array out;
        for (std::size_t i = 0, n = kr::countOf(self); i < n; ++i) out.push_back(kr::elementAt(self, i).className());
        return out;
    }

    // Same count and identical elements at equal indexes; nil counts as empty.
    template <class A, class B>
    static bool isSameOfArray(const A& self, const B* other) {
        std::size_t n = kr::countOf(self);
        std::size_t m = other ? kr::countOf(*other) : 0;
        if (n != m) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (!kr::isIdentical(kr::elementAt(self, i), kr::elementAt(*other, i))) return false;
        return true;
    }
    static bool isSameOfArray(const os::Array& self, const os::Array* other) {
        return isSameOfArray<os::Array, os::Array>(self, other);
    }

    // The array archived (the framework's keyed archive, a property list).
    static os::Bytes toData(const os::Array& self);

    // --- text form ----------------------------------------------------------
    // The text form at `indent` (0 for a top-level description) in a new text.
    static std::string descriptionWithLocale_indent(const os::Array& self, const os::Value& locale, std::size_t indent);
    // Appends the text form to `text` (the nesting position is read from its last
    // line) and returns it.
    static std::string& descriptionWithLocale_indent_mustNil(const os::Array& self, const os::Value& locale,
                                                             std::size_t indent, std::string& text);
    // The top-level text form.
    static std::string description(const os::Array& self) { return descriptionWithLocale_indent(self, {}, 0); }

    // --- mutable arrays -----------------------------------------------------
    // Appends the objects in order up to the first nil.
    static void addObjectsWithVAList(os::Array& self, std::initializer_list<os::Value> objects);
    // Removes every element equal to each listed object (up to the first nil).
    static void removeObjectsWithVAList(os::Array& self, std::initializer_list<os::Value> objects);
    // Appends what the collection enumerates (array elements, dictionary keys).
    static void appendArray(os::Array& self, const os::Value& collection);
};

// The description of any value in the framework's text forms: arrays and
// dictionaries as their indented forms, other values as they describe themselves.
std::string KRDescription(const os::Value& value);
