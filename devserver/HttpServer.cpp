#include "devserver/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "devserver/HeaderText.h"

namespace devserver {

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

bool sendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Buffered reader over a socket.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // Reads until the buffer holds `delim`; returns the text before it (delim consumed).
  std::optional<std::string> until(const std::string& delim, std::size_t limit) {
    for (;;) {
      std::size_t p = buf_.find(delim);
      if (p != std::string::npos) {
        std::string out = buf_.substr(0, p);
        buf_.erase(0, p + delim.size());
        return out;
      }
      if (buf_.size() > limit) return std::nullopt;
      if (!fill()) return std::nullopt;
    }
  }
  std::optional<std::string> exactly(std::size_t n) {
    while (buf_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }

 private:
  bool fill() {
    char tmp[16384];
    for (;;) {
      ssize_t r = ::recv(fd_, tmp, sizeof tmp, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      buf_.append(tmp, static_cast<std::size_t>(r));
      return true;
    }
  }
  int fd_;
  std::string buf_;
};

void parseQuery(const std::string& raw, std::multimap<std::string, std::string>& out) {
  std::size_t i = 0;
  while (i <= raw.size() && !raw.empty()) {
    std::size_t amp = raw.find('&', i);
    std::string pair = raw.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string k = eq == std::string::npos ? pair : pair.substr(0, eq);
      std::string v = eq == std::string::npos ? "" : pair.substr(eq + 1);
      out.emplace(percentDecode(k, true), percentDecode(v, true));
    }
    if (amp == std::string::npos) break;
    i = amp + 1;
  }
}

}  // namespace

std::string HttpRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::queryValue(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? std::string() : it->second;
}

std::string percentDecode(const std::string& s, bool plusAsSpace) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

void HttpServer::setHandler(Handler h) { handler_ = std::move(h); }

bool HttpServer::start(const std::string& host, int port) {
  if (running_) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return false;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  host_ = host;
  port_ = ntohs(addr.sin_port);
  listenFd_ = fd;
  running_ = true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void HttpServer::stop() {
  if (!running_.exchange(false)) return;
  char b = 1;
  (void)!::write(wakePipe_[1], &b, 1);
  stopCv_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

bool HttpServer::waitOrStopped(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mutex_);
  return stopCv_.wait_for(lock, d, [this] { return !running_.load(); });
}

void HttpServer::acceptLoop() {
  while (running_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int cfd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (cfd < 0) continue;
    int one = 1;
    ::setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char ip[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    std::string peerText = std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
      ::close(cfd);
      break;
    }
    openFds_.push_back(cfd);
    workers_.emplace_back([this, cfd, peerText] { serve(cfd, peerText); });
  }
}

void HttpServer::serve(int fd, std::string peer) {
  Reader in(fd);
  while (running_) {
    auto head = in.until("\r\n\r\n", kMaxHeaderBytes);
    if (!head) break;
    HttpRequest req;
    req.peer = peer;
    std::size_t lineEnd = head->find("\r\n");
    std::string requestLine = head->substr(0, lineEnd);
    {
      std::size_t s1 = requestLine.find(' ');
      std::size_t s2 = requestLine.rfind(' ');
      if (s1 == std::string::npos || s2 == s1) break;
      req.method = requestLine.substr(0, s1);
      req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    }
    std::size_t pos = lineEnd == std::string::npos ? head->size() : lineEnd + 2;
    while (pos < head->size()) {
      std::size_t e = head->find("\r\n", pos);
      if (e == std::string::npos) e = head->size();
      std::string line = head->substr(pos, e - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
      pos = e + 2;
    }
    std::size_t q = req.target.find('?');
    req.path = percentDecode(req.target.substr(0, q));
    if (q != std::string::npos) {
      req.rawQuery = req.target.substr(q + 1);
      parseQuery(req.rawQuery, req.query);
    }
    if (lower(req.header("expect")) == "100-continue") {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!sendAll(fd, kContinue, sizeof kContinue - 1)) break;
    }
    bool bad = false;
    if (lower(req.header("transfer-encoding")).find("chunked") != std::string::npos) {
      for (;;) {
        auto sizeLine = in.until("\r\n", 1024);
        if (!sizeLine) { bad = true; break; }
        std::size_t n = std::strtoul(sizeLine->c_str(), nullptr, 16);
        if (req.body.size() + n > kMaxBodyBytes) { bad = true; break; }
        if (n == 0) {
          // Trailers up to the empty line.
          for (;;) {
            auto t = in.until("\r\n", 8192);
            if (!t) { bad = true; break; }
            if (t->empty()) break;
          }
          break;
        }
        auto chunk = in.exactly(n);
        if (!chunk || !in.exactly(2)) { bad = true; break; }
        req.body += *chunk;
      }
    } else if (!req.header("content-length").empty()) {
      std::size_t n = std::strtoull(req.header("content-length").c_str(), nullptr, 10);
      if (n > kMaxBodyBytes) {
        bad = true;
      } else {
        auto body = in.exactly(n);
        if (!body) break;
        req.body = std::move(*body);
      }
    }
    if (bad) break;

    HttpResponse res;
    if (handler_) {
      handler_(req, res);
    } else {
      res.status = 404;
    }
    if (res.delay.count() > 0 && waitOrStopped(res.delay)) break;
    if (res.dropConnection) break;
    bool keepAlive = lower(req.header("connection")) != "close" && !res.truncateAt;
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
    bool hasType = false;
    for (auto& [k, v] : res.headers) {
      if (lower(k) == "content-type") hasType = true;
      out += k + ": " + v + "\r\n";
    }
    if (!hasType && !res.contentType.empty() && !res.body.empty()) out += "Content-Type: " + res.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    bool headOnly = req.method == "HEAD";
    if (!headOnly) {
      if (res.truncateAt) out.append(res.body, 0, std::min(*res.truncateAt, res.body.size()));
      else out += res.body;
    }
    if (!sendAll(fd, out.data(), out.size())) break;
    if (!keepAlive) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

}  // namespace devserver
