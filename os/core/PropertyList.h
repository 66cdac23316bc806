#pragma once
// XML property lists <-> os::Value (dictionaries, arrays, strings, integers, reals,
// booleans, dates, data).

#include <cstddef>
#include <string>
#include <string_view>

#include "os/core/Value.h"

namespace os::plist {

struct ParseResult {
  Value value;
  std::string error;
  bool ok() const { return error.empty(); }
};

// A date that cannot be read, or lies outside the years 0000-9999, reads as absent
// (its dictionary entry or array element is left out; alone, it is an error), so one
// damaged entry does not cost the rest of the file.
ParseResult parse(std::string_view xml);
// Writes the XML form; values a property list cannot hold (dates outside the years
// 0000-9999 among them) make an error. Texts read back exactly as written.
struct WriteResult {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};
WriteResult write(const Value& value);

// File helpers: read a property-list file; write one atomically (temporary file and
// rename) with the given permissions.
//
// `maxBytes` bounds what a stored file may cost: a file larger than that is not read
// (an error, as a damaged one), and a value whose text would be larger is not
// written (false). Stored files are read at launch, so one that grew without bound
// must not hold the application up or fill its memory.
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);
ParseResult readFile(const std::string& path, std::size_t maxBytes = kNoSizeLimit);
bool writeFile(const Value& value, const std::string& path, unsigned mode = 0644,
               std::size_t maxBytes = kNoSizeLimit);

}  // namespace os::plist
