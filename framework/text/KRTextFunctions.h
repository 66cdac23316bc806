#pragma once
// Plain text and path functions under the framework's string, array and dictionary
// helpers and its file cache. No state; the random ones draw from arc4random.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path components of `path` as the platform splits them: a leading "/" for an
// absolute path, then the names between separators (empty names dropped).
std::vector<std::string> KRPathComponents(std::string_view path);

// The leading components that A and B share, each written as "/name"; components
// that are "/" are passed over. Nothing when either path has no components or they
// share none.
std::optional<std::string> KRCommonRootPath(std::string_view a, std::string_view b);

// Hexadecimal text to number: one leading "#" (or "0x" when at least 3 characters
// long) is passed over, then at most 16 digits are read. Any character that is not
// a hexadecimal digit among them makes the result 0; so does an empty remainder.
std::uint64_t KRHexToUInt64(std::string_view hex);

// The application's caches folder (no trailing slash).
std::string KRCachesDirectory();

// n bytes, each drawn at random from the alphabet's bytes. Nothing for an empty
// alphabet (there is nothing to draw from).
std::optional<std::string> KRRandomCharString(std::string_view alphabet, std::size_t n);

// n groups, each a random whole 3-byte group of `keys` (meant for keys made of
// three-byte UTF-8 characters). A trailing partial group is never drawn; nothing
// when there is no whole group.
std::optional<std::string> KRRandomTripletString(std::string_view keys, std::size_t n);

// n copies of c; nothing when n is 0.
std::optional<std::string> KRRepeatedCharString(std::size_t n, char c);
