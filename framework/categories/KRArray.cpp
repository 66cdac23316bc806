/*
 * Prints arrays as indented text, archives them and edits them in place. Printing is recursive:
 * the top call starts an empty string, each level appends to that same string, and
 * kr::appendTextFormElement comes back here for an array inside an array. Loading the file also
 * installs KRDescription as the container describer of os::Value.
 */
#include "framework/categories/KRArray.h"

#include "framework/categories/KRCollectionAccess.h"
#include "framework/categories/KRDictionary.h"
#include "framework/model/KRModel.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"

namespace {

// Characters (UTF-16 units) after the last CR or LF of the text, or all of it.
std::size_t lastLineWidth(const std::string& text) {
    auto pos = text.find_last_of("\r\n");
    std::string_view line = pos == std::string::npos ? std::string_view(text) : std::string_view(text).substr(pos + 1);
    return os::text::utf16Length(line);
}

} // namespace

os::Bytes KRArray::toData(const os::Array& self) {
    auto w = os::plist::write(KRKeyedArchiver::encodeValue(os::Value(self)));
    if (!w.ok()) return {};
    return os::Bytes(w.text.begin(), w.text.end());
}

std::string KRArray::descriptionWithLocale_indent(const os::Array& self, const os::Value& locale, std::size_t indent) {
    std::string text;
    descriptionWithLocale_indent_mustNil(self, locale, indent, text);
    return text;
}

std::string& KRArray::descriptionWithLocale_indent_mustNil(const os::Array& self, const os::Value& locale,
                                                           std::size_t indent, std::string& text) {
    // Measured before the bracket is added, since the line so far sets the column. Starting from
    // an empty text the width is 0 and elements get 4 spaces; an array nested there finds width 4,
    // so its elements get 8 and its closing bracket 4.
    const std::size_t width = lastLineWidth(text);
    const std::string pad(width + 4, ' ');
    text += "(\n";
    for (const os::Value& v : self) {
        text += pad;
        kr::appendTextFormElement(v, locale, indent + 1, text);
        text += ",\n";
    }
    // Takes off the comma and line break after the last element. In an empty array those two
    // characters would be the opening bracket and its line break.
    if (!self.empty()) {
        text.resize(text.size() - 2);
        text += '\n';
    }
    if (indent != 0) text.append(width, ' ');
    text += ')';
    return text;
}

void KRArray::addObjectsWithVAList(os::Array& self, std::initializer_list<os::Value> objects) {
    for (const auto& v : objects) {
        if (v.isNil()) break;
        self.push_back(v);
    }
}

void KRArray::removeObjectsWithVAList(os::Array& self, std::initializer_list<os::Value> objects) {
    for (const auto& o : objects) {
        if (o.isNil()) break;
        auto& items = self.items();
        std::erase_if(items, [&](const os::Value& v) { return v.isEqual(o); });
    }
}

void KRArray::appendArray(os::Array& self, const os::Value& collection) {
    // The loop runs over a list returned by value, so an array can be appended to itself: [1, 2]
    // becomes [1, 2, 1, 2].
    for (auto& v : kr::enumerationOf(collection)) self.push_back(v);
}

namespace {
// Every array and dictionary describes itself in the framework's forms, in log lines
// and formatted texts alike.
[[maybe_unused]] const bool kDescriberInstalled = (os::Value::setContainerDescriber(&KRDescription), true);
}  // namespace

std::string KRDescription(const os::Value& value) {
    if (value.isArray()) return KRArray::description(value.array());
    if (value.isDictionary()) return KRDictionary::description(value.dict());
    return value.description();
}
