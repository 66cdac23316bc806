#include "devserver/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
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
// A reply body up to this long is written with its head (one segment); a longer one
// the sender takes from where it is kept.
constexpr std::size_t kInlineBodyBytes = 64 * 1024;
// The sender sends at most this much to one client before it turns to the others.
constexpr std::size_t kSendRoundBytes = 256 * 1024;
// After a request whose body was at least this long, the worker gives the freed
// memory back to the system.
constexpr std::size_t kTrimBodyBytes = 1024 * 1024;
// A reply body kept elsewhere goes out this much at a time.
constexpr std::size_t kPieceBytes = 64 * 1024;

// A header field name: one or more token characters, nothing else (no white space
// before the colon).
bool isToken(std::string_view name) {
  static const std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

// What the non-blocking socket `sock` takes now of `n` bytes at `data`, as ::send
// gives it (-1 with EAGAIN when it takes nothing now).
ssize_t sendNow(int sock, const char* data, std::size_t n) {
  ssize_t sent;
  do sent = ::send(sock, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent;
}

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

// A temporary file, gone from the folder at once, that holds a long request body
// while it arrives and until its handler has read it.
int openSpool() {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty()) dir = "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/pexora-body-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A hex digit's value, or -1.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Finds where a chunked body ends, byte by byte as it arrives. It only frames: the
// library reads and checks the chunks afterwards.
class ChunkScan {
 public:
  enum class State { Size, Extension, SizeLF, Data, DataCR, DataLF, TrailerStart, TrailerLine, TrailerLF, EndLF, Done, Bad };

  // Consumes bytes up to the body's end; the count taken.
  std::size_t feed(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && state_ != State::Done && state_ != State::Bad) {
      if (state_ == State::Data) {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, n - i));
        left_ -= take;
        i += take;
        if (left_ == 0) state_ = State::DataCR;
        continue;
      }
      char c = p[i++];
      switch (state_) {
        case State::Size: {
          int d = hexValue(c);
          if (d >= 0 && left_ < (std::uint64_t{1} << 56)) {
            left_ = left_ * 16 + static_cast<unsigned>(d);
            digits_ = true;
          } else if (digits_ && c == ';') {
            state_ = State::Extension;
          } else if (digits_ && c == '\r') {
            state_ = State::SizeLF;
          } else {
            state_ = State::Bad;
          }
          break;
        }
        case State::Extension:
          // A bare LF would end the line for the library: the two readings could part.
          if (c == '\r') state_ = State::SizeLF;
          else if (c == '\n') state_ = State::Bad;
          break;
        case State::SizeLF:
          if (c != '\n') state_ = State::Bad;
          else state_ = left_ == 0 ? State::TrailerStart : State::Data;
          break;
        case State::DataCR:
          state_ = c == '\r' ? State::DataLF : State::Bad;
          break;
        case State::DataLF:
          if (c != '\n') state_ = State::Bad;
          else {
            state_ = State::Size;
            digits_ = false;
          }
          break;
        case State::TrailerStart:
          state_ = c == '\r' ? State::EndLF : State::TrailerLine;
          break;
        case State::TrailerLine:
          if (c == '\r') state_ = State::TrailerLF;
          else if (c == '\n') state_ = State::Bad;
          break;
        case State::TrailerLF:
          state_ = c == '\n' ? State::TrailerStart : State::Bad;
          break;
        case State::EndLF:
          state_ = c == '\n' ? State::Done : State::Bad;
          break;
        default:
          break;
      }
    }
    return i;
  }
  // The body has ended, or its framing is broken.
  bool finished() const { return state_ == State::Done || state_ == State::Bad; }
  bool broken() const { return state_ == State::Bad; }

 private:
  State state_ = State::Size;
  std::uint64_t left_ = 0;
  bool digits_ = false;
};

// What the reception has gathered of one request: its head and a short body in
// memory, a long body in a spool file, and what the client sent past the request's
// end (the next request's start).
struct Gathered {
  std::string data;
  int spool = -1;
  std::size_t spooled = 0;
  std::string extra;

  Gathered() = default;
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;
  Gathered(Gathered&& o) noexcept
      : data(std::move(o.data)), spool(std::exchange(o.spool, -1)), spooled(std::exchange(o.spooled, 0)), extra(std::move(o.extra)) {}
  Gathered& operator=(Gathered&& o) noexcept {
    if (this != &o) {
      closeSpool();
      data = std::move(o.data);
      spool = std::exchange(o.spool, -1);
      spooled = std::exchange(o.spooled, 0);
      extra = std::move(o.extra);
    }
    return *this;
  }
  ~Gathered() { closeSpool(); }
  void closeSpool() {
    if (spool >= 0) ::close(spool);
    spool = -1;
    spooled = 0;
  }
};

