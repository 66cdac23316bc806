/*
 * Implements the text helpers on top of ICU for patterns, OpenSSL and zlib for digests, mbedTLS
 * for AES, and shared helpers for Base64 and pinyin. The pattern functions go through one match
 * loop, which works on a UTF-16 copy of the text, so offsets are UTF-16 units until a result is
 * turned back into UTF-8. The path functions are built on the literal replace and depend on its
 * special answers for empty texts and empty results. Nothing is cached here between calls: a
 * pattern is compiled anew each time. Failures come back as an empty optional, a nil value, false
 * or zero, depending on the function.
 */
#include "framework/text/KRString.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <mbedtls/aes.h>
#include <openssl/evp.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include "framework/text/BufferManager.h"
#include "framework/text/KRTextFunctions.h"
#include "os/core/Json.h"

namespace {

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_DOTALL, pe, status));
    if (U_FAILURE(status)) return nullptr;
    return p;
}

// Takes UTF-16 offsets as a matcher reports them, end exclusive. The temporary substring shares
// the storage of `s`, which is fine because it is converted before the expression ends.
std::string utf8(const icu::UnicodeString& s, int32_t start, int32_t end) {
    std::string out;
    s.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

// Calls fn(matcher) for each match of `pattern` in `text` until fn answers false.
// False when the pattern does not compile.
template <class Fn>
bool forEachMatch(const icu::UnicodeString& text, const std::string& pattern, Fn&& fn) {
    // The matcher refers to both the pattern and the text without copying them. The pattern is
    // therefore declared before the matcher, and the caller must keep the text unchanged while the
    // loop runs.
    auto p = compile(pattern);
    if (!p) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(text, status));
    if (U_FAILURE(status)) return false;
    while (m->find(status) && U_SUCCESS(status)) {
        if (!fn(*m)) break;
    }
    // True says that the pattern compiled and a matcher was made, not that anything matched.
    return true;
}

// The view points into `s`, so it must not outlive that string. "ab", a zero byte and "cd" give
// "ab".
std::string_view beforeZero(const std::string& s) {
    auto z = s.find('\0');
    return z == std::string::npos ? std::string_view(s) : std::string_view(s).substr(0, z);
}

// Two digits per byte, high half first: 0xA5 gives 10 and 5, written "a5".
std::string hexLower(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

std::optional<std::string> digest(const std::string& self, const EVP_MD* md) {
    // Emptiness is tested after the cut, so a text that begins with a zero byte has no digest
    // either.
    std::string_view bytes = beforeZero(self);
    if (bytes.empty()) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) return std::nullopt;
    return hexLower(out, len);
}

// Backslash before every ASCII character that is not a letter or digit, so the
// text matches itself literally.
std::string escapePattern(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Letters and digits must stay bare, since a backslash would give some of them a meaning,
        // as in "\d". Bytes from 0x80 up belong to multi-byte UTF-8 characters, which an inserted
        // backslash would split. "/a.b" becomes "\/a\.b".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     static_cast<unsigned char>(c) >= 0x80;
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// --- class operations -------------------------------------------------------

std::string KRString::generateUUIDString() {
    unsigned char b[16];
    arc4random_buf(b, sizeof b);
    // Keeps the low four bits and forces the high four to 4, so 0xFF becomes 0x4F and the third
    // group starts with "4".
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    // Keeps the low six bits and sets the top two to binary 10, so the fourth group starts with 8,
    // 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 32 digits, 4 hyphens and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::optional<std::string> KRString::randomStringWithKeys_length(std::string_view keys, std::size_t length) {
    return randomStringWithKeysEx_length_type(keys, length, 1);
}

std::optional<std::string> KRString::randomStringWithKeysEx_length_type(std::string_view keys, std::size_t length,
                                                                        int type) {
    std::optional<std::string> s;
    if (type == 1) s = KRRandomCharString(keys, length);
    else if (type == 3) s = KRRandomTripletString(keys, length);
    // Type 1 draws single bytes, so keys with multi-byte characters can yield broken sequences;
    // such a result is dropped. An unknown type leaves `s` empty and ends here too.
    if (!s || !os::text::isValidUtf8(*s)) return std::nullopt;
    return s;
}

std::uint64_t KRString::hexStringToUnsignedLongValue(std::string_view t) {
    if (t.empty()) return 0;
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'x') {
        // 19 characters are the prefix and at least 17 digits, so the text is cut to its first 16
        // digits. The "#" branch does the same with a prefix one character shorter. A text without
        // either prefix is passed on whole.
        t = t.size() >= 19 ? t.substr(2, 16) : t.substr(2);
    } else if (t[0] == '#') {
        t = t.size() >= 18 ? t.substr(1, 16) : t.substr(1);
    }
    return KRHexToUInt64(t);
}

