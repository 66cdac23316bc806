/*
 * Converts single JSON members to text, integer, double or flag. Each reader tries a text first
 * and then the number kinds, with Bool counted as a number; for other kinds the three
 * out-parameter readers return false with the output untouched, and readText() returns nil. The
 * header's helpers rely on that to leave a model's field as it was.
 */
#include "app/base/ModelJSON.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace modeljson {

namespace {

bool isNumber(const os::Value& v) {
  auto k = v.kind();
  return k == os::Value::Kind::Int || k == os::Value::Kind::UInt || k == os::Value::Kind::Double ||
         k == os::Value::Kind::Bool;
}

// The leading decimal number of a text, the platform's way (leading spaces, a sign,
// digits, a fraction); 0 when there is none.
double leadingNumber(const std::string& s) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  char* end = nullptr;
  double d = std::strtod(p, &end);
  // A text with no number, or one that overflows such as "1e999", gives 0.
  if (end == p || !std::isfinite(d)) return 0;
  return d;
}

}  // namespace

os::Value readText(const os::Value& member) {
  if (member.isString()) return member;
  switch (member.kind()) {
    case os::Value::Kind::Int: return os::Value(std::to_string(member.toInt()));
    case os::Value::Kind::UInt: return os::Value(std::to_string(member.toUInt()));
    case os::Value::Kind::Bool: return os::Value(member.toBool() ? "1" : "0");
    case os::Value::Kind::Double: {
      double d = member.toDouble();
      // A whole double is written without a fraction, so 3.0 gives "3". The 1e15 bound keeps the
      // cast within range; larger values take the stream below.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return os::Value(std::to_string((long long)d));
      std::ostringstream ss;
      // 17 significant digits let a double be read back exactly, at the price of 0.1 coming out as
      // "0.10000000000000001".
      ss.precision(17);
      ss << d;
      return os::Value(ss.str());
    }
    default: return {};
  }
}

bool readInt(const os::Value& member, std::int64_t* out) {
  if (member.isString()) {
    const std::string& s = member.str();
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    char* end = nullptr;
    // Stops at the first character that is not a digit, so "12.9" gives 12.
    long long n = std::strtoll(p, &end, 10);
    *out = end == p ? 0 : n;
    return true;
  }
  if (!isNumber(member)) return false;
  if (member.kind() == os::Value::Kind::Double) {
    // The limit lies just under the largest 64-bit integer, because casting a double beyond the
    // range is undefined; such values become 0.
    double d = member.toDouble();
    *out = std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  } else {
    *out = member.toInt();
  }
  return true;
}

bool readDouble(const os::Value& member, double* out) {
  if (member.isString()) {
    *out = leadingNumber(member.str());
    return true;
  }
  if (!isNumber(member)) return false;
  *out = member.toDouble();
  return true;
}

bool readFlag(const os::Value& member, bool* out) {
  if (member.isString()) {
    // YES for a text starting with Y, y, T, t or a digit 1-9 (after spaces and zeros).
    const std::string& s = member.str();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    // For "-05" the sign and the zero are skipped and '5' gives YES; "0" runs out of characters
    // and gives NO.
    char c = i < s.size() ? s[i] : '\0';
    *out = c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    return true;
  }
  if (!isNumber(member)) return false;
  *out = member.kind() == os::Value::Kind::Double ? member.toDouble() != 0 : member.toInt() != 0;
  return true;
}

}  // namespace modeljson
