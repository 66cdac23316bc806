/*
 * Prints dictionaries as indented text, turns them into JSON or an archive, and compares and edits
 * them. The private helpers at the top of the struct's code do the type-independent part of the
 * header's templates, which first read keys and values from whatever dictionary they are given.
 * Printing appends to one shared string and recurses through kr::appendTextFormElement, while
 * saving first builds the whole JSON text and only then touches the disk.
 */
#include "framework/categories/KRDictionary.h"

#include "framework/categories/KRCollectionAccess.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "framework/model/KRModel.h"
#include "os/core/Json.h"
#include "os/core/Object.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"

namespace {

// Width of the text's last line the way the pattern "[^\r\n]+$" finds it: "$" also
// matches before one line end that closes the text, so a text ending in a line
// break measures the line before it. 0 when there is no such line.
std::size_t lastLineWidthBeforeEnd(const std::string& text) {
    std::string_view t(text);
    // The pair is tested first so that it counts as one line end. With only the "\n" removed, the
    // "\r" left behind would make the width 0. "ab\r\n" and "ab\n" both measure 2, but "ab\n\n"
    // measures 0.
    if (t.size() >= 2 && t.substr(t.size() - 2) == "\r\n") t.remove_suffix(2);
    else if (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    auto pos = t.find_last_of("\r\n");
    std::string_view line = pos == std::string_view::npos ? t : t.substr(pos + 1);
    return os::text::utf16Length(line);
}

bool writeAtomically(const std::string& path, const std::string& contents) {
    // The temporary file lies beside the target, so the rename stays within one file system and
    // swaps the file in a single step. A reader finds the old contents or the new, not half of
    // them. mkstemp replaces the six X's in this string with the name it chose.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0) {
        // write may take fewer bytes than offered, so the loop moves on by what was accepted until
        // nothing is left.
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp creates the file readable by its owner alone; this lets other users read it too.
    fchmod(fd, 0644);
    // Closing can still report a failed write, so its result is checked before the rename replaces
    // the earlier file.
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

} // namespace

std::string KRDictionary::lowercase(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    // The root locale keeps key matching independent of the user's language. Under Turkish rules
    // "TITLE" would not become "title".
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

os::Value KRDictionary::summary(const os::Value& v) {
    if (v.isArray()) return v.className() + ", count=" + std::to_string(v.array().size());
    if (v.isDictionary()) return v.className() + ", count=" + std::to_string(v.dict().size());
    return "<" + v.className() + ":" + os::addressText(kr::addressOf(v)) + "> " + v.description();
}

std::string KRDictionary::declaration(const os::Value& key, const os::Value& value) {
    const std::string k = key.description();
    if (value.isNumber()) return "\n@property (nonatomic, assign) NSInteger " + k + ";";
    if (value.isString()) return "\n@property (nonatomic, strong) NSString *" + k + ";";
    if (value.isArray()) return "\n@property (nonatomic, strong) NSArray *" + k + ";";
    if (value.isDictionary()) return "\n@property (nonatomic, strong) NSDictionary *" + k + ";";
    return "\n@property (nonatomic, strong) " + value.className() + " *" + k + ";";
}

bool KRDictionary::saveJson(const os::Dictionary& d, const std::string& path) {
    // Returning here also leaves an earlier file at the path untouched.
    if (d.empty()) return false;
    // Values JSON cannot represent make the save fail before anything is written,
    // so an earlier file at the path stays as it was.
    auto w = os::json::write(os::Value(d), false);
    if (!w.ok()) return false;
    return writeAtomically(path, w.text);
}

bool KRDictionary::isSameOfDictionary(const os::Dictionary& self, const os::Dictionary* other) {
    os::Array keys(self.keys()), values(self.values());
    // A null dictionary counts as empty, so it matches only a receiver without entries.
    if (!other) return KRArray::isSameOfArray(keys, nullptr) && KRArray::isSameOfArray(values, nullptr);
    os::Array otherKeys(other->keys()), otherValues(other->values());
    // Both lists are compared index by index, so the same entries enumerated in another order
    // count as different.
    return KRArray::isSameOfArray(keys, &otherKeys) && KRArray::isSameOfArray(values, &otherValues);
}

os::Bytes KRDictionary::toData(const os::Dictionary& self) {
    auto w = os::plist::write(KRKeyedArchiver::encodeValue(os::Value(self)));
    if (!w.ok()) return {};
    return os::Bytes(w.text.begin(), w.text.end());
}

std::optional<std::string> KRDictionary::toJsonString(const os::Dictionary& self) {
    auto w = os::json::write(os::Value(self), true);
    if (!w.ok()) return std::nullopt;
    return w.text;
}

std::string KRDictionary::descriptionWithLocale_indent(const os::Dictionary& self, const os::Value& locale,
                                                       std::size_t indent) {
    std::string text;
    text.reserve(1024);
    descriptionWithLocale_indent_mustNil(self, locale, indent, text);
    return text;
}

std::string& KRDictionary::descriptionWithLocale_indent_mustNil(const os::Dictionary& self, const os::Value& locale,
                                                                std::size_t indent, std::string& text) {
    // Taken before the brace is added. After the four spaces, the quoted key "a" and " : ", a
    // nested dictionary finds width 10, so its entries get 14 spaces and its closing brace 10.
    const std::size_t width = lastLineWidthBeforeEnd(text);
    const std::string pad(width + 4, ' ');
    text += "{\n";
    for (const auto& [key, value] : self) {
        text += pad;
        kr::appendTextFormElement(key, locale, indent + 1, text);
        text += " : ";
        kr::appendTextFormElement(value, locale, indent + 2, text);
        text += ",\n";
    }
    if (!self.empty()) {
        text.resize(text.size() - 2);
        text += '\n';
    }
    // The indent only tells a nested form from a top-level one; the number of spaces comes from
    // the measured width.
    if (indent != 0) text.append(width, ' ');
    text += '}';
    return text;
}

void KRDictionary::removeObjectsForKeysWithVAList(os::Dictionary& self, std::initializer_list<os::Value> keys) {
    for (const auto& k : keys) {
        if (k.isNil()) break;
        self.remove(k);
    }
}

void KRDictionary::appendDictionary(os::Dictionary& self, const os::Value& other) {
    if (!other.isDictionary()) return;
    // Going over a copy keeps the loop steady when both sides are the same dictionary. {a: 1, b:
    // 2} with {b: 3} appended gives {a: 1, b: 3}.
    for (const auto& [k, v] : other.dict().copy()) self.set(k, v);
}
