#pragma once
// The framework's dictionary helpers and the indented text form in which every
// dictionary of the system describes itself.
//
// The nine shared operations read the receiver only through its key list and
// value lookup, so they serve os::Dictionary and the framework's own dictionaries.

#include <initializer_list>
#include <optional>
#include <string>

#include "framework/categories/KRArray.h"
#include "framework/categories/KRCollectionAccess.h"
#include "os/core/Value.h"

struct KRDictionary {
    // For a text key: the value of the first text key (in key order) equal to it
    // once both are lower-cased; nil when none. Other keys: the plain lookup.
    template <class D>
    static os::Value objectForICaseKey(const D& self, const os::Value& key) {
        if (!key.isString()) return kr::valueFor(self, key);
        const std::string wanted = lowercase(key.str());
        for (const os::Value& k : kr::keysOf(self))
            if (k.isString() && lowercase(k.str()) == wanted) return kr::valueFor(self, k);
        return {};
    }

    // The entries for the keys the collection enumerates, in that order; keys
    // without a value are left out. Empty (never nil) for a nil collection.
    template <class D>
    static os::Dictionary dictionaryWithKeys(const D& self, const os::Value& keys) {
        os::Dictionary out;
        for (const os::Value& k : kr::enumerationOf(keys)) {
            os::Value v = kr::valueFor(self, k);
            if (!v.isNil()) out.set(k, v);
        }
        return out;
    }

    template <class D>
    static os::Value randomKeyObject(const D& self) {
        return KRArray::anyObject(os::Array(kr::keysOf(self)));
    }
    template <class D>
    static os::Value randomValueObject(const D& self) {
        return KRArray::anyObject(os::Array(kr::valuesOf(self)));
    }

    // The same keys, each value replaced by a summary: "NSArray, count=2" for
    // containers, "<NSString:0x...> text" for anything else.
    template <class D>
    static os::Dictionary debugScription(const D& self) {
        os::Dictionary out;
        for (const os::Value& k : kr::keysOf(self)) out.set(k, summary(kr::valueFor(self, k)));
        return out;
    }

    // One property declaration per key, each after a line break; "" when empty.
    template <class D>
    static std::string generateModelPropertyString(const D& self) {
        std::string text;
        for (const os::Value& k : kr::keysOf(self)) text += declaration(k, kr::valueFor(self, k));
        return text;
    }

    template <class D>
    static std::optional<os::Array> findValueWithClassType_maxCount(const D& self, const std::string& className,
                                                                    std::size_t maxCount) {
        return KRArray::findElementWithClassType_maxCount(os::Array(kr::valuesOf(self)), className, maxCount);
    }

    // The keys (in key order) whose value passes the kind test, up to `maxCount`
    // (0: no limit); nothing when none.
    template <class D>
    static std::optional<os::Array> findKeyWithValueClassType_maxCount(const D& self, const std::string& className,
                                                                       std::size_t maxCount) {
        os::Array found;
        for (const os::Value& k : kr::keysOf(self)) {
            if (!kr::isKindOfClass(kr::valueFor(self, k), className)) continue;
            found.push_back(k);
            if (maxCount && found.size() == maxCount) break;
        }
        if (found.empty()) return std::nullopt;
        return found;
    }

    // Compact JSON written atomically to `path`. False, writing nothing, for an
    // empty dictionary or one holding values JSON cannot represent.
    template <class D>
    static bool saveAsJsonFile(const D& self, const std::string& path) {
        os::Dictionary d;
        for (const os::Value& k : kr::keysOf(self)) d.set(k, kr::valueFor(self, k));
        return saveJson(d, path);
    }

    // Key lists and value lists both the same in the sense of isSameOfArray.
    static bool isSameOfDictionary(const os::Dictionary& self, const os::Dictionary* other);
    // The dictionary archived (the framework's keyed archive, a property list).
    static os::Bytes toData(const os::Dictionary& self);
    // Pretty-printed JSON; nothing when the dictionary holds values JSON cannot
    // represent (dates, data, objects).
    static std::optional<std::string> toJsonString(const os::Dictionary& self);

    // --- text form ----------------------------------------------------------
    static std::string descriptionWithLocale_indent(const os::Dictionary& self, const os::Value& locale,
                                                    std::size_t indent);
    static std::string& descriptionWithLocale_indent_mustNil(const os::Dictionary& self, const os::Value& locale,
                                                             std::size_t indent, std::string& text);
    static std::string description(const os::Dictionary& self) { return descriptionWithLocale_indent(self, {}, 0); }

    // --- mutable dictionaries -----------------------------------------------
    // Removes each key in order, up to the first nil.
    static void removeObjectsForKeysWithVAList(os::Dictionary& self, std::initializer_list<os::Value> keys);
    // Sets every entry of `other` (nil: nothing), replacing values under equal keys.
    static void appendDictionary(os::Dictionary& self, const os::Value& other);

private:
    static std::string lowercase(const std::string& s);
    static os::Value summary(const os::Value& v);
    static std::string declaration(const os::Value& key, const os::Value& value);
    static bool saveJson(const os::Dictionary& d, const std::string& path);
};
