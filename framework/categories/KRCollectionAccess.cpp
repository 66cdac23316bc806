/*
 * Answers the questions about values that the array and dictionary helpers share, and prints
 * single elements of their text forms. appendTextFormElement is the joint of the printing
 * recursion: KRArray and KRDictionary call it for what they hold, and it calls them again for a
 * nested container, passing the same string on.
 */
#include "framework/categories/KRCollectionAccess.h"

#include "framework/categories/KRArray.h"
#include "framework/categories/KRDictionary.h"

namespace kr {

bool isIdentical(const os::Value& a, const os::Value& b) {
    if (a.kind() != b.kind()) return false;
    // Compares where the texts are stored, so two separate strings that both hold "abc" are not
    // identical.
    if (a.isString()) return &a.str() == &b.str();
    if (a.isData()) return &a.data() == &b.data();
    return a.isSame(b);
}

bool isKindOfClass(const os::Value& v, const std::string& name) {
    if (v.isNil()) return false;
    if (name == "NSObject") return true;
    // The fixed and the mutable name share one answer, so this test cannot tell whether a text may
    // be changed.
    if (name == "NSString" || name == "NSMutableString") return v.isString();
    if (name == "NSNumber") return v.isNumber();
    if (name == "NSArray" || name == "NSMutableArray") return v.isArray();
    if (name == "NSDictionary" || name == "NSMutableDictionary") return v.isDictionary();
    if (name == "NSData" || name == "NSMutableData") return v.isData();
    if (name == "NSDate") return v.isDate();
    if (name == "NSValue") return v.isBoxed() || v.isNumber();  // NSNumber is an NSValue
    if (name == "NSNull") return v.isNull();
    if (!v.isObject() || !v.object()) return false;
    // A name the runtime does not know gives no class, and the test then fails.
    const os::ClassInfo* cls = os::ClassInfo::named(name);
    return cls && v.object()->isKindOf(*cls);
}

std::vector<os::Value> enumerationOf(const os::Value& c) {
    if (c.isArray()) return c.array().items();
    if (c.isDictionary()) return c.dict().keys();
    return {};
}

const void* addressOf(const os::Value& v) {
    switch (v.kind()) {
        case os::Value::Kind::String: return &v.str();
        case os::Value::Kind::Data: return &v.data();
        case os::Value::Kind::Boxed: return &v.boxed();
        case os::Value::Kind::Array: return v.array().identity();
        case os::Value::Kind::Dictionary: return v.dict().identity();
        case os::Value::Kind::Object: return v.object().get();
        case os::Value::Kind::Block: return v.blockRef().get();
        default: return nullptr;
    }
}

void appendTextFormElement(const os::Value& v, const os::Value& locale, std::size_t indent, std::string& text) {
    if (v.isArray()) {
        // The nested form reads its column from the end of the string, so the caller must have
        // appended the padding, and any key, beforehand.
        KRArray::descriptionWithLocale_indent_mustNil(v.array(), locale, indent, text);
    } else if (v.isDictionary()) {
        KRDictionary::descriptionWithLocale_indent_mustNil(v.dict(), locale, indent, text);
    } else if (v.isString()) {
        text += '"';
        text += v.str();
        text += '"';
    } else {
        text += v.description();
    }
}

} // namespace kr
