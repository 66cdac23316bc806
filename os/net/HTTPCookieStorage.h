#pragma once
// os::net::HTTPCookieStorage — the process's shared cookie store: cookies by domain
// and path, looked up for an address.

#include <mutex>
#include <string>
#include <vector>

namespace os::net {

struct HTTPCookie {
  std::string name;
  std::string value;
  std::string domain;  // host name; a leading "." matches sub-domains too
  std::string path = "/";
};

class HTTPCookieStorage {
 public:
  static HTTPCookieStorage& shared();
  // Replaces a cookie of the same name, domain and path.
  void setCookie(const HTTPCookie& cookie);
  void deleteAll();
  // Cookies whose domain matches the address's host and whose path is a prefix of
  // the address's path, in the order they were set.
  std::vector<HTTPCookie> cookiesForURL(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::vector<HTTPCookie> cookies_;
};

// The host and the path ("/" when empty) of an absolute address.
std::string hostOfURL(const std::string& url);
std::string pathOfURL(const std::string& url);

}  // namespace os::net
