#pragma once
// Percent-encoding of URL query parts: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") becomes %XX.

#include <string>

namespace os::net {

std::string percentEncode(const std::string& text);
// The reverse; "+" reads as a blank (form encoding). Malformed escapes stay as they are.
std::string percentDecode(const std::string& text);

}  // namespace os::net
