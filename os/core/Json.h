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
// or Double, true/false Bool, null the platform null. Numbers are read exactly (the
// nearest double); one too small for a double reads as zero. Malformed text
// (truncated, wrong nesting, invalid UTF-8 or an escape for half of a surrogate
// pair, a number beyond the range of a double, nesting deeper than kMaxDepth) gives
// a nil value and an error, never a crash.
constexpr int kMaxDepth = 512;
ParseResult parse(std::string_view text);

// Writes a value as JSON. Texts, numbers, Bool, nulls (KRNull and null write null),
// arrays and dictionaries are written; dictionary keys are written as texts.
// Dates, data, objects and blocks are not JSON: they make the result nil (empty
// optional) with an error, as the platform's serializer refuses them. So do texts
// that are not valid UTF-8 and infinite or NaN numbers: what is written reads back.
struct WriteResult {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};
WriteResult write(const Value& value, bool pretty = false);

}  // namespace os::json
