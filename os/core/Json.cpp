// The only file that includes the JSON library: RapidJSON's SAX reader builds
// os::Values directly (no intermediate document), iteratively, with a depth bound.
// The library's own number conversion is not used: its full-precision path misreads
// (and in debug builds asserts on) numbers such as 0e100 or 61-digit mantissas.

#include "os/core/Json.h"

// The reader's 16-byte string and blank scans (every x86-64 processor has SSE2).
#if defined(__x86_64__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "os/core/Text.h"

namespace os::json {

namespace {

// Whether a number's text (already checked against the JSON grammar) lies above 1 in
// magnitude: the decimal exponent of its first significant digit is positive. Used
// to tell a number too big for a double from one that only rounds to zero.
bool aboveOne(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool significant = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    if (t[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (significant) continue;
      if (t[i] != '0') significant = true;
      else --magnitude;
    }
  }
  if (!significant) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    long long e = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) e = std::min(e * 10 + (t[i] - '0'), 1000000000LL);
    magnitude += negative ? -e : e;
  }
  return magnitude > 0;
}

// Integers become Int (UInt above the signed range); integers beyond 64 bits and
// numbers with a fraction or an exponent become Double. False for a number beyond
// the range of a double; one too small for a double reads as a (signed) zero.
bool readNumber(std::string_view t, Value& out) {
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (t.find_first_of(".eE") == std::string_view::npos) {
    if (t[0] == '-') {
      long long i = 0;
      auto r = std::from_chars(first, last, i);
      if (r.ec == std::errc() && r.ptr == last) {
        out = Value(i);
        return true;
      }
    } else {
      unsigned long long u = 0;
      auto r = std::from_chars(first, last, u);
      if (r.ec == std::errc() && r.ptr == last) {
        out = u <= static_cast<unsigned long long>(INT64_MAX) ? Value(static_cast<long long>(u)) : Value(u);
        return true;
      }
    }
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    if (aboveOne(t)) return false;
    d = t[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
    return false;
  }
  out = Value(d);
  return true;
}

// The raw bytes of the text are checked before parsing, but an escape for half of a
// surrogate pair ("\udc00", or a high half without its low half) decodes to the
// three-byte form of a surrogate, which is not UTF-8. Such escapes are refused. They
// can only come from a "\u" escape (`check`: the text has one), and always start with
// 0xED.
bool surrogatesPaired(bool check, const char* s, std::size_t n, std::string& error) {
  if (!check || !std::memchr(s, 0xED, n) || text::isValidUtf8(std::string_view(s, n))) return true;
  error = "unpaired surrogate escape in string";
  return false;
}

// Values wait on one stack until their container closes; then the container is made
// at its final size from the top of the stack (the reader counts the members). Texts
// wait as views of the decoded buffer (a nil in their place on the stack) and a
// container's keys and texts are made together, in one allocation, when it closes.
class Builder {
 public:
  struct Scratch {
    std::vector<Value> stack;
    // The waiting texts, and where each goes on the value stack.
    std::vector<std::string_view> texts;
    std::vector<std::size_t> slots;
  };
  Builder(Scratch& scratch, bool checkSurrogates)
      : stack_(scratch.stack), scratch_(scratch), checkSurrogates_(checkSurrogates) {}

  bool Null() { return add(Value::null()); }
  bool Bool(bool b) { return add(Value(b)); }
  // Numbers arrive as their text (the reader checks the grammar only) and are read
  // here with std::from_chars: exact, locale-free, and safe for any digit count.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    Value v;
    if (!readNumber(std::string_view(s, n), v)) {
      error = "number too big";
      return false;
    }
    return add(std::move(v));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (!wellFormed(s, n)) return false;
    if (depth_ == base_) {
      std::string_view text(s, n);
      Value v;
      Value::makeTexts(&text, 1, &v, true);
      return add(std::move(v));
    }
    return wait(s, n);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return wellFormed(s, n) && wait(s, n); }
  bool StartObject() { return open(); }
  bool EndObject(rapidjson::SizeType members) {
    makeTexts(stack_.size() - 2 * static_cast<std::size_t>(members));
    auto first = stack_.end() - 2 * static_cast<std::ptrdiff_t>(members);
    Value* pairs = stack_.data() + (stack_.size() - 2 * static_cast<std::size_t>(members));
    Dictionary d = Dictionary::fromKeysAndValues(pairs, pairs + 1, members, 2);
    stack_.erase(first, stack_.end());
    --depth_;
    return add(Value(std::move(d)));
  }
  bool StartArray() { return open(); }
  bool EndArray(rapidjson::SizeType elements) {
    makeTexts(stack_.size() - static_cast<std::size_t>(elements));
    auto first = stack_.end() - static_cast<std::ptrdiff_t>(elements);
    std::vector<Value> items(std::make_move_iterator(first), std::make_move_iterator(stack_.end()));
    stack_.erase(first, stack_.end());
    --depth_;
    return add(Value(Array(std::move(items))));
  }

  std::string finish() { return ""; }
  // The next value starts at `depth` of a text read by someone else (FlatReader):
  // containers nest up to kMaxDepth counted from the text's top, as in parse.
  void rebase(int depth) { depth_ = base_ = depth; }

  Value root;
  std::string error;

 private:
  bool wellFormed(const char* s, std::size_t n) { return surrogatesPaired(checkSurrogates_, s, n, error); }
  bool wait(const char* s, std::size_t n) {
    scratch_.texts.emplace_back(s, n);
    scratch_.slots.push_back(stack_.size());
    stack_.emplace_back();
    return true;
  }
  // Makes the waiting texts of the container whose values start at `from`.
  void makeTexts(std::size_t from) {
    auto& slots = scratch_.slots;
    std::size_t k = slots.size();
    while (k > 0 && slots[k - 1] >= from) --k;
    std::size_t n = slots.size() - k;
    if (n == 0) return;
    // The whole text was checked as UTF-8 and wellFormed() refused what escapes
    // could add that is not.
    Value::makeTexts(scratch_.texts.data() + k, n, stack_.data(), slots.data() + k, true);
    slots.resize(k);
    scratch_.texts.resize(k);
  }
  bool open() {
    if (depth_ >= kMaxDepth) {
      error = "nesting too deep";
      return false;
    }
    ++depth_;
    return true;
  }
  bool add(Value v) {
    if (depth_ == base_) root = std::move(v);
    else stack_.push_back(std::move(v));
    return true;
  }
  std::vector<Value>& stack_;
  Scratch& scratch_;
  bool checkSurrogates_;
  int depth_ = 0;
  int base_ = 0;  // the depth its value starts at (see rebase)
};

