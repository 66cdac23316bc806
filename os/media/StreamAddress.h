#pragma once
// Stream addresses the server answers (a live's publish and play addresses, the
// CDN's answers) reach the stream libraries as text, and the RTMP library reads
// options ("name=value", after a space) from that text: an answer may not smuggle
// any in. An address is usable only when it reads as one URL:
//   scheme "rtmp", "rtmps", "rtmpt", "rtmpe", "http" or "https" (any letter case),
//   "://", a host (a name of letters, digits, "-", "_" and ".", or an IPv4 address,
//   or an IPv6 address in brackets) with an optional port of 1-65535, then
//   optionally a path, query or fragment;
// no white space or control character anywhere, no user part ("user@host"), at
// most kMaxStreamAddressBytes bytes.
//
// Used by the publish engine and the player before the text reaches a library, and
// by the screens that choose between an answered address and their fallback.

#include <cstddef>
#include <string_view>

namespace os::media {

inline constexpr std::size_t kMaxStreamAddressBytes = 4096;

bool isUsableStreamAddress(std::string_view url);

// True when the address names a network stream protocol (one of the schemes above,
// usable or not): such an address must pass isUsableStreamAddress.
bool isNetworkStreamAddress(std::string_view url);

}  // namespace os::media
