#pragma once
// os::services::VendorURLQuery — the return URLs of the vendor sign-in and share
// clients, taken apart and put together: "<scheme>://<host>?<key>=<value>&...".
// Values are percent-encoded in the URL and plain here.
//
// Header-only until the services folder has a library of its own.

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/net/URLEncoding.h"

namespace os::services {

class VendorURLQuery {
 public:
  std::string scheme;
  std::string host;  // the part between "://" and "?" (may contain "/")
  std::map<std::string, std::string> items;

  // Reads the URL; false when it has no "://".
  static bool parse(const std::string& url, VendorURLQuery& out) {
    auto sep = url.find("://");
    if (sep == std::string::npos) return false;
    out = VendorURLQuery{};
    out.scheme = url.substr(0, sep);
    std::string rest = url.substr(sep + 3);
    auto q = rest.find('?');
    out.host = rest.substr(0, q);
    if (q == std::string::npos) return true;
    std::string query = rest.substr(q + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
      auto amp = query.find('&', start);
      std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (!pair.empty()) {
        auto eq = pair.find('=');
        std::string key = decode(pair.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
        out.items[key] = value;
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
    return true;
  }

  std::string value(const std::string& key) const {
    auto it = items.find(key);
    return it == items.end() ? std::string() : it->second;
  }
  bool has(const std::string& key) const { return items.count(key) != 0; }

  static std::string make(const std::string& scheme, const std::string& host,
                          const std::vector<std::pair<std::string, std::string>>& query) {
    std::string url = scheme + "://" + host;
    char sep = '?';
    for (const auto& [k, v] : query) {
      url += sep;
      url += encode(k) + "=" + encode(v);
      sep = '&';
    }
    return url;
  }

  static std::string encode(const std::string& text) { return os::net::percentEncode(text); }
  static std::string decode(const std::string& text) { return os::net::percentDecode(text); }
};

}  // namespace os::services