// What one thread reuses from parse to parse: the reader (and its working stack),
// the value stack and the buffer the text is decoded in.
struct ParserState {
  rapidjson::Reader reader;
  Builder::Scratch scratch;
  std::string buffer;
};

// The byte offset of the first byte that is not well-formed UTF-8.
std::size_t firstInvalidUtf8(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t len = text::utf8SequenceLength(t, i);
    if (len == 0) break;
    i += len;
  }
  return i;
}

}  // namespace

namespace {

// What parse and readFlat share: the text checked as UTF-8 up front, read in place by
// the reader into `handler` (made by `make` once it is known whether "\u" escapes need
// the surrogate check), and only blanks allowed after the value. The error, or "".
template <class Make>
std::string readText(std::string_view text, Make&& make) {
  if (text.empty()) return "empty text";
  // The whole text is checked as UTF-8 once, up front (a fast pass over ASCII runs),
  // so the reader copies strings without checking them byte by byte.
  // Only a backslash can start a "\u" escape, which needs the surrogate check below.
  bool backslash = false;
  if (!text::isValidUtf8(text, '\\', backslash))
    return "Invalid encoding in string. at offset " + std::to_string(firstInvalidUtf8(text));
  thread_local ParserState state;
  // Decoded in place in a copy that ends in a zero and is padded, so the reader's
  // 16-byte scans stay inside it.
  state.buffer.assign(text.data(), text.size());
  state.buffer.append(17, '\0');
  state.scratch.stack.clear();
  state.scratch.texts.clear();
  state.scratch.slots.clear();
  auto handler = make(state.scratch, backslash && text.find("\\u") != std::string_view::npos);
  rapidjson::InsituStringStream ss(state.buffer.data());
  constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                             rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
  rapidjson::ParseResult pr = state.reader.Parse<flags>(ss, *handler);
  state.scratch.stack.clear();
  state.scratch.texts.clear();
  state.scratch.slots.clear();
  if (pr.IsError()) {
    std::string error = !handler->error.empty() ? handler->error : rapidjson::GetParseError_En(pr.Code());
    return error + " at offset " + std::to_string(pr.Offset());
  }
  // Only blanks may follow the value (a zero byte inside the text ends the reader's
  // copy early, and is not a blank).
  for (std::size_t i = ss.Tell(); i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return "text after the value at offset " + std::to_string(i);
  }
  return handler->finish();
}

}  // namespace

