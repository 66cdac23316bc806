#pragma once
// The JSON-to-model mapper's rules, as small readers and writers the models use:
//
// Reading a member into a field: a text field takes a text, or a number written as
// its decimal text; a number field takes a number, or the leading number of a text
// ("12" and "12abc" give 12, "abc" gives 0); a flag takes true/false, a number (not 0
// is YES) or a text read the platform's way ("YES", "true", "1"...). Null, and members
// of any other JSON type, leave the field as it was. Missing members leave it too.
//
// Writing: texts as strings (an absent text is left out), numbers as numbers, flags as
// true or false.

#include <cstdint>
#include <string>

#include "os/core/Value.h"

namespace modeljson {

// The member as text: the text itself, or a number's decimal text; nil otherwise.
os::Value readText(const os::Value& member);
// Assigns when the member can be read; returns whether it could.
bool readInt(const os::Value& member, std::int64_t* out);
bool readDouble(const os::Value& member, double* out);
bool readFlag(const os::Value& member, bool* out);

template <class T>
void readIntInto(const os::Dictionary& d, const char* key, T* field) {
  std::int64_t v;
  if (readInt(d.get(key), &v)) *field = static_cast<T>(v);
}
inline void readTextInto(const os::Dictionary& d, const char* key, os::Value* field) {
  os::Value v = readText(d.get(key));
  if (!v.isNil()) *field = v;
}
inline void readFlagInto(const os::Dictionary& d, const char* key, bool* field) { readFlag(d.get(key), field); }
inline void readDoubleInto(const os::Dictionary& d, const char* key, double* field) { readDouble(d.get(key), field); }

// Sets the member when the text is present.
inline void writeText(os::Dictionary& d, const char* key, const os::Value& text) {
  if (text.isString()) d.set(key, text);
}

// A text value's string ("" for an absent one).
inline std::string textOf(const os::Value& text) { return text.isString() ? text.str() : std::string(); }

}  // namespace modeljson
