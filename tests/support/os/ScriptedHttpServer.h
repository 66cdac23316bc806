#pragma once
// A small scripted HTTP server (cpp-httplib) on a free loopback port, for replies
// the devserver does not make: redirects, encoded bodies, bodies of any size. Every
// request is recorded. Link PkgConfig::PX_TEST_HTTPLIB (and zlib) to use it.
//
//   px::test::ScriptedHttpServer a;
//   a.on("/go", [&](const auto&, auto& res) { res.status = 307; res.set_header("Location", b.url("/x")); });
//   ... a.requests() ...

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace px::test {

class ScriptedHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Seen {
    std::string method, path, body;
    httplib::Headers headers;  // names compare without case
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? "" : it->second;
    }
  };

  ScriptedHttpServer() {
    // Catch-all routes (not the pre-routing hook, which runs before the body is read).
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({req.method, req.path, req.body, req.headers});
        auto it = handlers_.find(req.path);
        if (it != handlers_.end()) handler = it->second;
      }
      if (handler) handler(req, res);
      else res.status = 404;
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Patch(".*", route);
    server_.Delete(".*", route);
    server_.Options(".*", route);
    // One request per connection: a client that keeps its connections (the shared
    // URL session) never holds a worker past the reply, so stopping is quick.
    server_.set_keep_alive_max_count(1);
    server_.set_idle_interval(0, 10000);  // how often the accept loop sees stop()
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // The socket listens from here on; the thread only accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a server that is running: wait for it to be (bounded).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  ~ScriptedHttpServer() {
    server_.stop();
    thread_.join();
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // Every method on that path (query aside) is answered by the handler.
  void on(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
  }
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  std::vector<Seen> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<Seen> requests(const std::string& path) const {
    std::vector<Seen> out;
    for (auto& s : requests())
      if (s.path == path) out.push_back(s);
    return out;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<Seen> seen_;
};

// `inflated` zero bytes, gzip-compressed: about a thousandth of the size (a
// decompression bomb, or a small honest reply).
inline std::string gzipOfZeros(std::size_t inflated) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string in(1 << 20, '\0'), out, buf(1 << 16, '\0');
  for (std::size_t left = inflated;;) {
    std::size_t n = std::min(left, in.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace px::test