// --- paths ------------------------------------------------------------------

std::optional<std::string> KRString::baseFileName(const std::string& self) {
    // "a.tar.gz" gives "a.tar". For ".profile" the match covers the whole name, and the replace
    // then returns its input instead of an empty text. An empty name gives nothing.
    return regexpReplace_replace(self, "\\.[^\\.]+$", "");
}

std::optional<std::string> KRString::relativePathWithRoot_to(const std::string& self, const std::string& root,
                                                             const std::string& target) {
    if (root.empty()) {
        // The common root is checked to be non-empty before it is passed on, so the nested call
        // takes the other branch and the recursion stops after one level.
        auto common = KRCommonRootPath(self, target);
        if (!common || common->empty()) return std::nullopt;
        // A path that cannot be made below the common root (one of the two is the
        // root itself) gives nothing rather than a path with a hole in it.
        auto rest = relativePathWithRoot_to(self, *common, target);
        if (!rest) return std::nullopt;
        return *common + "/" + *rest;
    }
    // The pattern demands a separator after the root, so "/ab" does not count as lying below "/a".
    // The root "/" is already that separator and needs its own pattern, or two slashes would be
    // required. Any other root should come without a trailing slash for the same reason.
    std::string pattern = root == "/" ? std::string("^/") : "^" + escapePattern(root) + "[\\/]+";
    auto a = regexpReplace_replace(self, pattern, "");
    auto b = regexpReplace_replace(target, pattern, "");
    std::size_t aLen = a ? a->size() : 0, bLen = b ? b->size() : 0;
    // An unchanged length means the root was not stripped, so the path is not below it. This also
    // catches an empty path, for which the replace gives nothing, and a path made up of the root
    // alone, which the replace returns as it was. Past this line both `a` and `b` hold a value.
    if (aLen == self.size() || bLen == target.size()) return std::nullopt;

    std::size_t separators = 0;
    // A run of slashes counts as one separator, so "x//f" is one level deep.
    forEachMatch(icu::UnicodeString::fromUTF8(*a), "[\\/]+", [&](icu::RegexMatcher&) {
        ++separators;
        return true;
    });
    if (separators == 0) return *b;
    std::string out;
    out.reserve(1024);
    // Cuts the last name off `a` but keeps its slash, then climbs back up once per level. With
    // root "/r", "/r/x/y/f" and "/r/t" leave "x/y/f" and "t"; two separators give "x/y/" +
    // "../../" + "t".
    out += regexpReplace_replace(*a, "[\\/][^\\/]+$", "/").value_or(std::string());
    for (std::size_t i = 0; i < separators; ++i) out += "../";
    out += *b;
    return out;
}

// --- JSON -------------------------------------------------------------------

os::Value KRString::toJSONObject(const std::string& self) {
    if (self.empty()) return {};
    auto r = os::json::parse(self);
    return r.ok() ? r.value : os::Value();
}

std::optional<os::Dictionary> KRString::toDictionary(const std::string& self) {
    os::Value v = toJSONObject(self);
    // Valid JSON of another kind, such as an array or a number, gives nothing here, just as a text
    // that fails to parse does.
    if (!v.isDictionary()) return std::nullopt;
    return v.dict();
}

std::optional<os::Array> KRString::toArray(const std::string& self) {
    os::Value v = toJSONObject(self);
    if (!v.isArray()) return std::nullopt;
    return v.array();
}

// --- regular expressions ----------------------------------------------------

bool KRString::regexpCheck(const std::string& self, const std::string& pattern) {
    if (self.empty()) return false;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(self);
    bool found = false;
    forEachMatch(text, pattern, [&](icu::RegexMatcher& m) {
        UErrorCode st = U_ZERO_ERROR;
        // An empty match does not count, even if a longer one follows: "a*" on "baa" first matches
        // nothing at offset 0, so the answer is false.
        found = m.end(st) > m.start(st);
        return false;  // only the first match counts
    });
    return found;
}

