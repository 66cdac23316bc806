#pragma once
// JSON text <-> os::Value. Parsing lives in Json.cpp alone (RapidJSON), so no
// header of the JSON library reaches the rest of the tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One member of an object read flat: its key and its value as parse makes it.
struct Member {
  std::string key;
  Value value;
};
struct FlatObject {
  // The object's members but `inner`, in document order.
  std::vector<Member> outer;
  // The members of its member `inner`, in document order.
  std::vector<Member> inner;
};
// An object whose member `inner` is an object, read without making either object (a
// reader that wants only their members skips making two dictionaries and their keys).
// The text is checked and its values made as parse does. Nothing (nullopt) when parse
// would not give such an object, or when a key repeats in either object: read those
// with parse.
std::optional<FlatObject> readFlat(std::string_view text, std::string_view inner);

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