// One accepted connection as httplib reads and writes it, for one request the
// reception has gathered whole. Reads come only from what was gathered, never from
// the client, so a worker never waits for a client's bytes. They end where the
// reception found the request's end (what came past it is the next request's, never
// this one's body), and they are bounded: the head may not grow past its limit, the
// whole request (body framing included) not past twice the body limit. Writes never
// reach the client from here either: the reply is gathered and goes out from the
// sender, so a worker never waits for a client to read. Once the connection is
// discarded every write fails, so nothing more reaches the client.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, const HttpLimits& limits, std::size_t bodyLimit, Gathered& in)
      : fd_(fd), limits_(limits), bodyLimit_(bodyLimit), in_(in) {}

  bool is_readable() const override { return dataPos_ < in_.data.size() || spoolPos_ < in_.spooled || !in_.extra.empty(); }
  bool is_writable() const override { return !discarded_; }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    const char* p = nullptr;
    std::size_t avail = 0;
    std::size_t* pos = nullptr;
    if (dataPos_ < in_.data.size()) {
      p = in_.data.data() + dataPos_;
      avail = in_.data.size() - dataPos_;
      pos = &dataPos_;
    } else if (spoolPos_ < in_.spooled) {
      std::size_t want = std::min({size, sizeof buf_, in_.spooled - spoolPos_});
      ssize_t n;
      do n = ::pread(in_.spool, buf_, want, static_cast<off_t>(spoolPos_));
      while (n < 0 && errno == EINTR);
      if (n <= 0) return -1;
      p = buf_;
      avail = static_cast<std::size_t>(n);
      pos = &spoolPos_;
    } else {
      return 0;  // all of the request is read: it cannot go on
    }
    std::size_t n = std::min(size, avail);
    if (!headDone_) {
      // The head ends at the first empty line.
      for (std::size_t i = 0; i < n; ++i) {
        tail_ = (tail_ << 8) | static_cast<unsigned char>(p[i]);
        if (++headBytes_ > limits_.maxHeadBytes) return -1;
        if (tail_ == 0x0d0a0d0a) {
          headDone_ = true;
          n = i + 1;  // the rest is body
          break;
        }
      }
    } else {
      if (bodyBytes_ + n > 2 * bodyLimit_) return -1;
      bodyBytes_ += n;
    }
    std::memcpy(ptr, p, n);
    *pos += n;
    return static_cast<ssize_t>(n);
  }

  // Writes are gathered for the sender. A body the sender takes from where it is kept
  // is passed over (skipBody): the library counts it written, nothing is copied.
  ssize_t write(const char* ptr, size_t size) override {
    if (muted_) return static_cast<ssize_t>(size);
    if (discarded_) return -1;
    if (headEnded_) return static_cast<ssize_t>(size);
    std::size_t skipped = std::min(skip_, size);
    skip_ -= skipped;
    out_.append(ptr + skipped, size - skipped);
    if (headOnly_)
      if (auto end = out_.find("\r\n\r\n"); end != std::string::npos) {
        out_.resize(end + 4);
        headEnded_ = true;
      }
    return static_cast<ssize_t>(size);
  }

  // The reply to a HEAD: what the library writes past the head is passed over.
  void headOnly() { headOnly_ = true; }

  // The next `n` bytes written are a body the sender sends itself.
  void skipBody(std::size_t n) { skip_ += n; }
  // What was written for the client: the reply's head, and a short body.
  std::string takeOutput() { return std::move(out_); }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // What the client sent past the request just served, when the library read the
  // request exactly to the end the reception found (none when part of it was left
  // unread: the connection cannot go on from a place the two readings disagree on).
  std::optional<std::string> unread() const {
    if (dataPos_ < in_.data.size() || spoolPos_ < in_.spooled) return std::nullopt;
    return in_.extra;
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
  // The reply is `bytes`, whatever the library writes from now on.
  void sendInstead(std::string bytes) {
    mute();
    out_ = std::move(bytes);
  }
  bool discarded() const { return discarded_; }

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
  std::size_t bodyLimit_;
  Gathered& in_;
  std::size_t dataPos_ = 0;
  std::size_t spoolPos_ = 0;
  char buf_[16384];
  bool headDone_ = false;
  std::size_t headBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  std::uint32_t tail_ = 0;
  bool discarded_ = false;
  bool muted_ = false;
  bool headOnly_ = false;
  bool headEnded_ = false;
  std::size_t skip_ = 0;
  std::string out_;
};

// Where a request's body ends, as the reception judged it from the head as sent.
struct Framing {
  bool chunked = false;
  std::uint64_t length = 0;  // when not chunked; 0: no body
};

// What the connection knows about the request being served on this thread.
struct Exchange {
  Connection* connection = nullptr;
  std::string path;  // decoded; the library itself routes every request on "/"
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string peer;  // the client's address
  std::size_t bodyLimit = 0;
  bool continued = false;  // the reception told the client to go on with its body
  Framing framing;   // the reception's verdict: how the library is to read the body
  int refusal = 0;   // non-zero: the reception refused it; answered with this status, unread, and the connection closed
  bool served = false;  // the handler ran
  bool head = false;    // a HEAD: answered with the head its GET gets, and no body
  bool closeAfter = false;
  std::size_t replyHeld = 0;  // the reply body's bytes counted as held in memory
  // A body the sender takes from where it is kept: the source, how much of it goes out
  // (less than it announces: a reply cut short on purpose), and whether the library
  // came to write it (not for HEAD).
  BodySource body;
  std::size_t bodyBytes = 0;
  bool bodyDeferred = false;
  // A streamed reply handed over: its head as it goes out, and its producer.
  std::string streamHead;
  std::function<void(const BodyStream::Write&, const BodyStream::Cancelled&)> stream;
};
thread_local Exchange* tExchange = nullptr;

