#pragma once
// The framework's string helpers. A string is UTF-8 (std::string); lengths and
// ranges are in UTF-16 code units, as the platform's strings count them.
// Operations on a string take it as their first argument (`self`); a missing
// result (the platform's nil) is an empty optional.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/text/KRPinyin.h"
#include "os/core/Text.h"
#include "os/core/Value.h"

// One match of a regular expression: its range and the ranges of its capture groups
// (group 1 first; a group that took no part has location os::text::kNotFound).
namespace os::gfx {
class Font;
}

struct KRRegexMatch {
    os::text::Range range;
    std::vector<os::text::Range> groups;
};

struct KRString {
    // --- class operations -------------------------------------------------
    // A new random UUID: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
    static std::string generateUUIDString();
    // The current moment (os::Clock) formatted with `format` in the current locale
    // and time zone.
    static std::string getNowTimeString(const std::string& format);
    static std::optional<std::string> randomStringWithKeys_length(std::string_view keys, std::size_t length);
    // type 1: `length` bytes drawn from the key bytes; type 3: `length` whole 3-byte
    // groups of the keys. Nothing for other types, unusable keys, or a result that
    // is not UTF-8.
    static std::optional<std::string> randomStringWithKeysEx_length_type(std::string_view keys, std::size_t length,
                                                                         int type);
    // "0xff", "#ff", "ff" -> 255; "0XFF" and invalid texts -> 0; at most 16 digits count.
    static std::uint64_t hexStringToUnsignedLongValue(std::string_view text);

    // --- paths -------------------------------------------------------------
    // The name without its last extension; a name that would become empty is kept.
    static std::optional<std::string> baseFileName(const std::string& self);
    // A path leading from `self` to `target`, relative to `root` (or their common
    // root when `root` is empty); nothing when none can be made.
    static std::optional<std::string> relativePathWithRoot_to(const std::string& self, const std::string& root,
                                                              const std::string& target);

    // --- measurement --------------------------------------------------------
    // The size (not rounded) of the text's bounding rectangle in `font`, wrapped
    // within the maximum width and height, from the line-fragment origin.
    static os::Size calcSizeWithFont_width_height(const std::string& self, const os::gfx::Font& font, double width,
                                                  double height);

    // --- JSON --------------------------------------------------------------
    // The JSON value of the text; nil for an empty text or one that is not JSON.
    static os::Value toJSONObject(const std::string& self);
    static std::optional<os::Dictionary> toDictionary(const std::string& self);
    static std::optional<os::Array> toArray(const std::string& self);

    // --- regular expressions (ICU syntax, dot matches line breaks) ----------
    // A pattern that does not compile has no matches.
    static bool regexpCheck(const std::string& self, const std::string& pattern);
    // Every match in order; nothing when the pattern does not compile.
    static std::optional<std::vector<KRRegexMatch>> regexpMatchResults(const std::string& self,
                                                                        const std::string& pattern);
    // The matched substrings in order; nothing when there is no match.
    static std::optional<std::vector<std::string>> regexpMatch(const std::string& self, const std::string& pattern);
    static std::optional<std::string> regexpFirstMatch(const std::string& self, const std::string& pattern);
    // Every match replaced by `replacement` taken literally ("$1" stays "$1").
    // Nothing for an empty text; the text itself when nothing matches or when the
    // result would be empty.
    static std::optional<std::string> regexpReplace_replace(const std::string& self, const std::string& pattern,
                                                            const std::string& replacement);
    static bool isNumber(const std::string& self);
    static bool isLowercaseString(const std::string& self);
    static bool isUppercaseString(const std::string& self);

    // --- digests (over the bytes before the first zero byte) ---------------
    static std::string crc32(const std::string& self);               // "%08x"; "00000000" when empty
    static std::optional<std::string> md5(const std::string& self);  // lower-case hex; nothing when empty
    static std::optional<std::string> sha1(const std::string& self);

    // --- AES-ECB -----------------------------------------------------------
    // The plain bytes padded to whole 16-byte blocks, each pad byte holding the pad
    // count; a length that is already a multiple of 16 gets 16 bytes of value 0.
    // (That rule is a stored format: keep it.) The key is the first 16, 24 or 32
    // bytes of the key text. Nothing for an empty text, a key text shorter than the
    // key size, or a size other than 128, 192 and 256.
    static std::optional<os::Bytes> AESEncryptWithKey_bit(const std::string& self, std::string_view key, int bits);
    static std::optional<std::string> AESEncryptToHexStringWithKey_bit(const std::string& self, std::string_view key,
                                                                       int bits);

    // --- Base64 --------------------------------------------------------------
    static os::Bytes base64EncodeToData(const std::string& self);
    static std::string base64Encode(const std::string& self);
    static std::optional<os::Bytes> base64DecodeToData(const std::string& self);
    static std::optional<std::string> base64Decode(const std::string& self);  // nothing when not UTF-8

    static os::Bytes toUTF8Data(const std::string& self);

    // --- pinyin ---------------------------------------------------------------
    // The first character's reading, upper case, no tone, "ü" written "v"; nothing
    // when there is no reading (or the text is empty).
    static std::optional<std::string> toPinyinWithFirstCharactor(const std::string& self);
    // Each UTF-16 unit's first reading, `separator` after every reading but the
    // last unit's; units without a reading are copied, with no separator.
    static std::string toPinyinWithFormat_seperater(const std::string& self,
                                                    const std::optional<PinyinOutputFormat>& format,
                                                    const std::string& separator);
};
