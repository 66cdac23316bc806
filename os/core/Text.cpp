#include "os/core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace os::text {

namespace {

// Decodes one code point; invalid sequences give U+FFFD and consume one byte.
char32_t decode(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (c < 0x80) { ++i; return c; }
  if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(i + 1)) {
    char32_t cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return cp;
  }
  if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    char32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) { i += 3; return cp; }
  }
  if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    char32_t cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) { i += 4; return cp; }
  }
  ++i;
  return 0xFFFD;
}

void encode(std::string& out, char32_t cp) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
  else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18)); out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string fromCodePoint(unsigned long cp) {
  std::string out;
  if (cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) encode(out, static_cast<char32_t>(cp));
  return out;
}

namespace {
template <bool Watch> bool validUtf8(std::string_view s, char watch, bool& seen) {
  const char* p = s.data();
  std::size_t n = s.size();
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const std::uint64_t watched = ones * static_cast<unsigned char>(watch);
  bool tailLooked = false;
  for (std::size_t i = 0; i < n;) {
    // ASCII runs eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & highs) == 0) {
        if constexpr (Watch) {
          std::uint64_t w = word ^ watched;  // a zero byte where `watch` is
          if ((w - ones) & ~w & highs) seen = true;
        }
        i += 8;
        continue;
      }
    } else if (!Watch && !tailLooked) {
      // The last few bytes: when none is past ASCII, there is nothing left to check.
      tailLooked = true;
      unsigned any = 0;
      for (std::size_t k = i; k < n; ++k) any |= static_cast<unsigned char>(p[k]);
      if (any < 0x80) return true;
    }
    unsigned c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      if constexpr (Watch) {
        if (c == static_cast<unsigned char>(watch)) seen = true;
      }
      ++i;
      continue;
    }
    // Three-byte characters whose second byte may be any continuation byte (most
    // of the BMP, CJK included) are checked here; the rest by the full rules.
    // A run of them (a CJK text) stays in this loop.
    auto common3 = [](unsigned b) { return ((b >= 0xE1 && b <= 0xEC) || b >= 0xEE) && b <= 0xEF; };
    if (common3(c) && i + 3 <= n) {
      do {
        if ((static_cast<unsigned char>(p[i + 1]) & 0xC0) != 0x80 || (static_cast<unsigned char>(p[i + 2]) & 0xC0) != 0x80)
          return false;
        i += 3;
      } while (i + 3 <= n && common3(static_cast<unsigned char>(p[i])));
      continue;
    }
    std::size_t len = utf8SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}
}  // namespace

bool isValidUtf8(std::string_view s) {
  // Most texts are ASCII throughout, and most are short (names, numbers, keys): such
  // a text is told by a few reads of its words (the last one may overlap the one
  // before it), without going byte by byte.
  const char* p = s.data();
  std::size_t n = s.size();
  if (n >= 8) {
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      if (word & highs) break;
    }
    if (i + 8 > n) {
      std::memcpy(&word, p + n - 8, 8);
      if (!(word & highs)) return true;
    }
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    if (!((head | tail) & 0x80808080u)) return true;
  } else {
    unsigned any = 0;
    for (std::size_t k = 0; k < n; ++k) any |= static_cast<unsigned char>(p[k]);
    if (any < 0x80) return true;
  }
  bool unused = false;
  return validUtf8<false>(s, 0, unused);
}

bool isValidUtf8(std::string_view s, char watch, bool& seen) {
  seen = false;
  return validUtf8<true>(s, watch, seen);
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = decode(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    encode(out, c);
  }
  return out;
}

std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) n += decode(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string substringUtf16(std::string_view utf8, Range r) {
  std::u16string u = toUtf16(utf8);
  if (r.location >= u.size()) return {};
  return toUtf8(std::u16string_view(u).substr(r.location, r.length));
}

namespace {
// Calls `each` with every composed character sequence of the text in order, until it
// returns false: a caller after one index stops there instead of segmenting a long
// text to its end.
template <typename Each>
void forEachComposedCharacter(std::string_view utf8, Each each) {
  icu::UnicodeString us = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    for (int32_t i = 0; i < us.length(); ++i)
      if (!each(Range{static_cast<std::size_t>(i), 1})) return;
    return;
  }
  it->setText(us);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    if (!each(Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)})) return;
}
}  // namespace

std::vector<Range> composedCharacters(std::string_view utf8) {
  std::vector<Range> out;
  forEachComposedCharacter(utf8, [&](Range r) {
    out.push_back(r);
    return true;
  });
  return out;
}

Range composedCharacterRange(std::string_view utf8, std::size_t utf16Index) {
  Range found{utf16Index, 0};
  forEachComposedCharacter(utf8, [&](Range r) {
    if (utf16Index < r.location) return false;
    if (utf16Index < r.end()) {
      found = r;
      return false;
    }
    return true;
  });
  return found;
}

std::string trimmed(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string asciiLowercase(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool asciiCaseEqual(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace os::text
