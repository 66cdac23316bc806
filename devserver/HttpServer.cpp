#include "devserver/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "devserver/HeaderText.h"

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A worker that has had nothing to do for this long ends.
constexpr milliseconds kIdleWorkerLifetime{10000};
// After a reply that closes the connection, what the client still sends is read and
// dropped for at most this long (or this many bytes), so that the close does not
// become a reset that wipes the reply from the client's receive buffer.
constexpr milliseconds kLingerTime{200};
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::size_t kFlushBytes = 64 * 1024;

int pollFor(int fd, short events, milliseconds timeout) {
  pollfd p{fd, events, 0};
  auto until = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    int r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000)));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// httplib's task queue, growing: a job finds an idle worker or gets a new one while
// fewer than `maxWorkers` exist; past that it waits for the first worker to come
// free. Workers idle for a while end (and are joined by the next enqueue or by
// shutdown), so a burst of connections leaves no threads behind.
class WorkerPool final : public httplib::TaskQueue {
 public:
  explicit WorkerPool(std::size_t maxWorkers) : maxWorkers_(std::max<std::size_t>(1, maxWorkers)) {}
  ~WorkerPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::list<Worker> finished;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished.splice(finished.end(), retired_);
      jobs_.push_back(std::move(fn));
      if (idle_ < jobs_.size() && workers_.size() < maxWorkers_) spawnLocked();
    }
    cv_.notify_one();
    for (auto& w : finished) w.thread.join();
  }

  void shutdown() override {
    std::list<Worker> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      all.splice(all.end(), workers_);
      all.splice(all.end(), retired_);
    }
    cv_.notify_all();
    for (auto& w : all)
      if (w.thread.joinable()) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
  };

  void spawnLocked() {
    workers_.emplace_back();
    auto self = std::prev(workers_.end());
    try {
      // The new thread waits for the lock held here, so `thread` is set before it runs.
      self->thread = std::thread([this, self] { run(self); });
    } catch (const std::system_error&) {
      workers_.erase(self);  // no thread to be had: the queued job waits for a busy worker
    }
  }

  void run(std::list<Worker>::iterator self) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      bool woken = cv_.wait_for(lock, kIdleWorkerLifetime, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!jobs_.empty()) {
        std::function<void()> fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        fn = nullptr;
        lock.lock();
        continue;
      }
      if (stopping_) return;  // shutdown owns the list now and joins this thread
      if (!woken) {
        retired_.splice(retired_.end(), workers_, self);
        return;
      }
    }
  }

  const std::size_t maxWorkers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::list<Worker> workers_;
  std::list<Worker> retired_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// One accepted connection as httplib reads and writes it. Reads are buffered (the
