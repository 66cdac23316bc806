/*
 * Keeps cookies in one vector behind a mutex and picks out those that fit an address. libcurl's
 * URL parser supplies the host and path; an address it rejects gives an empty host and the path
 * "/". The stored cookies live in memory only.
 */
#include "os/net/HTTPCookieStorage.h"

#include <curl/curl.h>

#include <algorithm>

#include "os/core/Text.h"

namespace os::net {

namespace {
std::string urlPart(const std::string& url, CURLUPart part) {
  CURLU* u = curl_url();
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* p = nullptr;
    if (curl_url_get(u, part, &p, 0) == CURLUE_OK && p) out = p;
    curl_free(p);
  }
  curl_url_cleanup(u);
  return out;
}
}  // namespace

std::string hostOfURL(const std::string& url) { return os::text::asciiLowercase(urlPart(url, CURLUPART_HOST)); }
std::string pathOfURL(const std::string& url) {
  std::string p = urlPart(url, CURLUPART_PATH);
  return p.empty() ? "/" : p;
}

HTTPCookieStorage& HTTPCookieStorage::shared() {
  static HTTPCookieStorage s;
  return s;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto same = [&](const HTTPCookie& c) {
    return c.name == cookie.name && os::text::asciiCaseEqual(c.domain, cookie.domain) && c.path == cookie.path;
  };
  auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
  // Overwriting in place keeps the cookie's position, so cookiesForURL still lists it where it was
  // first set.
  if (it != cookies_.end()) *it = cookie;
  else cookies_.push_back(cookie);
}

void HTTPCookieStorage::deleteAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  cookies_.clear();
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const std::string& url) const {
  // Parsing comes before the lock, which then covers only the scan.
  std::string host = hostOfURL(url), path = pathOfURL(url);
  std::vector<HTTPCookie> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : cookies_) {
    std::string d = os::text::asciiLowercase(c.domain);
    // A stored .example.com matches example.com and a.example.com; the dot is part of the compared
    // tail, so badexample.com does not match.
    bool domainOk = d == host || (!d.empty() && d[0] == '.' && (host == d.substr(1) || (host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0)));
    if (domainOk && path.rfind(c.path, 0) == 0) out.push_back(c);
  }
  return out;
}

}  // namespace os::net
