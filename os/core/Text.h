#pragma once
// UTF-16 views of UTF-8 texts. The system counts text lengths and ranges in UTF-16
// code units (as the platform's strings do), while os::Value stores UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace os::text {

struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const Range&) const = default;
};
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

bool isValidUtf8(std::string_view s);
// The same check, noting on the way whether the ASCII byte `watch` occurs (`seen`).
bool isValidUtf8(std::string_view s, char watch, bool& seen);
// The length of the well-formed UTF-8 sequence that starts at byte i (1 for ASCII),
// 0 when the bytes there are not one (or i is past the end).
inline std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  auto cont = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
  unsigned c = at(i);
  if (c < 0x80) return i < s.size() ? 1 : 0;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // No overlong form (E0 A0..), no surrogate (ED 80..9F).
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // No overlong form (F0 90..), nothing past U+10FFFF (F4 80..8F).
    unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}
std::u16string toUtf16(std::string_view utf8);   // invalid bytes become U+FFFD
std::string toUtf8(std::u16string_view utf16);   // lone surrogates become U+FFFD
// The UTF-8 bytes of one code point (e.g. from a numeric character reference);
// empty for 0, a surrogate or a value past U+10FFFF.
std::string fromCodePoint(unsigned long codePoint);
std::size_t utf16Length(std::string_view utf8);
// Substring by UTF-16 range (clamped to the text).
std::string substringUtf16(std::string_view utf8, Range r);
// The range of the composed character sequence (grapheme cluster) holding the
// UTF-16 index: an emoji with modifiers or a letter with combining marks is one.
Range composedCharacterRange(std::string_view utf8, std::size_t utf16Index);
// Composed character sequences in order, each as its UTF-16 range.
std::vector<Range> composedCharacters(std::string_view utf8);
// ASCII letters lowered, every other byte as it is: schemes, host names and header
// field names compare this way, whatever the locale.
std::string asciiLowercase(std::string s);
// The two texts are equal when ASCII letters are compared without their case
// (no copies made).
bool asciiCaseEqual(std::string_view a, std::string_view b);
// Without the blanks, tabs, CRs and LFs at either end.
std::string trimmed(std::string_view s);

}  // namespace os::text
