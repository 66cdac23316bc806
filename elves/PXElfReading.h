#pragma once
// Reading one field of a reply object the way every elf model does: a number may come
// as a JSON number or as numeric text; a missing key reads as 0, 0.0, false or "".

#include <cstdint>
#include <string>

#include "os/core/Value.h"

namespace elfread {

inline std::int64_t integer(const os::Dictionary& d, const char* key) {
  auto v = d.get(key).integerReading();
  if (v) return *v;
  auto n = d.get(key).numericValue();
  return n ? static_cast<std::int64_t>(*n) : 0;
}
inline double real(const os::Dictionary& d, const char* key) {
  auto n = d.get(key).numericValue();
  return n ? *n : 0.0;
}
inline bool flag(const os::Dictionary& d, const char* key) { return d.get(key).toBool(); }
inline std::string text(const os::Dictionary& d, const char* key) {
  os::Value v = d.get(key);
  if (v.isString()) return v.str();
  if (v.isNumber()) return v.description();
  return {};
}

}  // namespace elfread
