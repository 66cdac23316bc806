#pragma once
// A small HTTP/1.1 server for the loopback stand-in: one thread accepts, one thread
// serves each connection (keep-alive, Content-Length or chunked request bodies,
// "Expect: 100-continue"). Replies can be shaped to misbehave on purpose: held back
// for a while, cut off mid-body, or the connection dropped without a reply.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace devserver {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path, without the query
  std::string rawQuery;
  std::multimap<std::string, std::string> query;  // decoded pairs, in order
  std::map<std::string, std::string> headers;     // names in lower case
  std::string body;
  std::string peer;  // "127.0.0.1:port"

  std::string header(const std::string& lowerName) const;
  std::string queryValue(const std::string& key) const;  // first value or ""
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  // Fault shaping.
  std::chrono::milliseconds delay{0};    // wait before anything is sent
  std::optional<std::size_t> truncateAt;  // announce the full length, send only this many bytes, close
  bool dropConnection = false;            // close without any reply
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Percent-decoding ("+" stays "+" unless plusAsSpace).
std::string percentDecode(const std::string& s, bool plusAsSpace = false);
std::string reasonPhrase(int status);

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves every request with the handler (it runs on the connection's thread, so
  // it must be thread-safe).
  void setHandler(Handler h);
  // Binds host:port (port 0 picks a free one) and starts accepting. False when the
  // address cannot be bound.
  bool start(const std::string& host, int port);
  void stop();
  bool running() const { return running_; }
  int port() const { return port_; }
  const std::string& host() const { return host_; }

 private:
  void acceptLoop();
  void serve(int fd, std::string peer);
  bool waitOrStopped(std::chrono::milliseconds d);

  Handler handler_;
  std::string host_;
  int port_ = 0;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> running_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable stopCv_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
};

}  // namespace devserver
