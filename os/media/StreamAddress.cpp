/*
 * Decides whether an address text may be handed on as a stream URL. Both public checks start from
 * schemeOf, which returns an empty string for a scheme outside its fixed list. The stricter one
 * then cuts the text into authority, host and port, and puts the pieces through small character
 * and range tests.
 */
#include "os/media/StreamAddress.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace os::media {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The scheme before "://", in lower case; "" when the text has none of ours.
std::string schemeOf(std::string_view url) {
  auto end = url.find("://");
  // No known scheme is longer than five letters, so a prefix over eight bytes is turned away
  // before it is copied.
  if (end == std::string_view::npos || end > 8) return {};
  std::string scheme = lower(url.substr(0, end));
  for (const char* known : {"rtmp", "rtmps", "rtmpt", "rtmpe", "http", "https"})
    if (scheme == known) return scheme;
  return {};
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool validPort(std::string_view port) {
  // At most five digits keeps stoi below 100000, so it cannot overflow; 00080 passes as 80.
  if (!allDigits(port) || port.size() > 5) return false;
  int n = std::stoi(std::string(port));
  return n >= 1 && n <= 65535;
}

bool validHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

bool validIPv6(std::string_view inside) {
  // Hex digits, colons and (for an embedded IPv4 tail) dots; the resolver judges the rest.
  return !inside.empty() && inside.size() <= 45 && inside.find(':') != std::string_view::npos &&
         std::all_of(inside.begin(), inside.end(),
                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

}  // namespace

bool isNetworkStreamAddress(std::string_view url) { return !schemeOf(url).empty(); }

bool isUsableStreamAddress(std::string_view url) {
  if (url.empty() || url.size() > kMaxStreamAddressBytes) return false;
  // White space and control characters end a URL; the RTMP library would read what
  // follows a space as its own options.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  // Lowering keeps the length, so the scheme's size plus three for "://" lands on the authority's
  // first byte.
  std::string_view rest = url.substr(scheme.size() + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority, port;
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For [::1]:1935 the bracket closes at index 4, so the host is ::1 and :1935 is left for the
    // port.
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (!validPort(port)) return false;
    }
    return validIPv6(host);
  }
  // The split is at the first colon, so an unbracketed ::1 leaves ":1" as its port and fails; so
  // does a colon with nothing after it.
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    if (!validPort(authority.substr(colon + 1))) return false;
  }
  return validHostName(host);
}

}  // namespace os::media