ParseResult parse(std::string_view text) {
  ParseResult r;
  std::optional<Builder> builder;
  r.error = readText(text, [&](Builder::Scratch& scratch, bool checkSurrogates) {
    builder.emplace(scratch, checkSurrogates);
    return &*builder;
  });
  if (r.error.empty()) r.value = std::move(builder->root);
  return r;
}

namespace {

// Reads an object, and its object member `inner`, member by member: their members'
// values are made as the Builder makes them (a container by the Builder itself), but
// neither object is. Stops (error kLeftToParse) at whatever readFlat leaves to parse.
class FlatReader {
 public:
  FlatReader(Builder::Scratch& scratch, bool checkSurrogates, std::string_view inner)
      : nested_(scratch, checkSurrogates), inner_(inner), checkSurrogates_(checkSurrogates) {
    // Room for a usual object's members: no vector grows member by member.
    flat.outer.reserve(4);
    flat.inner.reserve(16);
    texts_.clear();
    textAt_.clear();
  }

  bool Null() { return nesting_ ? nested_.Null() : member(Value::null()); }
  bool Bool(bool b) { return nesting_ ? nested_.Bool(b) : member(Value(b)); }
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    if (nesting_) return nested_.RawNumber(s, n, copy);
    Value v;
    if (!readNumber(std::string_view(s, n), v)) {
      error = "number too big";
      return false;
    }
    return member(std::move(v));
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    if (nesting_) return nested_.String(s, n, copy);
    if (!wellFormed(s, n) || !member(Value())) return false;
    // Made with the others when the text is read (one allocation for them all).
    texts_.emplace_back(s, n);
    textAt_.emplace_back(depth_ == 2, members().size() - 1);
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (nesting_) return nested_.Key(s, n, copy);
    if (!wellFormed(s, n)) return false;
    key_ = std::string_view(s, n);
    // A key twice in one object: left to parse (its dictionary keeps one of them).
    for (const auto& m : members())
      if (m.key == key_) return leaveToParse();
    if (depth_ == 1 && innerSeen_ && key_ == inner_) return leaveToParse();
    return true;
  }
  bool StartObject() {
    if (nesting_) return ++nesting_, nested_.StartObject();
    if (depth_ == 0) return depth_ = 1, true;
    if (depth_ == 1 && key_ == inner_) {
      innerSeen_ = true;
      depth_ = 2;
      return true;
    }
    return startNested() && nested_.StartObject();
  }
  bool EndObject(rapidjson::SizeType members) {
    if (nesting_) return nested_.EndObject(members) && endNested();
    --depth_;
    return true;
  }
  bool StartArray() {
    if (nesting_) return ++nesting_, nested_.StartArray();
    if (depth_ == 0) return leaveToParse();
    return startNested() && nested_.StartArray();
  }
  bool EndArray(rapidjson::SizeType elements) { return nested_.EndArray(elements) && endNested(); }

  // After the text was read: its texts made, and the error for a text whose shape
  // readFlat leaves to parse.
  std::string finish() {
    if (!innerSeen_) return kLeftToParse;
    places_.clear();
    for (auto [inInner, i] : textAt_) places_.push_back(&(inInner ? flat.inner : flat.outer)[i].value);
    // The whole text was checked as UTF-8 and wellFormed() refused what escapes could
    // add that is not.
    if (!texts_.empty()) Value::makeTexts(texts_.data(), texts_.size(), places_.data(), true);
    return "";
  }

  static constexpr const char* kLeftToParse = "left to parse";
  FlatObject flat;
  std::string error;

 private:
  std::vector<Member>& members() { return depth_ == 2 ? flat.inner : flat.outer; }
  bool member(Value v) {
    if (depth_ == 0) return leaveToParse();  // not an object
    members().push_back({std::string(key_), std::move(v)});
    return true;
  }
  bool startNested() {
    nested_.rebase(depth_);
    nesting_ = 1;
    return true;
  }
  bool endNested() {
    if (--nesting_ == 0) return member(std::move(nested_.root));
    return true;
  }
  bool leaveToParse() {
    error = kLeftToParse;
    return false;
  }
  bool wellFormed(const char* s, std::size_t n) { return surrogatesPaired(checkSurrogates_, s, n, error); }