std::string percentDecoded(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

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

std::string HttpRequest::formValue(const std::string& key) const {
  for (std::size_t at = 0; at <= body.size();) {
    std::size_t amp = std::min(body.find('&', at), body.size());
    std::string_view field(body.data() + at, amp - at);
    at = amp + 1;
    std::size_t eq = field.find('=');
    std::string name(field.substr(0, eq)), value(eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    if (percentDecoded(name) != key) continue;
    std::replace(value.begin(), value.end(), '+', ' ');
    return percentDecoded(value);
  }
  return "";
}

BodySource BodySource::shared(std::shared_ptr<const std::string> bytes) {
  BodySource s;
  if (!bytes) return s;
  s.size = bytes->size();
  s.read = [bytes](std::size_t offset, char* out, std::size_t n) -> std::size_t {
    if (offset >= bytes->size()) return 0;
    n = std::min(n, bytes->size() - offset);
    std::memcpy(out, bytes->data() + offset, n);
    return n;
  };
  s.sendTo = [bytes](int sock, std::size_t offset, std::size_t n) -> ssize_t {
    if (offset >= bytes->size()) return 0;
    return sendNow(sock, bytes->data() + offset, std::min(n, bytes->size() - offset));
  };
  return s;
}

BodySource BodySource::file(const std::string& path, std::size_t offset, std::size_t length) {
  BodySource s;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  auto owned = std::shared_ptr<int>(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return s;
  std::size_t size = static_cast<std::size_t>(st.st_size);
  offset = std::min(offset, size);
  s.size = std::min(length, size - offset);
  s.read = [owned, offset](std::size_t at, char* out, std::size_t n) -> std::size_t {
    ssize_t got;
    do got = ::pread(*owned, out, n, static_cast<off_t>(offset + at));
    while (got < 0 && errno == EINTR);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  };
  s.sendTo = [owned, offset](int sock, std::size_t at, std::size_t n) -> ssize_t {
    off_t from = static_cast<off_t>(offset + at);
    ssize_t sent;
    do sent = ::sendfile(sock, *owned, &from, n);
    while (sent < 0 && errno == EINTR);
    return sent;
  };
  return s;
}

class HttpServer::Engine final : public httplib::Server {
 public:
  Engine(const HttpLimits& limits, const devserver::Handler& handler, const BodyLimit& bodyLimit)
      : limits_(limits), handler_(handler), bodyLimit_(bodyLimit) {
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
      if (res.status == 503 || res.status == 429) res.set_header("Retry-After", "5");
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

  ~Engine() override {
    shutdownAll();
    for (int fd : {epollFd_, wakeFd_, sendEpollFd_, sendWakeFd_})
      if (fd >= 0) ::close(fd);
  }

  bool bind(const std::string& host, int port, int& bound) {
    bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return false;
    // httplib listens with a backlog of 5; a burst of clients needs more room.
    ::listen(svr_sock_, 1024);
    return true;
  }

  // Accepts on a thread of its own, and gathers requests on another (the reception).
  // The accept loop is this server's, not the library's: a connection is counted for
  // its client address the moment it is accepted, in the order the clients came, and
  // released when it is closed. (Counted later, a burst of connections from one
  // address would be counted in whatever order the threads ran, and a held
  // connection could be refused in place of the one past the bound.)
  bool run() {
    if (!openLoop(epollFd_, wakeFd_) || !openLoop(sendEpollFd_, sendWakeFd_)) return false;
    pool_ = std::make_unique<WorkerPool>(limits_.maxWorkers);
    sender_ = std::thread([this] { sendReplies(); });
    reception_ = std::thread([this] { receive(); });
    thread_ = std::thread([this] { acceptLoop(); });
    return true;
  }

  void shutdownAll() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    stopCv_.notify_all();
    wake(wakeFd_);
    wake(sendWakeFd_);
    // Wakes the accept loop; the socket is closed once the loop has left it.
    socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) ::shutdown(listening, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listening != INVALID_SOCKET) ::close(listening);
    // The reception closes every connection it holds.
    if (reception_.joinable()) reception_.join();
    // The workers finish what they hold (every socket is shut down) and end.
    if (pool_) pool_->shutdown();
    // The sender closes every connection it holds, and any a worker gives it later.
    if (sender_.joinable()) sender_.join();
    // The streams see the stop (their sockets are shut down) and end.
    std::unique_lock<std::mutex> lock(mutex_);
    stopCv_.wait(lock, [this] { return streams_ == 0; });
  }

 private:
  enum class Phase { Head, Body, Chunked, Ready };

  // A connection while its next request arrives, held by the reception (or, once the
  // request is whole, by the worker that serves it).
  struct Pending {
    int fd = -1;
    std::string peer;
    Gathered in;
    std::size_t served = 0;         // requests served before on the connection
    Phase phase = Phase::Head;
    bool started = false;           // a byte of this request has come
    bool broken = false;            // the body could not be kept: close
    Clock::time_point since;        // the head's and the request's deadlines count from here
    Clock::time_point lastByte;
    Clock::time_point idleUntil;    // the first byte's deadline
    Clock::time_point due;          // its entry among the deadlines
    std::size_t searched = 0;       // head bytes searched for the head's end
    std::size_t headLength = 0;
    std::uint64_t bodyLeft = 0;     // Content-Length bytes still to come
    std::size_t bodyBytes = 0;      // body bytes come, framing included
    ChunkScan chunks;
    std::size_t bodyLimit = 0;
    std::size_t reserved = 0;       // body bytes counted against the bounds of bodies waiting
    std::size_t inMemory = 0;       // body bytes kept in memory
    Framing framing;                // where the body ends, judged here once
    int refusal = 0;                // non-zero: refused with this status, its body unread
    bool continued = false;
    bool ranged = false;            // the request asks for a byte range
    std::size_t ranges = 0;         // range requests on the connection so far, this one's included

    // Ready for the connection's next request.
    void nextRequest(Clock::time_point idleDeadline) {
      in = Gathered();
      phase = Phase::Head;
      started = broken = continued = false;
      searched = headLength = bodyBytes = bodyLimit = reserved = inMemory = 0;
      bodyLeft = 0;
      chunks = ChunkScan();
      framing = Framing();
      refusal = 0;
      ranged = false;
      idleUntil = idleDeadline;
    }
  };

  void acceptLoop() {
    for (;;) {
      socket_t listening = svr_sock_;
      if (listening == INVALID_SOCKET) return;
      int sock = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
      int one = 1;
      ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Pending p;
      p.fd = sock;
      p.peer = std::move(peer);
      p.since = p.lastByte = Clock::now();
      p.idleUntil = p.since + std::min(limits_.headTimeout, limits_.requestTimeout);
      handOver(std::move(p));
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

  // An event loop's epoll, and the eventfd that wakes it (wake()).
  static bool openLoop(int& epollFd, int& wakeFd) {
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return epollFd >= 0 && wakeFd >= 0 && watch(epollFd, EPOLL_CTL_ADD, wakeFd, EPOLLIN);
  }
  // Has `epollFd` wait for `events` on `fd` (`op`: EPOLL_CTL_ADD or EPOLL_CTL_MOD).
  static bool watch(int epollFd, int op, int fd, std::uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return ::epoll_ctl(epollFd, op, fd, &e) == 0;
  }
  static void wake(int wakeFd) {
    if (wakeFd < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }

  // Gives a connection to the reception (a new one, or one whose request was served).
  void handOver(Pending&& p) {
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      if (!receptionStopped_) {
        inbox_.push_back(std::move(p));
        wake(wakeFd_);
        return;
      }
    }
    drop(p);
  }

  // Closes a connection nobody serves any more.
  void drop(Pending& p) {
    releaseBody(p);
    if (p.fd < 0) return;
    connectionClosed(p.fd, p.peer);
    ::close(p.fd);
    p.fd = -1;
  }

  // One turn of an event loop over connections: waits until a connection is ready
  // or the earliest of `deadlines` comes (a wake through `wakeFd` only ends the wait),
  // then calls `ready(fd, now)` for each connection ready and `expired(fd)` for each
  // whose deadline has passed, its entry taken out first. False when the wait failed.
  using Deadlines = std::set<std::pair<Clock::time_point, int>>;
  template <typename Ready, typename Expired>
  static bool waitTurn(int epollFd, int wakeFd, Deadlines& deadlines, std::vector<epoll_event>& events, Ready&& ready,
                       Expired&& expired) {
    int timeout = -1;
    if (!deadlines.empty()) {
      auto left = std::chrono::duration_cast<milliseconds>(deadlines.begin()->first - Clock::now()).count() + 1;
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 1000));
    }
    int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
    if (n < 0 && errno != EINTR) return false;
    auto now = Clock::now();
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wakeFd) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(wakeFd, &v, sizeof v);
        continue;
      }
      ready(fd, now);
    }
    now = Clock::now();
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
      int fd = deadlines.begin()->second;
      deadlines.erase(deadlines.begin());
      expired(fd);
    }
    return true;
  }

  // The reception: one thread waits on every connection between requests and while
  // a request arrives, and hands each request, once whole, to a worker.
  void receive() {
    std::map<int, Pending> held;
    Deadlines deadlines;
    std::vector<epoll_event> events(256);
    std::vector<char> buf(64 * 1024);

    auto schedule = [&](Pending& p) {
      deadlines.erase({p.due, p.fd});
      if (!p.started) {
        p.due = p.idleUntil;
      } else {
        auto whole = p.since + (p.phase == Phase::Head ? std::min(limits_.headTimeout, limits_.requestTimeout) : limits_.requestTimeout);
        p.due = std::min(whole, p.lastByte + limits_.readTimeout);
      }
      deadlines.insert({p.due, p.fd});
    };
    auto forget = [&](std::map<int, Pending>::iterator it, bool watched) {
      deadlines.erase({it->second.due, it->first});
      if (watched) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->first, nullptr);
      Pending p = std::move(it->second);
      held.erase(it);
      return p;
    };
    // A whole request goes to a worker; a broken one is closed.
    auto settle = [&](std::map<int, Pending>::iterator it, bool watched) {
      Pending& p = it->second;
      if (p.broken) {
        Pending gone = forget(it, watched);
        drop(gone);
        return true;
      }
      if (p.phase != Phase::Ready) return false;
      auto job = std::make_shared<Pending>(forget(it, watched));
      pool_->enqueue([this, job] { serveRequest(*job); });
      return true;
    };
    // Reads what the client has sent; false when the connection has left the reception
    // (its request whole, or the connection closed).
    auto readFrom = [&](std::map<int, Pending>::iterator it, bool watched, Clock::time_point now) {
      // A few reads at a time, so that one fast client does not keep the others waiting.
      for (int round = 0; round < 4; ++round) {
        ssize_t got = ::recv(it->first, buf.data(), buf.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) {  // the client hung up (or the stop shut the socket) before its request was whole
          Pending p = forget(it, watched);
          drop(p);
          return false;
        }
        take(it->second, buf.data(), static_cast<std::size_t>(got), now);
        if (settle(it, watched)) return false;
      }
      return true;
    };

    for (;;) {
      std::vector<Pending> arrived;
      {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        arrived.swap(inbox_);
      }
      if (stopping()) {
        for (auto& p : arrived) drop(p);
        break;
      }
      auto now = Clock::now();
      for (auto& incoming : arrived) {
        std::string rest = std::exchange(incoming.in.data, std::string());
        int fd = incoming.fd;
        auto it = held.emplace(fd, std::move(incoming)).first;
        if (!rest.empty()) {
          take(it->second, rest.data(), rest.size(), now);
          if (settle(it, false)) continue;
        }
        // Often the request is there already: no need to wait for it.
        if (!readFrom(it, false, now)) continue;
        watch(epollFd_, EPOLL_CTL_ADD, fd, EPOLLIN | EPOLLRDHUP);
        schedule(it->second);
      }

      bool waited = waitTurn(
          epollFd_, wakeFd_, deadlines, events,
          [&](int fd, Clock::time_point at) {
            auto it = held.find(fd);
            if (it != held.end() && readFrom(it, true, at)) schedule(it->second);
          },
          // Deadlines passed: the connection closes without a reply.
          [&](int fd) {
            if (auto it = held.find(fd); it != held.end()) {
              Pending p = forget(it, true);
              drop(p);
            }
          });
      if (!waited) break;
    }
    std::vector<Pending> late;
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      receptionStopped_ = true;
      late.swap(inbox_);
    }
    for (auto& p : late) drop(p);
    for (auto& [fd, p] : held) drop(p);
  }

  // Takes bytes the client sent: the head until its end, then the body its framing
  // announces; what comes past the request's end waits for the next request.
  void take(Pending& p, const char* data, std::size_t n, Clock::time_point now) {
    if (!p.started) {
      p.started = true;
      if (p.served > 0) p.since = now;  // a kept-alive connection's request starts with its first byte
    }
    p.lastByte = now;
    std::string rest;
    while (n > 0 && p.phase != Phase::Ready && !p.broken) {
      if (p.phase == Phase::Head) {
        p.in.data.append(data, n);
        n = 0;
        std::size_t from = p.searched >= 3 ? p.searched - 3 : 0;
        std::size_t end = p.in.data.find("\r\n\r\n", from);
        if (end == std::string::npos) {
          p.searched = p.in.data.size();
          // Past its bound the head goes to a worker as it is, which refuses it.
          if (p.in.data.size() > limits_.maxHeadBytes) p.phase = Phase::Ready;
          break;
        }
        p.headLength = end + 4;
        rest = p.in.data.substr(p.headLength);
        p.in.data.resize(p.headLength);
        data = rest.data();
        n = rest.size();
        onHead(p);
      } else if (p.phase == Phase::Body) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, p.bodyLeft));
        if (!reserveBody(p, k)) {
          n = 0;
          break;
        }
        keepBody(p, data, k);
        p.bodyLeft -= k;
        data += k;
        n -= k;
        if (p.bodyLeft == 0) p.phase = Phase::Ready;
      } else if (p.phase == Phase::Chunked) {
        std::size_t k = p.chunks.feed(data, n);
        if (!reserveBody(p, k)) {
          n = 0;
          break;
        }
        keepBody(p, data, k);
        data += k;
        n -= k;
        // A chunked body whose framing is broken, or that runs past twice its bound in
        // framing, is refused as it stands.
        if (p.chunks.broken() || (!p.chunks.finished() && p.bodyBytes > 2 * p.bodyLimit)) p.refusal = 400;
        if (p.chunks.finished() || p.refusal) p.phase = Phase::Ready;
      }
    }
    if (n > 0 && !p.broken) p.in.extra.append(data, n);
  }

  // The head has come whole: the body's bound and framing say what else to wait for.
  // This is the one judge of where the body ends (and of the framing refused): the
  // worker has the library read the body as judged here, whatever the library's own
  // reading of the head would make of it.
  void onHead(Pending& p) {
    std::string_view head(p.in.data.data(), p.headLength);
    std::size_t eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    std::string method(line.substr(0, line.find(' ')));
    std::string target;
    if (auto sp = line.find(' '); sp != std::string_view::npos) {
      std::string_view t = line.substr(sp + 1);
      target = std::string(t.substr(0, t.find(' ')));
    }
    std::string query;
    std::string path = target;
    if (auto q = target.find('?'); q != std::string::npos) {
      query = target.substr(q + 1);
      path = target.substr(0, q);
    }
    std::size_t lengths = 0, codings = 0;
    std::string length, coding, expect;
    // A line the two readings of the head could take apart differently: a name with
    // white space before its colon (read as another field, or as this one), a line
    // folded onto the one before it, a line that is no field at all (a reading that
    // skips it would miss what it meant to say, "Content-Length 5", and take the body
    // for the next request); and a value with a control character in it, which no
    // field may carry and which readings further on may cut or keep.
    bool malformed = false;
    for (std::size_t at = eol + 2; at < head.size();) {
      std::size_t next = head.find("\r\n", at);
      if (next == std::string_view::npos || next == at) break;
      std::string_view h = head.substr(at, next - at);
      at = next + 2;
      if (h.front() == ' ' || h.front() == '\t') malformed = true;
      std::size_t colon = h.find(':');
      if (colon == std::string_view::npos || !isToken(h.substr(0, colon))) {
        malformed = true;
        continue;
      }
      std::string_view raw = h.substr(colon + 1);
      if (std::any_of(raw.begin(), raw.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\t') || u == 0x7f;
          }))
        malformed = true;
      std::string name = lower(std::string(h.substr(0, colon)));
      std::string value = trim(std::string(raw));
      if (name == "content-length") ++lengths, length = value;
      else if (name == "transfer-encoding") ++codings, coding = value;
      else if (name == "expect") expect = lower(value);
      else if (name == "range") p.ranged = true;
    }
    p.bodyLimit = limits_.maxBodyBytes;
    if (bodyLimit_) p.bodyLimit = std::min(p.bodyLimit, bodyLimit_(method, percentDecoded(path), query));
    // A refused request goes to a worker at once, its body unread.
    p.phase = Phase::Ready;
    auto refuse = [&p](int status) { p.refusal = status; };
    // A line ended by a bare LF: the library ends lines there, this reading does not,
    // so the two would part on where the head (and so the body) ends.
    for (std::size_t i = 0; i < head.size(); ++i)
      if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return refuse(400);
    // A CR that ends no line: one reading ends the line there, another does not.
    for (std::size_t i = 0; i < head.size(); ++i)
      if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return refuse(400);
    if (malformed) return refuse(400);
    // A range is counted on its connection and against its address's budget; past
    // the budget it is refused before any worker reads a file for it.
    if (p.ranged) {
      ++p.ranges;
      if (!takeRange(p.peer)) return refuse(429);
    }
    std::uint64_t announced = 0;
    bool chunked = false;
    if (lengths > 1 || codings > 1 || (lengths && codings)) return refuse(400);  // two readings of where the body ends
    if (codings) {
      if (lower(coding) != "chunked") return refuse(400);
      chunked = true;
    } else if (lengths) {
      auto [end, err] = std::from_chars(length.data(), length.data() + length.size(), announced);
      if (!isDigits(length) || err != std::errc() || end != length.data() + length.size()) return refuse(400);
      if (announced > p.bodyLimit) return refuse(413);
      if (announced == 0) return;  // no body
    } else {
      return;  // no length and not chunked: no body
    }
    // The bodies' bounds count what has arrived (keepBody), not what is announced: a
    // crowd announcing long bodies and sending them a byte at a time holds nothing.
    if (expect == "100-continue") {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      if (::send(p.fd, kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kContinue - 1)) {
        p.broken = true;
        return;
      }
      p.continued = true;
    }
    p.phase = chunked ? Phase::Chunked : Phase::Body;
    p.bodyLeft = announced;
    p.framing.chunked = chunked;
    p.framing.length = announced;
  }

  // Takes one range request from `peer`'s budget; false when none is left.
  bool takeRange(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = Clock::now();
    const double burst = limits_.rangeBurstPerPeer, rate = limits_.rangesPerSecondPerPeer;
    auto refilled = [&](const RangeBudget& b) {
      return std::min(burst, b.left + std::chrono::duration<double>(now - b.at).count() * rate);
    };
    // Addresses whose budget has refilled whole are as good as new: forget them, so
    // the map holds only addresses that asked lately.
    if (rangeBudgets_.size() >= 4096)
      std::erase_if(rangeBudgets_, [&](const auto& entry) { return refilled(entry.second) >= burst; });
    auto [it, fresh] = rangeBudgets_.try_emplace(peer);
    RangeBudget& b = it->second;
    b.left = fresh ? burst : refilled(b);
    b.at = now;
    if (b.left < 1) return false;
    b.left -= 1;
    return true;
  }

  // Keeps body bytes: in memory while the body is short, then in a spool file.
  void keepBody(Pending& p, const char* data, std::size_t n) {
    if (n == 0) return;
    p.bodyBytes += n;
    if (p.in.spool < 0 && p.bodyBytes > limits_.memoryBodyBytes) {
      p.in.spool = openSpool();
      if (p.in.spool < 0 || !writeAll(p.in.spool, p.in.data.data() + p.headLength, p.in.data.size() - p.headLength)) {
        p.broken = true;
        return;
      }
      p.in.spooled = p.in.data.size() - p.headLength;
      p.in.data.resize(p.headLength);
      p.in.data.shrink_to_fit();
      memoryBodyBytes_ -= std::exchange(p.inMemory, 0);
    }
    if (p.in.spool >= 0) {
      if (!writeAll(p.in.spool, data, n)) {
        p.broken = true;
        return;
      }
      p.in.spooled += n;
    } else {
      p.in.data.append(data, n);
      p.inMemory += n;
      memoryBodyBytes_ += n;
    }
  }

  // Of an address's body bytes, those past its own share, which come out of the room
  // all addresses share.
  std::size_t pooled(std::size_t bytes) const {
    return bytes > limits_.bodyShareBytesPerPeer ? bytes - limits_.bodyShareBytesPerPeer : 0;
  }

  // Counts `n` more body bytes arrived for `p`; past the bounds the request is refused
  // (503: the client may try again shortly) as it stands, and the rest of its body
  // is not read.
  bool reserveBody(Pending& p, std::size_t n) {
    if (n == 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& mine = bodyBytesByPeer_[p.peer];
    std::size_t fromPool = pooled(mine + n) - pooled(mine);
    if (mine + n > limits_.maxWaitingBodyBytesPerPeer || bodyBytes_ + fromPool > limits_.maxWaitingBodyBytes) {
      if (mine == 0) bodyBytesByPeer_.erase(p.peer);
      p.refusal = 503;
      p.phase = Phase::Ready;
      return false;
    }
    bodyBytes_ += fromPool;
    mine += n;
    p.reserved += n;
    return true;
  }

  void releaseBody(Pending& p) {
    memoryBodyBytes_ -= std::exchange(p.inMemory, 0);
    if (p.reserved == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = bodyBytesByPeer_.find(p.peer); it != bodyBytesByPeer_.end()) {
      std::size_t before = it->second, after = before - std::min(before, p.reserved);
      bodyBytes_ -= pooled(before) - pooled(after);
      it->second = after;
      if (after == 0) bodyBytesByPeer_.erase(it);
    }
    p.reserved = 0;
  }

 public:
  std::size_t bodyBytesInMemory() const { return memoryBodyBytes_; }
  std::size_t replyBytesInMemory() const { return replyBytes_; }

 private:

  // Serves one whole request on a worker; then the connection goes back to the
  // reception for its next request, or to a stream's thread, or is closed.
  void serveRequest(Pending& p) {
    if (stopping()) {
      drop(p);
      return;
    }
    Connection conn(p.fd, limits_, p.bodyLimit, p.in);
    Exchange ex;
    ex.connection = &conn;
    ex.peer = p.peer;
    ex.bodyLimit = p.bodyLimit;
    ex.framing = p.framing;
    ex.refusal = p.refusal;
    ex.continued = p.continued;
    tExchange = &ex;
    bool closed = false;
    // The last request a connection serves: past its count, or the last of the ranges
    // it may ask for.
    bool last = p.served + 1 >= limits_.keepAliveRequests || (p.ranged && p.ranges >= limits_.maxRangesPerConnection);
    bool ok = process_request(conn, last, closed, [this, &ex](httplib::Request& req) { prepare(req, ex); });
    tExchange = nullptr;
    std::optional<std::string> rest = conn.unread();
    bool large = p.bodyBytes >= kTrimBodyBytes;
    releaseBody(p);
    p.in.closeSpool();
    if (ex.stream) {
      // The worker is free again; the stream goes on with a thread of its own.
      replyBytes_ -= ex.replyHeld;
      startStream(p.fd, p.peer, std::move(ex.streamHead), std::move(ex.stream));
      p.fd = -1;
    } else {
      // The worker is free again; the reply goes out from the sender.
      Outgoing o;
      o.head = conn.takeOutput();
      if (ex.bodyDeferred && !conn.discarded() && !ex.head) {
        o.body = std::move(ex.body);
        o.bodyBytes = ex.bodyBytes;
      }
      o.held = ex.replyHeld;
      if (ok && !conn.discarded() && !closed && !ex.closeAfter && rest && !last && !stopping()) {
        ++p.served;
        o.next = std::move(*rest);
      } else {
        o.linger = !(ok && ex.served && !ex.refusal) || conn.is_readable();
      }
      o.p = std::move(p);
      dispatch(std::move(o));
    }
    // A long body's memory goes back to the system, not only to the allocator.
    if (large) ::malloc_trim(0);
  }

  // A reply on its way to the client, held by the sender.
  struct Outgoing {
    Pending p;                        // the connection
    std::string head;                 // the reply's head, and a short body
    std::size_t headSent = 0;
    BodySource body;                  // a body sent from where it is kept
    std::size_t bodyBytes = 0;        // of it, what goes out
    std::size_t bodySent = 0;
    std::string piece;                // read from a body that cannot go to the socket itself, not sent yet
    std::size_t pieceSent = 0;
    std::size_t held = 0;             // counted in replyBytes_ until the reply is out
    std::optional<std::string> next;  // set: the connection goes on, its next request starting with these bytes
    bool linger = false;              // closing: the client may still be sending
    bool lingering = false;           // the reply is out, the client's input is read and dropped
    std::size_t drained = 0;
    Clock::time_point due;
  };

  // Gives a reply to the sender.
  void dispatch(Outgoing&& o) {
    {
      std::lock_guard<std::mutex> lock(outboxMutex_);
      if (!senderStopped_) {
        outbox_.push_back(std::move(o));
        wake(sendWakeFd_);
        return;
      }
    }
    finish(o, false);
  }

  // The reply has left the sender: the connection goes back to the reception for its
  // next request (`sent`, and the connection goes on), or is closed.
  void finish(Outgoing& o, bool sent) {
    replyBytes_ -= std::exchange(o.held, 0);
    replyBytes_ -= o.piece.size();
    o.piece.clear();
    if (o.p.fd < 0) return;
    if (sent && o.next && !stopping()) {
      o.p.nextRequest(Clock::now() + std::chrono::seconds(limits_.keepAliveSeconds));
      o.p.in.data = std::move(*o.next);
      handOver(std::move(o.p));
      return;
    }
    drop(o.p);
  }

  // Sends what the client takes now, at most a round's worth. True while the reply
  // still has bytes to go; false once it is out, or the connection failed (`failed`).
  bool sendSome(Outgoing& o, bool& failed) {
    std::size_t round = 0;
    failed = false;
    auto sent = [&](ssize_t n) {
      if (n > 0) {
        round += static_cast<std::size_t>(n);
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      failed = true;  // the client is gone, or a body ended before its length
      return false;
    };
    while (round < kSendRoundBytes) {
      ssize_t n;
      if (o.headSent < o.head.size()) {
        if (!sent(n = sendNow(o.p.fd, o.head.data() + o.headSent, o.head.size() - o.headSent))) return !failed;
        o.headSent += static_cast<std::size_t>(n);
      } else if (o.pieceSent < o.piece.size()) {
        if (!sent(n = sendNow(o.p.fd, o.piece.data() + o.pieceSent, o.piece.size() - o.pieceSent))) return !failed;
        o.pieceSent += static_cast<std::size_t>(n);
        o.bodySent += static_cast<std::size_t>(n);
      } else if (o.bodySent < o.bodyBytes) {
        std::size_t want = std::min(o.bodyBytes - o.bodySent, kSendRoundBytes - round);
        if (o.body.sendTo) {
          n = o.body.sendTo(o.p.fd, o.bodySent, want);
          if (!sent(n)) return !failed;
          o.bodySent += static_cast<std::size_t>(n);
        } else {
          // Only the piece being sent is in memory.
          replyBytes_ -= o.piece.size();
          o.piece.assign(std::min(want, kPieceBytes), '\0');
          o.piece.resize(o.body.read(o.bodySent, o.piece.data(), o.piece.size()));
          o.pieceSent = 0;
          replyBytes_ += o.piece.size();
          if (o.piece.empty()) return failed = true, false;
        }
      } else {
        return false;
      }
    }
    return true;
  }

  // The sender: one thread sends every reply as its client takes it, a round at a time
  // to each, so that no client, slow or fast, keeps a worker or another client
  // waiting. A client that takes nothing for the write time-out is let go.
  void sendReplies() {
    std::map<int, Outgoing> held;
    Deadlines deadlines;
    std::vector<epoll_event> events(256);
    char sink[16384];

    auto release = [&](std::map<int, Outgoing>::iterator it, bool watched) {
      deadlines.erase({it->second.due, it->first});
      if (watched) ::epoll_ctl(sendEpollFd_, EPOLL_CTL_DEL, it->first, nullptr);
      Outgoing o = std::move(it->second);
      held.erase(it);
      return o;
    };
    auto schedule = [&](Outgoing& o, Clock::time_point due) {
      deadlines.erase({o.due, o.p.fd});
      o.due = due;
      deadlines.insert({o.due, o.p.fd});
    };
    // Reads and drops what a closing connection's client still sends; false once the
    // connection is closed.
    auto drain = [&](std::map<int, Outgoing>::iterator it) {
      Outgoing& o = it->second;
      for (;;) {
        ssize_t n = ::recv(o.p.fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && o.drained < kLingerBytes) return true;
        if (n > 0 && (o.drained += static_cast<std::size_t>(n)) < kLingerBytes) continue;
        Outgoing done = release(it, true);
        finish(done, false);
        return false;
      }
    };
    // Goes on with a reply; false once it has left the sender.
    auto progress = [&](std::map<int, Outgoing>::iterator it, bool watched, Clock::time_point now) {
      Outgoing& o = it->second;
      if (o.lingering) return drain(it);
      std::size_t before = o.headSent + o.bodySent;
      bool failed = false;
      bool more = sendSome(o, failed);
      if (failed) {
        Outgoing gone = release(it, watched);
        finish(gone, false);
        return false;
      }
      if (more) {
        if (o.headSent + o.bodySent > before || !watched) schedule(o, now + limits_.writeTimeout);
        return true;
      }
      // The reply is out. Closing on input the client still sends would reset the
      // connection and could wipe the reply from its buffers: that input is read and
      // dropped for a moment first.
      int pending = 0;
      if (!o.next && (o.linger || (::ioctl(o.p.fd, FIONREAD, &pending) == 0 && pending > 0))) {
        ::shutdown(o.p.fd, SHUT_WR);
        o.lingering = true;
        watch(sendEpollFd_, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, o.p.fd, EPOLLIN | EPOLLRDHUP);
        schedule(o, now + kLingerTime);
        return drain(it);
      }
      Outgoing done = release(it, watched);
      finish(done, true);
      return false;
    };

    for (;;) {
      std::vector<Outgoing> arrived;
      {
        std::lock_guard<std::mutex> lock(outboxMutex_);
        arrived.swap(outbox_);
      }
      if (stopping()) {
        for (auto& o : arrived) finish(o, false);
        break;
      }
      auto now = Clock::now();
      for (auto& incoming : arrived) {
        int fd = incoming.p.fd;
        auto it = held.emplace(fd, std::move(incoming)).first;
        // Most replies go out at once.
        if (!progress(it, false, now) || it->second.lingering) continue;
        watch(sendEpollFd_, EPOLL_CTL_ADD, fd, EPOLLOUT);
      }

      bool waited = waitTurn(
          sendEpollFd_, sendWakeFd_, deadlines, events,
          [&](int fd, Clock::time_point at) {
            if (auto it = held.find(fd); it != held.end()) progress(it, true, at);
          },
          // A client that took nothing for the write time-out, or a linger that is over.
          [&](int fd) {
            if (auto it = held.find(fd); it != held.end()) {
              Outgoing o = release(it, true);
              finish(o, false);
            }
          });
      if (!waited) break;
    }
    std::vector<Outgoing> late;
    {
      std::lock_guard<std::mutex> lock(outboxMutex_);
      senderStopped_ = true;
      late.swap(outbox_);
    }
    for (auto& o : late) finish(o, false);
    for (auto& [fd, o] : held) finish(o, false);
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
        ssize_t n = sendNow(sock, data + sent, size - sent);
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
  // the handler, has the library read the body as the reception framed it (or not at
  // all, when the reception refused it), and hides what would make the library
  // interpret the body or reshape the reply.
  void prepare(httplib::Request& req, Exchange& ex) const {
    for (const auto& [k, v] : req.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") ex.headers.emplace_back(k, v);
    ex.path = req.path;
    // The library frames a HEAD's reply as its GET's (and would claim byte ranges for
    // it): it answers a GET, and the connection sends the head alone.
    if (req.method == "HEAD") {
      ex.head = true;
      req.method = "GET";
      ex.connection->headOnly();
    }
    req.path = "/";      // the library matches paths with std::regex, which recurses per character
    req.ranges.clear();  // scripted replies go out whole
    req.headers.erase("Content-Type");      // no form or multipart parsing: the body stays raw
    req.headers.erase("Content-Encoding");  // no inflating of request bodies
    req.headers.erase("Accept-Encoding");   // no compressing of replies

    // The reception has already told the client to send its body.
    if (ex.continued) req.headers.erase("Expect");

    // The library's own framing headers go: it reads what the reception framed.
    req.headers.erase("Content-Length");
    req.headers.erase("Transfer-Encoding");
    if (ex.refusal) {
      // Keep the library from reading the refused body, and have it announce the close.
      ex.closeAfter = true;
      req.set_header("Content-Length", "0");
      req.headers.erase("Connection");
      req.set_header("Connection", "close");
    } else if (ex.framing.chunked) {
      req.set_header("Transfer-Encoding", "chunked");
    } else {
      req.set_header("Content-Length", std::to_string(ex.framing.length));
    }
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    Exchange* ex = tExchange;
    if (ex) ex->served = true;
    if (ex && req.body.size() > ex->bodyLimit) {  // a chunked body, known only once read
      res.status = 413;
      if (ex) ex->closeAfter = true;
      return;
    }
    HttpRequest in;
    in.method = ex && ex->head ? "HEAD" : req.method;
    in.target = req.target;
    in.path = ex ? ex->path : req.path;
    if (auto q = in.target.find('?'); q != std::string::npos) in.rawQuery = in.target.substr(q + 1);
    for (const auto& [k, v] : req.params) in.query.emplace(k, v);
    if (ex)
      for (const auto& [k, v] : ex->headers) in.headers[lower(k)] = v;
    // The library's request is done with its body: it moves to the handler rather than
    // being copied (a long body would be in memory twice).
    in.body = std::move(const_cast<httplib::Request&>(req).body);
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
    if (out.source && out.source.size == 0) {
      // Nothing to take from where it is kept: the library would ask the source for
      // bytes without end (a worker spinning, the reply never sent). It goes as an
      // empty body with its head, still of its type.
      out.source = BodySource();
      if (!typed && !out.contentType.empty()) res.set_header("Content-Type", out.contentType);
    }
    if (out.stream) {
      // Each piece goes out as it is written (a live stream cannot wait for a full
      // buffer), from a thread of the stream's own; the connection closes when the
      // stream ends. Past the bounds the stream is refused.
      if (!ex->head && !reserveStream(ex->peer)) {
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
      ex->closeAfter = true;
      // A HEAD has the stream's head, and the stream is never started.
      if (ex->head) {
        ex->connection->sendInstead(std::move(head));
        return;
      }
      ex->streamHead = std::move(head);
      ex->stream = std::move(out.stream.produce);
      ex->connection->mute();
      return;
    }
    if (!out.source && (out.body.size() > kInlineBodyBytes || (out.truncateAt && *out.truncateAt < out.body.size()))) {
      // A long body goes out from where it is, not copied among the written bytes.
      ex->replyHeld = out.body.size();
      replyBytes_ += ex->replyHeld;
      out.source = BodySource::shared(std::make_shared<const std::string>(std::move(out.body)));
      out.body.clear();
    }
    if (out.source) {
      // The library writes the head and counts the body written; the sender then sends
      // the body as the client takes it (all of it, or what a cut-short reply keeps).
      ex->body = std::move(out.source);
      std::size_t size = ex->body.size;
      ex->bodyBytes = out.truncateAt ? std::min(*out.truncateAt, size) : size;
      if (ex->bodyBytes < size) ex->closeAfter = true;
      std::string type = res.get_header_value("Content-Type");
      res.headers.erase("Content-Type");
      if (type.empty()) type = out.contentType.empty() ? "application/octet-stream" : out.contentType;
      res.set_content_provider(size, type, [ex](std::size_t, std::size_t length, httplib::DataSink& sink) {
        static const char kPassedOver[kPieceBytes] = {};
        std::size_t n = std::min(length, sizeof kPassedOver);
        ex->bodyDeferred = true;
        ex->connection->skipBody(n);
        return sink.write(kPassedOver, n);
      });
      return;
    }
    ex->replyHeld = out.body.size();
    replyBytes_ += ex->replyHeld;
    res.body = std::move(out.body);
    if (out.truncateAt) ex->closeAfter = true;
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
  const BodyLimit& bodyLimit_;
  std::unique_ptr<WorkerPool> pool_;
  std::thread thread_;
  std::thread reception_;
  std::thread sender_;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  int sendEpollFd_ = -1;
  int sendWakeFd_ = -1;
  std::mutex inboxMutex_;
  std::vector<Pending> inbox_;
  bool receptionStopped_ = false;
  std::mutex outboxMutex_;
  std::vector<Outgoing> outbox_;
  bool senderStopped_ = false;
  // Each client address's budget of range requests, as it stood at `at`.
  struct RangeBudget {
    double left = 0;
    Clock::time_point at;
  };
  std::map<std::string, RangeBudget> rangeBudgets_;
  std::size_t bodyBytes_ = 0;  // body bytes of all addresses past their own shares
  std::map<std::string, std::size_t> bodyBytesByPeer_;
  std::atomic<std::size_t> memoryBodyBytes_{0};
  std::atomic<std::size_t> replyBytes_{0};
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

void HttpServer::setBodyLimit(BodyLimit limit) { bodyLimit_ = std::move(limit); }

bool HttpServer::start(const std::string& host, int port) {
  if (engine_) return false;
  auto engine = std::make_unique<Engine>(limits_, handler_, bodyLimit_);
  int bound = -1;
  if (!engine->bind(host, port, bound)) return false;
  if (!engine->run()) return false;
  host_ = host;
  port_ = bound;
  engine_ = std::move(engine);
  return true;
}

void HttpServer::stop() {
  if (!engine_) return;
  engine_->shutdownAll();
  engine_.reset();
}

bool HttpServer::running() const { return engine_ != nullptr; }

std::size_t HttpServer::bodyBytesInMemory() const { return engine_ ? engine_->bodyBytesInMemory() : 0; }

std::size_t HttpServer::replyBytesInMemory() const { return engine_ ? engine_->replyBytesInMemory() : 0; }

}  // namespace devserver