// library reads request lines a byte at a time) and bounded: each read waits at most
// the read time-out and never past the request's deadline, the head may not grow past
// its limit, and the whole request (body framing included) not past twice the body
// limit. Writes are gathered per reply and wait at most the write time-out; once the
// connection is discarded every write fails, so nothing more reaches the client.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, const HttpLimits& limits) : fd_(fd), limits_(limits) {}

  bool is_readable() const override { return pos_ < len_ || pollFor(fd_, POLLIN, limits_.readTimeout) > 0; }
  bool is_writable() const override { return !discarded_ && pollFor(fd_, POLLOUT, limits_.writeTimeout) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (pos_ == len_) {
      if (!out_.empty() && !flush()) return -1;  // e.g. "100 Continue" before its body
      // What has arrived is taken at once; only an empty socket is waited for.
      ssize_t n = receive(MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        auto wait = std::min(limits_.readTimeout, left);
        if (wait.count() <= 0 || pollFor(fd_, POLLIN, wait) <= 0) return -1;
        n = receive(0);
      }
      if (n <= 0) return n < 0 ? -1 : 0;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - pos_);
    const char* p = buf_ + pos_;
    if (!headDone_) {
      // The head ends at the first empty line.
      for (std::size_t i = 0; i < n; ++i) {
        tail_ = (tail_ << 8) | static_cast<unsigned char>(p[i]);
        if (++headBytes_ > limits_.maxHeadBytes) return -1;
        if (tail_ == 0x0d0a0d0a) {
          headDone_ = true;
          n = i + 1;  // the rest of the buffer is body
          break;
        }
      }
    } else {
      if (bodyBytes_ + n > 2 * limits_.maxBodyBytes) return -1;
      bodyBytes_ += n;
    }
    std::memcpy(ptr, p, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // Writes are gathered and sent together (a reply's head and body in one segment):
  // by flush(), before the next read, and whenever a good amount has piled up.
  ssize_t write(const char* ptr, size_t size) override {
    if (muted_) return static_cast<ssize_t>(size);
    if (discarded_) return -1;
    if (out_.size() + size >= kFlushBytes) {
      if (!flush()) return -1;
      if (size >= kFlushBytes) return sendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  bool flush() {
    bool ok = sendAll(out_.data(), out_.size());
    out_.clear();
    return ok;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // Waits until the next request's first bytes are there (or the client hung up).
  bool waitForRequest(milliseconds idle) const { return pos_ < len_ || pollFor(fd_, POLLIN, idle) > 0; }

  void beginRequest() {
    deadline_ = Clock::now() + limits_.requestTimeout;
    headDone_ = false;
    headBytes_ = bodyBytes_ = 0;
    tail_ = 0;
  }

  void discard() {
    discarded_ = true;
    out_.clear();
  }
  // The reply is sent elsewhere (a stream handed to its own thread): what the library
  // writes from now on goes nowhere.
  void mute() {
    muted_ = true;
    out_.clear();
  }
  bool discarded() const { return discarded_; }

  // A client may still be sending (a refused body, requests past the last one served):
  // closing on unread input would reset the connection and could wipe the reply from
  // the client's buffers, so then its input is read and dropped for a moment first.
  void close(bool expectMoreInput) {
    int pending = 0;
    if (expectMoreInput || pos_ < len_ || (::ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0)) {
      ::shutdown(fd_, SHUT_WR);
      auto until = Clock::now() + kLingerTime;
      std::size_t drained = 0;
      while (drained < kLingerBytes) {
        auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0 || pollFor(fd_, POLLIN, left) <= 0) break;
        ssize_t n = receive(0);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
      }
    }
    ::close(fd_);
  }

 private:
  ssize_t receive(int flags) {
    ssize_t n;
    do n = ::recv(fd_, buf_, sizeof buf_, flags);
    while (n < 0 && errno == EINTR);
    return n;
  }

  ssize_t send(const char* ptr, std::size_t size, int flags) {
    ssize_t n;
    do n = ::send(fd_, ptr, size, flags | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  // Everything, or false (and the connection discarded) when the client stops taking
  // bytes for the write time-out or goes away.
  bool sendAll(const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size && !discarded_) {
      ssize_t n = send(data + sent, size - sent, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (pollFor(fd_, POLLOUT, limits_.writeTimeout) <= 0) break;
        continue;
      }
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (sent < size) discarded_ = true;
    return !discarded_;
  }

  template <typename F>
  void address(F f, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = -1;
    if (f(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {0};
    if (a.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto* in = reinterpret_cast<sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  int fd_;
  const HttpLimits& limits_;
  char buf_[16384];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  Clock::time_point deadline_ = Clock::now();
  bool headDone_ = false;
  std::size_t headBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  std::uint32_t tail_ = 0;
  bool discarded_ = false;
  bool muted_ = false;
  std::string out_;
};

// What the connection knows about the request being served on this thread.
struct Exchange {
  Connection* connection = nullptr;
  std::string path;  // decoded; the library itself routes every request on "/"
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string peer;  // the client's address
  int refusal = 0;   // non-zero: answered with this status, unread, and the connection closed
  bool served = false;  // the handler ran
  bool closeAfter = false;
  // A streamed reply handed over: its head as it goes out, and its producer.
  std::string streamHead;
  std::function<void(const BodyStream::Write&, const BodyStream::Cancelled&)> stream;
};
thread_local Exchange* tExchange = nullptr;

bool isDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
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

class HttpServer::Engine final : public httplib::Server {
 public:
  Engine(const HttpLimits& limits, const devserver::Handler& handler) : limits_(limits), handler_(handler) {
    // Only SO_REUSEADDR: a second server on a taken port must fail, not share it.
    set_socket_options([](socket_t s) {
      int one = 1;
      ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ::fcntl(s, F_SETFD, FD_CLOEXEC);
    });
    set_keep_alive_max_count(limits_.keepAliveRequests);
    set_keep_alive_timeout(limits_.keepAliveSeconds);
    set_read_timeout(limits_.readTimeout);
    set_write_timeout(limits_.writeTimeout);
    set_payload_max_length(limits_.maxBodyBytes);
    // A refused request is answered before its body is read (prepare() marked it).
    set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
      if (!tExchange || !tExchange->refusal) return 100;
      res.status = tExchange->refusal;
      return tExchange->refusal;
    });
    set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
      if (!tExchange || !tExchange->refusal) return HandlerResponse::Unhandled;
      res.status = tExchange->refusal;
      return HandlerResponse::Handled;
    });
    // After an error the library answered itself (a request it could not parse), what
    // follows on the connection cannot be trusted to start a request: close it.
    set_logger([](const httplib::Request&, const httplib::Response& res) {
      if (tExchange && !tExchange->served && res.status >= 400) tExchange->closeAfter = true;
    });
    auto serveIt = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    Get(".*", serveIt);
    Post(".*", serveIt);
    Put(".*", serveIt);
    Delete(".*", serveIt);
    Options(".*", serveIt);
    Patch(".*", serveIt);
  }

  ~Engine() override { shutdownAll(); }

  bool bind(const std::string& host, int port, int& bound) {
    bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return false;
    // httplib listens with a backlog of 5; a burst of clients needs more room.
    ::listen(svr_sock_, 1024);
    return true;
  }

  // Accepts on a thread of its own. The accept loop is this server's, not the
  // library's: a connection is counted for its client address the moment it is
  // accepted, in the order the clients came, and released when it is closed. (Counted
  // later, by the worker that takes it up, a burst of connections from one address
  // would be counted in whatever order the workers ran, and a held connection could
  // be refused in place of the one past the bound.)
  void run() {
    pool_ = std::make_unique<WorkerPool>(limits_.maxWorkers);
    thread_ = std::thread([this] { acceptLoop(); });
  }

  void shutdownAll() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    stopCv_.notify_all();
    // Wakes the accept loop; the socket is closed once the loop has left it.
    socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) ::shutdown(listening, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listening != INVALID_SOCKET) ::close(listening);
    // The workers finish what they hold (every socket is shut down) and end.
    if (pool_) pool_->shutdown();
    // The streams see the stop (their sockets are shut down) and end.
    std::unique_lock<std::mutex> lock(mutex_);
    stopCv_.wait(lock, [this] { return streams_ == 0; });
  }

 private:
  void acceptLoop() {
    for (;;) {
      socket_t listening = svr_sock_;
      if (listening == INVALID_SOCKET) return;
      int sock = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
      if (sock < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: the pending clients wait in the backlog a moment.
          if (waitOrStopped(milliseconds(10))) return;
          continue;
        }
        return;  // the listening socket was shut down (a stop)
      }
      std::string peer = peerAddress(sock);
      if (!admit(sock, peer)) {
        ::close(sock);
        continue;
      }
      pool_->enqueue([this, sock, peer] { serveConnection(sock, peer); });
    }
  }

  // Counts an accepted connection for its client address; false (and not counted)
  // past the address's bound or once the server is stopping.
  bool admit(int sock, const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& count = connectionsByPeer_[peer];
    if (stopping_ || count >= limits_.maxConnectionsPerPeer) {
      if (count == 0) connectionsByPeer_.erase(peer);
      return false;
    }
    ++count;
    open_.insert(sock);
    return true;
  }

  // Serves one admitted connection on a worker, then closes it (or hands it to a
  // stream's thread, which closes it).
  void serveConnection(int sock, const std::string& peer) {
    if (stopping()) {
      connectionClosed(sock, peer);
      ::close(sock);
      return;
    }
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection conn(sock, limits_);
    bool ok = true;
    bool clean = true;  // the last request was read to its end
    std::string streamHead;
    std::function<void(const BodyStream::Write&, const BodyStream::Cancelled&)> stream;
    for (std::size_t served = 0; served < limits_.keepAliveRequests; ++served) {
      // The first request's bytes are waited for by its reads; later ones may take the
      // keep-alive time to come.
      if ((served > 0 && !conn.waitForRequest(std::chrono::seconds(limits_.keepAliveSeconds))) || stopping()) break;
      conn.beginRequest();
      Exchange ex;
      ex.connection = &conn;
      ex.peer = peer;
      tExchange = &ex;
      bool closed = false;
      ok = process_request(conn, served + 1 == limits_.keepAliveRequests, closed,
                           [this, &ex](httplib::Request& req) { prepare(req, ex); });
      tExchange = nullptr;
      if (ex.stream) {
        streamHead = std::move(ex.streamHead);
        stream = std::move(ex.stream);
        break;
      }
      if (!conn.flush()) ok = false;
      clean = ok && ex.served && !ex.refusal;
      if (!ok || closed || ex.closeAfter) break;
    }
    if (stream) {
      // The worker is free again; the stream goes on with a thread of its own.
      startStream(sock, peer, std::move(streamHead), std::move(stream));
      return;
    }
    connectionClosed(sock, peer);
    conn.close(!clean);
  }

  // A connection is closed: it no longer counts for its client address.
  void connectionClosed(int sock, const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(sock);
    if (auto it = connectionsByPeer_.find(peer); it != connectionsByPeer_.end() && --it->second == 0)
      connectionsByPeer_.erase(it);
  }

  static std::string peerAddress(int sock) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    char text[INET6_ADDRSTRLEN] = {0};
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return std::string();
    if (a.ss_family == AF_INET) ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6) ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
    return text;
  }

  // Takes a place for a stream of `peer`; false when the bounds are reached.
  bool reserveStream(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || streams_ >= limits_.maxStreams || streamsByPeer_[peer] >= limits_.maxStreamsPerPeer) {
      if (streamsByPeer_[peer] == 0) streamsByPeer_.erase(peer);
      return false;
    }
    ++streams_;
    ++streamsByPeer_[peer];
    return true;
  }

  // The stop waits for the last stream and then destroys the engine: the stream's
  // thread notifies while it still holds the lock, so the condition it notifies is
  // still there.
  void releaseStream(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    --streams_;
    if (auto it = streamsByPeer_.find(peer); it != streamsByPeer_.end() && --it->second == 0) streamsByPeer_.erase(it);
    stopCv_.notify_all();
  }

  void startStream(int sock, const std::string& peer, std::string head,
                   std::function<void(const BodyStream::Write&, const BodyStream::Cancelled&)> produce) {
    try {
      std::thread([this, sock, peer, head = std::move(head), produce = std::move(produce)] {
        runStream(sock, head, produce);
        connectionClosed(sock, peer);
        ::close(sock);
        releaseStream(peer);
      }).detach();
    } catch (const std::system_error&) {
      connectionClosed(sock, peer);
      ::close(sock);
      releaseStream(peer);
    }
  }

  // Sends the head, then each written piece as a chunk, then the last chunk. A client
  // that takes nothing for the write time-out, or a stop, ends it.
  void runStream(int sock, const std::string& head, const std::function<void(const BodyStream::Write&, const BodyStream::Cancelled&)>& produce) {
    bool failed = false;
    auto sendAll = [&](const char* data, std::size_t size) {
      std::size_t sent = 0;
      while (sent < size && !failed) {
        ssize_t n = ::send(sock, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          if (pollFor(sock, POLLOUT, limits_.writeTimeout) <= 0) failed = true;
          continue;
        }
        if (n <= 0) failed = true;
        else sent += static_cast<std::size_t>(n);
      }
      return !failed;
    };
    auto cancelled = [&] { return failed || stopping(); };
    auto write = [&](const char* data, std::size_t size) {
      if (cancelled()) return false;
      if (size == 0) return true;
      char line[32];
      int n = std::snprintf(line, sizeof line, "%zx\r\n", size);
      std::string piece(line, static_cast<std::size_t>(n));
      piece.append(data, size);
      piece += "\r\n";
      return sendAll(piece.data(), piece.size());
    };
    if (!sendAll(head.data(), head.size())) return;
    produce(write, cancelled);
    if (!cancelled()) sendAll("0\r\n\r\n", 5);
  }

  // Runs once the head has been read, before the body: keeps the request as sent for
  // the handler, checks the body's framing, and hides what would make the library
  // interpret the body or reshape the reply.
  void prepare(httplib::Request& req, Exchange& ex) const {
    for (const auto& [k, v] : req.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") ex.headers.emplace_back(k, v);
    ex.path = req.path;
    req.path = "/";      // the library matches paths with std::regex, which recurses per character
    req.ranges.clear();  // scripted replies go out whole
    req.headers.erase("Content-Type");      // no form or multipart parsing: the body stays raw
    req.headers.erase("Content-Encoding");  // no inflating of request bodies
    req.headers.erase("Accept-Encoding");   // no compressing of replies

    std::size_t lengths = req.get_header_value_count("Content-Length");
    std::size_t codings = req.get_header_value_count("Transfer-Encoding");
    if (lengths > 1 || codings > 1 || (lengths && codings)) {
      ex.refusal = 400;  // two readings of where the body ends
    } else if (codings) {
      if (lower(trim(req.get_header_value("Transfer-Encoding"))) != "chunked") ex.refusal = 400;
    } else if (lengths) {
      std::string text = trim(req.get_header_value("Content-Length"));
      unsigned long long n = 0;
      auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (!isDigits(text) || err != std::errc() || end != text.data() + text.size()) ex.refusal = 400;
      else if (n > limits_.maxBodyBytes) ex.refusal = 413;
    } else {
      req.set_header("Content-Length", "0");  // no length and not chunked: no body
    }
    if (ex.refusal) {
      // Keep the library from reading the refused body, and have it announce the close.
      ex.closeAfter = true;
      req.headers.erase("Content-Length");
      req.headers.erase("Transfer-Encoding");
      req.set_header("Content-Length", "0");
      req.headers.erase("Connection");
      req.set_header("Connection", "close");
    }
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    Exchange* ex = tExchange;
    if (ex) ex->served = true;
    if (req.body.size() > limits_.maxBodyBytes) {  // a chunked body, known only once read
      res.status = 413;
      if (ex) ex->closeAfter = true;
      return;
    }
    HttpRequest in;
    in.method = req.method;
    in.target = req.target;
    in.path = ex ? ex->path : req.path;
    if (auto q = in.target.find('?'); q != std::string::npos) in.rawQuery = in.target.substr(q + 1);
    for (const auto& [k, v] : req.params) in.query.emplace(k, v);
    if (ex)
      for (const auto& [k, v] : ex->headers) in.headers[lower(k)] = v;
    in.body = req.body;
    in.peer = req.remote_addr + ":" + std::to_string(req.remote_port);

    HttpResponse out;
    if (handler_) handler_(in, out);
    else out.status = 404;
    if (out.delay.count() > 0 && waitOrStopped(out.delay)) out.dropConnection = true;
    // A test's gate: the reply waits for the test's event, not for a time.
    while (!out.dropConnection && out.heldUntil.valid() &&
           out.heldUntil.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      if (waitOrStopped(std::chrono::milliseconds(10))) out.dropConnection = true;
    if (out.dropConnection || !ex) {
      if (ex) {
        ex->connection->discard();
        ex->closeAfter = true;
      }
      return;
    }
    res.status = out.status;
    bool typed = false;
    for (const auto& [k, v] : out.headers) {
      typed = typed || lower(k) == "content-type";
      res.set_header(k, v);
    }
    if (!typed && !out.contentType.empty() && !out.body.empty()) res.set_header("Content-Type", out.contentType);
    if (out.stream) {
      // Each piece goes out as it is written (a live stream cannot wait for a full
      // buffer), from a thread of the stream's own; the connection closes when the
      // stream ends. Past the bounds the stream is refused.
      if (!reserveStream(ex->peer)) {
        res.status = 503;
        res.headers.clear();
        res.set_header("Retry-After", "5");
        ex->closeAfter = true;
        return;
      }
      std::string head = "HTTP/1.1 " + std::to_string(out.status) + (out.status == 200 ? " OK" : " Stream") + "\r\n";
      std::string type = res.get_header_value("Content-Type");
      for (const auto& [k, v] : res.headers)
        if (lower(k) != "content-type") head += k + ": " + v + "\r\n";
      head += "Content-Type: " + (type.empty() ? out.contentType : type) + "\r\n";
      head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
      ex->streamHead = std::move(head);
      ex->stream = std::move(out.stream.produce);
      ex->connection->mute();
      ex->closeAfter = true;
      return;
    }
    if (out.truncateAt && *out.truncateAt < out.body.size()) {
      // The full length is announced; the provider stops after `keep` bytes, which
      // makes the library give up on the connection.
      auto body = std::make_shared<std::string>(std::move(out.body));
      std::size_t keep = *out.truncateAt;
      std::string type = res.get_header_value("Content-Type");
      res.headers.erase("Content-Type");
      res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                               [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return offset < keep && sink.write(body->data() + offset, keep - offset);
                               });
      ex->closeAfter = true;
    } else {
      res.body = std::move(out.body);
      if (out.truncateAt) ex->closeAfter = true;
    }
  }

  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  // True when the server stopped during the wait.
  bool waitOrStopped(milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex_);
    return stopCv_.wait_for(lock, d, [this] { return stopping_; });
  }

  const HttpLimits& limits_;
  const devserver::Handler& handler_;
  std::unique_ptr<WorkerPool> pool_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::set<int> open_;
  std::map<std::string, std::size_t> connectionsByPeer_;
  std::size_t streams_ = 0;
  std::map<std::string, std::size_t> streamsByPeer_;
};

HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setHandler(Handler h) { handler_ = std::move(h); }

bool HttpServer::start(const std::string& host, int port) {
  if (engine_) return false;
  auto engine = std::make_unique<Engine>(limits_, handler_);
  int bound = -1;
  if (!engine->bind(host, port, bound)) return false;
  host_ = host;
  port_ = bound;
  engine->run();
  engine_ = std::move(engine);
  return true;
}

void HttpServer::stop() {
  if (!engine_) return;
  engine_->shutdownAll();
  engine_.reset();
}

bool HttpServer::running() const { return engine_ != nullptr; }

}  // namespace devserver