  Builder nested_;
  std::string_view inner_;
  bool checkSurrogates_;
  int depth_ = 0;    // 1: in the object, 2: in its member `inner`
  int nesting_ = 0;  // containers open in a member's value (read by nested_)
  bool innerSeen_ = false;
  std::string_view key_;
  // The texts waiting to be made (kept by the thread from read to read).
  static thread_local std::vector<std::string_view> texts_;
  static thread_local std::vector<std::pair<bool, std::size_t>> textAt_;  // (in `inner`, index) of each
  static thread_local std::vector<Value*> places_;
};

thread_local std::vector<std::string_view> FlatReader::texts_;
thread_local std::vector<std::pair<bool, std::size_t>> FlatReader::textAt_;
thread_local std::vector<Value*> FlatReader::places_;

}  // namespace

std::optional<FlatObject> readFlat(std::string_view text, std::string_view inner) {
  std::optional<FlatReader> reader;
  std::string error = readText(text, [&](Builder::Scratch& scratch, bool checkSurrogates) {
    reader.emplace(scratch, checkSurrogates, inner);
    return &*reader;
  });
  if (!error.empty()) return std::nullopt;
  return std::move(reader->flat);
}

namespace {

// Which bytes a text cannot hold as they are: 1 for a byte written as an escape, 2
// for the first byte of a character beyond ASCII (checked as UTF-8), 0 for the rest.
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

// The text being written, grown by doubling and written through a pointer.
class Out {
 public:
  explicit Out(std::string& s) : s_(s) {
    s_.resize(256);
    cur_ = s_.data();
    end_ = cur_ + s_.size();
  }
  char* room(std::size_t k) {
    if (static_cast<std::size_t>(end_ - cur_) < k) [[unlikely]]
      grow(k);
    return cur_;
  }
  void put(char c) {
    *room(1) = c;
    ++cur_;
  }
  void append(const char* p, std::size_t k) {
    std::memcpy(room(k), p, k);
    cur_ += k;
  }
  void advance(std::size_t k) { cur_ += k; }  // after writing k bytes at room()
  template <std::size_t N> void literal(const char (&t)[N]) { append(t, N - 1); }
  void finish() { s_.resize(static_cast<std::size_t>(cur_ - s_.data())); }

 private:
  [[gnu::noinline]] void grow(std::size_t k) {
    std::size_t used = static_cast<std::size_t>(cur_ - s_.data());
    s_.resize(std::max(s_.size() * 2, used + k));
    cur_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }
  std::string& s_;
  char* cur_;
  char* end_;
};

// The k (0 < k < 8) bytes at q as one word, filled up with `fill` beyond them, read
// without a call (two overlapping loads).
std::uint64_t loadShort(const char* q, std::size_t k, std::uint64_t fill) {
  std::uint64_t w;
  if (k >= 4) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, q, 4);
    std::memcpy(&hi, q + k - 4, 4);
    w = lo | (static_cast<std::uint64_t>(hi) << (8 * (k - 4)));
  } else {
    auto b = [&](std::size_t j) { return static_cast<std::uint64_t>(static_cast<unsigned char>(q[j])) << (8 * j); };
    w = b(0) | b(k / 2) | b(k - 1);
  }
  std::uint64_t mask = (std::uint64_t{1} << (8 * k)) - 1;
  return (w & mask) | (fill & ~mask);
}

// Copies n bytes; short runs (most keys and many texts) without a call.
void copyBytes(char* d, const char* s, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n > 0 && n < 4) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  } else if (n > 16) {
    std::memcpy(d, s, n);
  }
}

