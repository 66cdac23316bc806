#pragma once
// JSON text <-> os::Value. Parsing lives in Json.cpp alone (RapidJSON), so no
// header of the JSON library reaches the rest of the tree.

#include <string>
#include <string_view>

#include "os/core/Value.h"

namespace os::json {

struct ParseResult {
  Value value;        // nil when the text is not valid JSON
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Objects become dictionaries (in document order), arrays arrays, numbers Int, UInt
// or Double, true/false Bool, null the platform null. Malformed text (truncated,
// wrong nesting, invalid UTF-8, a number out of range, nesting deeper than
// kMaxDepth) gives a nil value and an error, never a crash.
constexpr int kMaxDepth = 512;
ParseResult parse(std::string_view text);

// Writes a value as JSON. Texts, numbers, Bool, nulls (KRNull and null write null),
// arrays and dictionaries are written; dictionary keys are written as texts.
// Dates, data, objects and blocks are not JSON: they make the result nil (empty
// optional) with an error, as the platform's serializer refuses them.
struct WriteResult {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};
WriteResult write(const Value& value, bool pretty = false);

}  // namespace os::json
