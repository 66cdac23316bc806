// The only file that includes the JSON library: RapidJSON's SAX reader builds
// os::Values directly (no intermediate document), iteratively, with a depth bound.
// The library's own number conversion is not used: its full-precision path misreads
// (and in debug builds asserts on) numbers such as 0e100 or 61-digit mantissas.

#include "os/core/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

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

class Builder {
 public:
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
    return add(Value(std::string(s, n)));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (!wellFormed(s, n)) return false;
    pendingKey = Value(std::string(s, n));
    return true;
  }
  bool StartObject() { return open(Value(Dictionary())); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Value(Array())); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Value root;
  std::string error;

 private:
  // The raw bytes of the text are checked by the reader, but an escape for half of a
  // surrogate pair ("\udc00", or a high half without its low half) decodes to the
  // three-byte form of a surrogate, which is not UTF-8. Such escapes are refused.
  // Surrogates in that form always start with 0xED, so most texts skip the check.
  bool wellFormed(const char* s, std::size_t n) {
    if (!std::memchr(s, 0xED, n) || text::isValidUtf8(std::string_view(s, n))) return true;
    error = "unpaired surrogate escape in string";
    return false;
  }
  bool open(Value container) {
    if (stack.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error = "nesting too deep";
      return false;
    }
    // The container's handle is taken once here, so adding to it later costs no
    // reference-count traffic per element.
    Level level;
    level.isArray = container.isArray();
    if (level.isArray) level.array = container.array();
    else level.dict = container.dict();
    if (!add(std::move(container))) return false;
    stack.push_back(std::move(level));
    return true;
  }
  bool close() {
    stack.pop_back();
    return true;
  }
  bool add(Value v) {
    if (stack.empty()) {
      root = std::move(v);
    } else if (stack.back().isArray) {
      stack.back().array.push_back(std::move(v));
    } else {
      stack.back().dict.set(pendingKey, std::move(v));
    }
    return true;
  }
  struct Level {
    bool isArray = false;
    Array array;
    Dictionary dict;
  };
  std::vector<Level> stack;
  Value pendingKey;
};

}  // namespace

ParseResult parse(std::string_view text) {
  ParseResult r;
  if (text.empty()) {
    r.error = "empty text";
    return r;
  }
  Builder b;
  rapidjson::Reader reader;
  rapidjson::MemoryStream ms(text.data(), text.size());
  constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                             rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
  rapidjson::ParseResult pr = reader.Parse<flags>(ms, b);
  if (pr.IsError()) {
    r.error = !b.error.empty() ? b.error : rapidjson::GetParseError_En(pr.Code());
    r.error += " at offset " + std::to_string(pr.Offset());
    return r;
  }
  // Only blanks may follow the value.
  for (std::size_t i = ms.Tell(); i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      r.error = "text after the value at offset " + std::to_string(i);
      return r;
    }
  }
  r.value = std::move(b.root);
  return r;
}

namespace {

bool writeString(std::string& out, const std::string& s, std::string& error) {
  bool checked = false;  // texts are checked once, at their first byte beyond ASCII
  out += '"';
  for (unsigned char c : s) {
    if (c >= 0x80 && !checked) {
      if (!text::isValidUtf8(s)) {
        error = "text is not valid UTF-8";
        return false;
      }
      checked = true;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return true;
}

void writeNumber(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: out += v.toBool() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(v.toInt()); return;
    case Value::Kind::UInt: out += std::to_string(v.toUInt()); return;
    default: {
      double d = v.toDouble();
      if (d == std::floor(d) && std::fabs(d) < 1e15) {
        out += std::to_string(static_cast<long long>(d));
        return;
      }
      char buf[40];
      auto res = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back the same
      out.append(buf, res.ptr);
    }
  }
}

bool writeValue(std::string& out, const Value& v, bool pretty, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nesting too deep";
    return false;
  }
  auto newline = [&](int d) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  switch (v.kind()) {
    case Value::Kind::Nil:
    case Value::Kind::KRNull:
    case Value::Kind::Null: out += "null"; return true;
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
    case Value::Kind::String: return writeString(out, v.str(), error);
    case Value::Kind::Array: {
      auto a = v.array();
      out += '[';
      bool first = true;
      for (const auto& item : a) {
        if (!first) out += ',';
        newline(depth + 1);
        if (!writeValue(out, item, pretty, depth + 1, error)) return false;
        first = false;
      }
      if (!a.empty()) newline(depth);
      out += ']';
      return true;
    }
    case Value::Kind::Dictionary: {
      auto d = v.dict();
      out += '{';
      bool first = true;
      for (const auto& [k, item] : d) {
        if (!k.isString()) {
          error = "dictionary key is not a text";
          return false;
        }
        if (!first) out += ',';
        newline(depth + 1);
        if (!writeString(out, k.str(), error)) return false;
        out += pretty ? " : " : ":";
        if (!writeValue(out, item, pretty, depth + 1, error)) return false;
        first = false;
      }
      if (!d.empty()) newline(depth);
      out += '}';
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
  r.text.reserve(256);
  if (!writeValue(r.text, value, pretty, 0, r.error)) r.text.clear();
  return r;
}

}  // namespace os::json