std::optional<std::vector<KRRegexMatch>> KRString::regexpMatchResults(const std::string& self,
                                                                       const std::string& pattern) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(self);
    std::vector<KRRegexMatch> out;
    bool compiled = forEachMatch(text, pattern, [&](icu::RegexMatcher& m) {
        UErrorCode st = U_ZERO_ERROR;
        KRRegexMatch r;
        auto s = m.start(st), e = m.end(st);
        r.range = {static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)};
        for (int32_t g = 1; g <= m.groupCount(); ++g) {
            auto gs = m.start(g, st), ge = m.end(g, st);
            // ICU reports -1 for a group that took no part. It still gets an entry, so that
            // `groups[g - 1]` remains group g: "(a)|(b)" on "b" gives a not-found entry, then
            // location 0 with length 1.
            if (gs < 0) r.groups.push_back({os::text::kNotFound, 0});
            else r.groups.push_back({static_cast<std::size_t>(gs), static_cast<std::size_t>(ge - gs)});
        }
        out.push_back(std::move(r));
        return true;
    });
    // A pattern that compiles but matches nothing gives an empty list, unlike `regexpMatch`, which
    // gives nothing in both cases.
    if (!compiled) return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> KRString::regexpMatch(const std::string& self, const std::string& pattern) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(self);
    std::vector<std::string> out;
    out.reserve(8);
    forEachMatch(text, pattern, [&](icu::RegexMatcher& m) {
        UErrorCode st = U_ZERO_ERROR;
        out.push_back(utf8(text, m.start(st), m.end(st)));
        return true;
    });
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> KRString::regexpFirstMatch(const std::string& self, const std::string& pattern) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(self);
    std::optional<std::string> out;
    forEachMatch(text, pattern, [&](icu::RegexMatcher& m) {
        UErrorCode st = U_ZERO_ERROR;
        out = utf8(text, m.start(st), m.end(st));
        // Stops the loop after the first match. That match may be empty, so an empty string is a
        // different answer from no result.
        return false;
    });
    return out;
}

std::optional<std::string> KRString::regexpReplace_replace(const std::string& self, const std::string& pattern,
                                                           const std::string& replacement) {
    if (self.empty()) return std::nullopt;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(self);
    icu::UnicodeString repl = icu::UnicodeString::fromUTF8(replacement);
    // The offsets are collected first and all refer to the original text, which stays untouched
    // while the result is built from it.
    std::vector<std::pair<int32_t, int32_t>> matches;
    forEachMatch(text, pattern, [&](icu::RegexMatcher& m) {
        UErrorCode st = U_ZERO_ERROR;
        matches.emplace_back(m.start(st), m.end(st));
        return true;
    });
    if (matches.empty()) return self;

    // Adds up the exact result length. Replacing "\." by "--" in "a.b.c" gives 1+2, then 1+2, then
    // 1 for the tail: 7 units for "a--b--c".
    int64_t length = 0;
    int32_t prev = 0;
    for (auto [s, e] : matches) {
        length += (s - prev) + repl.length();
        prev = e;
    }
    length += text.length() - prev;
    // `baseFileName` and `relativePathWithRoot_to` both rely on getting the input back here; an
    // empty string would change their answers.
    if (length == 0) return self;

    icu::UnicodeString out;
    // Reserves the capacity once. `releaseBuffer(0)` must follow, because the string cannot be
    // used while its buffer is open; it sets the length to 0 so that the appends start at the
    // front.
    out.getBuffer(static_cast<int32_t>(length + 8));
    out.releaseBuffer(0);
    prev = 0;
    for (auto [s, e] : matches) {
        out.append(text, prev, s - prev);
        out.append(repl);  // literally: "$1" is not a group reference here
        prev = e;
    }
    out.append(text, prev, text.length() - prev);
    std::string result;
    out.toUTF8String(result);
    return result;
}

// The anchors rule out signs, decimal points and spaces. ICU's "\d" accepts decimal digits of
// other scripts as well as 0 to 9.
bool KRString::isNumber(const std::string& self) { return regexpCheck(self, "^\\d+$"); }
// Only ASCII letters are in the class, so one accented letter, digit or space makes the answer
// false.
bool KRString::isLowercaseString(const std::string& self) { return regexpCheck(self, "^[a-z]+$"); }
bool KRString::isUppercaseString(const std::string& self) { return regexpCheck(self, "^[A-Z]+$"); }

// --- digests ----------------------------------------------------------------