// Runs of bytes that need no escape are copied whole; each character beyond ASCII
// is checked as it is passed (unless the text was checked when it was made), so a
// text that is not UTF-8 is refused.
bool writeString(Out& out, const std::string& s, bool checked, std::string& error) {
  out.room(s.size() + 2);
  out.put('"');
  const char* p = s.data();
  std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  // Bytes beyond ASCII stop the eight-byte scan only when they must be checked.
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const std::uint64_t stopHigh = checked ? 0 : highs;
  for (std::size_t i = 0; i < n;) {
    // Eight plain bytes at a time: none below 0x20, no quote and no backslash (and
    // none beyond ASCII, unless checked). A byte of 0x80 and above never counts as
    // below 0x20.
    auto hasZeroByte = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    auto plain = [&](std::uint64_t w) {
      return !((w & stopHigh) | ((w - ones * 0x20) & ~w & highs) | hasZeroByte(w ^ (ones * '"')) | hasZeroByte(w ^ (ones * '\\')));
    };
    for (std::uint64_t w; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (!plain(w)) break;
    }
    if (i < n && n - i < 8) {
      // The last few bytes as one word, filled up with plain letters.
      if (plain(loadShort(p + i, n - i, ones * 'a'))) i = n;
    }
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(p[i]);
    std::uint8_t cls = kByteClass[c];
    if (cls == 0 || (cls == 2 && checked)) {
      ++i;
      continue;
    }
    if (cls == 2) {
      std::size_t len = text::utf8SequenceLength(s, i);
      if (len == 0) {
        error = "text is not valid UTF-8";
        return false;
      }
      i += len;
      continue;
    }
    out.append(p + run, i - run);
    switch (c) {
      case '"': out.literal("\\\""); break;
      case '\\': out.literal("\\\\"); break;
      case '\n': out.literal("\\n"); break;
      case '\r': out.literal("\\r"); break;
      case '\t': out.literal("\\t"); break;
      case '\b': out.literal("\\b"); break;
      case '\f': out.literal("\\f"); break;
      default: {
        static const char* hex = "0123456789abcdef";
        const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(escape, 6);
      }
    }
    run = ++i;
  }
  char* d = out.room(n - run + 1);
  copyBytes(d, p + run, n - run);
  d[n - run] = '"';
  out.advance(n - run + 1);
  return true;
}

void appendNumber(Out& out, auto v) {
  constexpr std::size_t kRoom = 40;  // more than any integer's or double's text
  char* p = out.room(kRoom);
  auto res = std::to_chars(p, p + kRoom, v);  // for a double: the shortest text that reads back the same
  out.advance(static_cast<std::size_t>(res.ptr - p));
}

void writeNumber(Out& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      if (v.toBool()) out.literal("true");
      else out.literal("false");
      return;
    case Value::Kind::Int: appendNumber(out, v.toInt()); return;
    case Value::Kind::UInt: appendNumber(out, v.toUInt()); return;
    default: {
      double d = v.toDouble();
      if (d == std::floor(d) && std::fabs(d) < 1e15) appendNumber(out, static_cast<long long>(d));
      else appendNumber(out, d);
    }
  }
}

bool writeValue(Out& out, const Value& v, bool pretty, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nesting too deep";
    return false;
  }
  auto newline = [&](int d) {
    if (!pretty) return;
    std::size_t k = static_cast<std::size_t>(d) * 2 + 1;
    char* p = out.room(k);
    p[0] = '\n';
    std::memset(p + 1, ' ', k - 1);
    out.advance(k);
  };
  switch (v.kind()) {
    case Value::Kind::Nil:
    case Value::Kind::KRNull:
    case Value::Kind::Null: out.literal("null"); return true;
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
      if (v.kind() == Value::Kind::Double && !std::isfinite(v.toDouble())) {
        error = "invalid number in JSON write";
        return false;
      }
      writeNumber(out, v);
      return true;
    case Value::Kind::String: return writeString(out, v.str(), v.isCheckedUtf8(), error);
    case Value::Kind::Array: {
      auto a = v.array();
      out.put('[');
      bool first = true;
      for (const auto& item : a) {
        if (!first) out.put(',');
        newline(depth + 1);
        if (!writeValue(out, item, pretty, depth + 1, error)) return false;
        first = false;
      }
      if (!a.empty()) newline(depth);
      out.put(']');
      return true;
    }
    case Value::Kind::Dictionary: {
      auto d = v.dict();
      out.put('{');
      bool first = true;
      for (const auto& [k, item] : d) {
        if (!k.isString()) {
          error = "dictionary key is not a text";
          return false;
        }
        if (!first) out.put(',');
        newline(depth + 1);
        if (!writeString(out, k.str(), k.isCheckedUtf8(), error)) return false;
        if (pretty) out.literal(" : ");
        else out.put(':');
        if (!writeValue(out, item, pretty, depth + 1, error)) return false;
        first = false;
      }
      if (!d.empty()) newline(depth);
      out.put('}');
      return true;
    }
    default: error = "value of class " + v.className() + " is not JSON"; return false;
  }
}

}  // namespace

WriteResult write(const Value& value, bool pretty) {
  WriteResult r;
  if (!value.isArray() && !value.isDictionary() && !value.isString() && !value.isNumber() && !value.isNull()) {
    // A bare nil has no JSON form.
    if (value.isNil()) {
      r.error = "nil is not JSON";
      return r;
    }
  }
  Out out(r.text);
  if (writeValue(out, value, pretty, 0, r.error)) out.finish();
  else r.text.clear();
  return r;
}

}  // namespace os::json
