#pragma once
// XML property lists <-> os::Value (dictionaries, arrays, strings, integers, reals,
// booleans, dates, data).

#include <string>
#include <string_view>

#include "os/core/Value.h"

namespace os::plist {

struct ParseResult {
  Value value;
  std::string error;
  bool ok() const { return error.empty(); }
};

ParseResult parse(std::string_view xml);
// Writes the XML form; values a property list cannot hold make an error.
struct WriteResult {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};
WriteResult write(const Value& value);

// File helpers: read a property-list file; write one atomically (temporary file and
// rename) with the given permissions.
ParseResult readFile(const std::string& path);
bool writeFile(const Value& value, const std::string& path, unsigned mode = 0644);

}  // namespace os::plist