std::string KRString::crc32(const std::string& self) {
    std::string_view bytes = beforeZero(self);
    // The leading "::" is needed because this member hides zlib's function of the same name.
    // Calling it with a null buffer returns the starting value for the sum.
    uLong c = ::crc32(0L, Z_NULL, 0);
    c = ::crc32(c, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char out[9];
    std::snprintf(out, sizeof out, "%08lx", static_cast<unsigned long>(c) & 0xffffffffUL);
    return out;
}

std::optional<std::string> KRString::md5(const std::string& self) { return digest(self, EVP_md5()); }
std::optional<std::string> KRString::sha1(const std::string& self) { return digest(self, EVP_sha1()); }

// --- AES-ECB ----------------------------------------------------------------

std::optional<os::Bytes> KRString::AESEncryptWithKey_bit(const std::string& self, std::string_view key, int bits) {
    if (self.empty()) return std::nullopt;
    if (bits != 128 && bits != 192 && bits != 256) return std::nullopt;
    // 16, 24 or 32 bytes. Any further bytes of the key text are ignored.
    const std::size_t keyBytes = static_cast<std::size_t>(bits) / 8;
    // A key text shorter than the key would be read past its end: refuse it.
    if (key.size() < keyBytes) return std::nullopt;

    // Padding: to whole 16-byte blocks, each pad byte holding the pad count, and a
    // plain length that is already a multiple of 16 followed by 16 zero bytes.
    // Stored ciphertexts depend on this rule, so it stays as it is. Every key size
    // uses AES's own 16-byte block, so no byte is ever left unencrypted.
    constexpr std::size_t B = 16;
    const std::size_t n = self.size();
    // 5 bytes get 11 bytes of value 11, and 20 bytes get 12 of value 12. For 16 bytes `pad` is 0,
    // which the resize below turns into a whole extra block of zeros, 32 bytes in all.
    std::size_t pad = n < B ? B - n : (n % B == 0 ? 0 : B - n % B);
    os::Bytes buf(self.begin(), self.end());
    buf.resize(pad ? n + pad : n + 16, static_cast<std::uint8_t>(pad));

    mbedtls_aes_context ctx;
    // Initialised before the key is set, so that freeing it is valid on the failure path as well
    // as at the end.
    mbedtls_aes_init(&ctx);
    if (mbedtls_aes_setkey_enc(&ctx, reinterpret_cast<const unsigned char*>(key.data()),
                               static_cast<unsigned>(bits)) != 0) {
        mbedtls_aes_free(&ctx);
        return std::nullopt;
    }
    // The buffer is a whole number of blocks by now, so the loop reaches its last byte. Each block
    // is encrypted on its own and written over its plain bytes.
    for (std::size_t off = 0; off + B <= buf.size(); off += B)
        mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_ENCRYPT, buf.data() + off, buf.data() + off);
    mbedtls_aes_free(&ctx);
    return buf;
}

std::optional<std::string> KRString::AESEncryptToHexStringWithKey_bit(const std::string& self, std::string_view key,
                                                                      int bits) {
    auto data = AESEncryptWithKey_bit(self, key, bits);
    if (!data) return std::nullopt;
    // Two digits per byte: a 5-byte text is padded to 16 bytes and gives 32 digits.
    return hexLower(data->data(), data->size());
}

// --- Base64 -----------------------------------------------------------------

os::Bytes KRString::base64EncodeToData(const std::string& self) {
    std::string s = BufferManager::base64Encode(self);
    // The bytes are the Base64 characters themselves, not the decoded content.
    return os::Bytes(s.begin(), s.end());
}

std::string KRString::base64Encode(const std::string& self) { return BufferManager::base64Encode(self); }

std::optional<os::Bytes> KRString::base64DecodeToData(const std::string& self) {
    return BufferManager::base64Decode(self);
}

std::optional<std::string> KRString::base64Decode(const std::string& self) {
    auto data = BufferManager::base64Decode(self);
    if (!data) return std::nullopt;
    std::string s(data->begin(), data->end());
    // Decoded bytes can be anything, but a string here has to be UTF-8. Use `base64DecodeToData`
    // for binary content.
    if (!os::text::isValidUtf8(s)) return std::nullopt;
    return s;
}

os::Bytes KRString::toUTF8Data(const std::string& self) { return os::Bytes(self.begin(), self.end()); }

// --- pinyin -----------------------------------------------------------------

std::optional<std::string> KRString::toPinyinWithFirstCharactor(const std::string& self) {
    std::u16string units = os::text::toUtf16(self);
    if (units.empty()) return std::nullopt;
    PinyinOutputFormat f = PinyinOutputFormat::format();
    f.caseType = 0;
    // The result is the whole reading, not its initial: "中国" gives "ZHONG". A character outside
    // the basic plane starts with a surrogate unit, which has no reading, so the result is
    // nothing.
    return KRPinyin::firstReading(units[0], f);
}

std::string KRString::toPinyinWithFormat_seperater(const std::string& self,
                                                   const std::optional<PinyinOutputFormat>& format,
                                                   const std::string& separator) {
    PinyinOutputFormat f = format ? *format : PinyinOutputFormat::format();
    std::u16string units = os::text::toUtf16(self);
    std::u16string sep = os::text::toUtf16(separator);
    // The result is collected in UTF-16 because units without a reading are copied one by one. The
    // two halves of a surrogate pair are side by side again before the final conversion, whereas
    // converting each alone would break the character.
    std::u16string out;
    out.reserve(8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto reading = KRPinyin::firstReading(units[i], f);
        if (reading && !reading->empty()) {
            out += os::text::toUtf16(*reading);
            // The separator depends on a unit following, not on that unit having a reading: with
            // "-", "中a国" gives "zhong-aguo".
            if (!sep.empty() && i + 1 < units.size()) out += sep;
        } else {
            out += units[i];
        }
    }
    return os::text::toUtf8(out);
}
