// The only file that includes the JSON library: RapidJSON's SAX reader builds
// os::Values directly (no intermediate document), iteratively, with a depth bound.

#include "os/core/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace os::json {

namespace {

class Builder {
 public:
  bool Null() { return add(Value::null()); }
  bool Bool(bool b) { return add(Value(b)); }
  bool Int(int i) { return add(Value(static_cast<long long>(i))); }
  bool Uint(unsigned u) { return add(Value(static_cast<long long>(u))); }
  bool Int64(int64_t i) { return add(Value(static_cast<long long>(i))); }
  bool Uint64(uint64_t u) {
    if (u <= static_cast<uint64_t>(INT64_MAX)) return add(Value(static_cast<long long>(u)));
    return add(Value(static_cast<unsigned long long>(u)));
  }
  bool Double(double d) {
    if (!std::isfinite(d)) {
      error = "number out of range";
      return false;
    }
    return add(Value(d));
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Value(std::string(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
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
                             rapidjson::kParseFullPrecisionFlag | rapidjson::kParseStopWhenDoneFlag;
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

void writeString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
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
    case Value::Kind::String: writeString(out, v.str()); return true;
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
        writeString(out, k.str());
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
