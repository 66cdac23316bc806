#pragma once
// The devserver's HTTP front, on cpp-httplib: the library parses requests and writes
// replies; this layer adds what a stand-in that tests hammer needs on top of it:
//   - a request is read whole, head and body, by one reception thread that waits on
//     every connection at once; only then does a worker take it up. A client that
//     sends slowly, or not at all, or keeps its connection idle between requests
//     holds no worker, so no crowd of clients from any number of addresses keeps a
//     request that has arrived waiting;
//   - a worker pool that grows while every worker is busy, up to a bound, and lets
//     idle workers go again;
//   - deadlines: the head within a few seconds, the whole request, silence while it
//     arrives, an idle kept-alive connection; a stop that closes every open
//     connection at once;
//   - size limits for the request head and body (the body's by what the request
//     asks for, decided once its head has arrived), refusal of bodies whose framing
//     is ambiguous (two Content-Lengths, Content-Length with chunked, an unknown
//     transfer coding, a header name with white space before its colon, a folded
//     header line, a bare CR) and of heads with a line that is no field (no colon)
//     or a field value with a control character (NUL, DEL, ...), and a bound on the body bytes arrived and waiting for
//     their handlers, in all and per client address, with a share of each address's
//     own; a long body waits in a temporary file, not in memory;
//   - streamed replies (a live) leave the workers at once: each goes on a thread of
//     its own, at most maxStreams of them and maxStreamsPerPeer per client address,
//     so a crowd of slow viewers never keeps an API call or a new viewer waiting;
//     a client address holds at most maxConnectionsPerPeer connections;
//   - a reply, once its handler has made it, goes out from one sender thread that
//     waits on every connection at once, as the client takes it: a client that reads
//     slowly, or never, holds no worker. A reply body kept elsewhere (a file, a
//     stored object) goes from where it is kept straight to the socket;
//   - requests for byte ranges are bounded: a few on one connection (the last one's
//     reply closes it), and a budget per client address that refills with time;
//     past it the request is refused (429) unread;
//   - a HEAD goes to the handler as it is, and its reply goes out as the head that
//     reply would have for a GET, with no body (a streamed one is never started);
//   - replies that misbehave on purpose: held back, cut off mid-body, or the
//     connection dropped without a reply.
// Bodies reach the handler exactly as sent: nothing is decompressed, parsed as a form
// or cut into byte ranges.

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace devserver {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path, without the query
  std::string rawQuery;
  std::multimap<std::string, std::string> query;  // decoded pairs
  std::map<std::string, std::string> headers;     // names in lower case
  std::string body;
  std::string peer;  // "127.0.0.1:port"
  // The client's address, without its port.
  std::string peerAddress() const { return peer.substr(0, peer.rfind(':')); }

  std::string header(const std::string& lowerName) const;
  std::string queryValue(const std::string& key) const;  // first value or ""
  // A field of the body read as a form ("a=1&b=2", percent-encoded, "+" a blank):
  // the first value or "".
  std::string formValue(const std::string& key) const;
};

// A reply body made while it is sent (chunked): the producer writes as data becomes
// available and returns when it is done. `write` gives false once the client has
// gone or the server is stopping; `cancelled` says the same without writing (for a
// producer waiting on its own source).
struct BodyStream {
  using Write = std::function<bool(const char* data, std::size_t size)>;
  using Cancelled = std::function<bool()>;
  std::function<void(const Write& write, const Cancelled& cancelled)> produce;
  explicit operator bool() const { return static_cast<bool>(produce); }
};

// A reply body kept elsewhere, sent in bounded pieces as the client takes them: bytes
// shared with their owner (a stored object), or a stretch of a file on disk. A reply
// never holds a copy of it, however many clients read it at once, or however slowly.
struct BodySource {
  std::size_t size = 0;
  // Copies up to `n` bytes from `offset` into `out`; the count copied (0: it failed).
  std::function<std::size_t(std::size_t offset, char* out, std::size_t n)> read;
  // Set when the bytes can go to a socket without a copy: sends up to `n` bytes from
  // `offset` on the non-blocking socket `sock`, and gives what ::send gives (-1 with
  // EAGAIN when the socket takes nothing now; 0 when there is nothing left to send).
  std::function<ssize_t(int sock, std::size_t offset, std::size_t n)> sendTo;
  explicit operator bool() const { return static_cast<bool>(read); }

  static BodySource shared(std::shared_ptr<const std::string> bytes);
  // `length` bytes of the file from `offset` (the file is opened now, so a file
  // replaced afterwards is still sent as it was); empty when it cannot be opened.
  static BodySource file(const std::string& path, std::size_t offset, std::size_t length);
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  BodySource source;  // set: the body is this, and `body` is not sent
  std::string contentType = "application/json; charset=utf-8";
  // Fault shaping.
  std::chrono::milliseconds delay{0};     // wait before anything is sent
  std::optional<std::size_t> truncateAt;  // announce the full length, send only this many bytes, close
  bool dropConnection = false;            // close without any reply
  BodyStream stream;                      // set: the body is this stream, sent chunked
  std::shared_future<void> heldUntil;     // valid: nothing is sent before it is ready
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
// The largest body a request may carry, asked once its head has arrived: the method,
// the percent-decoded path and the query as sent. A longer one is refused (413)
// before it is read.
using BodyLimit = std::function<std::size_t(const std::string& method, const std::string& path, const std::string& query)>;

struct HttpLimits {
  std::size_t maxHeadBytes = 64 * 1024;           // request line and headers
  std::size_t maxBodyBytes = 64 * 1024 * 1024;    // decoded body, whatever the request (see setBodyLimit)
  std::size_t memoryBodyBytes = 64 * 1024;        // a longer body waits for its handler in a temporary file
  std::size_t maxWaitingBodyBytes = 256 * 1024 * 1024;        // bodies arriving or waiting, all clients
  std::size_t maxWaitingBodyBytesPerPeer = 64 * 1024 * 1024;  // of those, one client address's
  // Each client address's own share: bodies up to it arrive whatever the others hold,
  // so the addresses that fill the common room keep no other address's call waiting.
  std::size_t bodyShareBytesPerPeer = 2 * 1024 * 1024;
  std::chrono::milliseconds headTimeout{5000};     // request line and headers, from the connection's
                                                   // start (or the request's first byte when kept alive)
  std::chrono::milliseconds readTimeout{5000};     // silence allowed while a request arrives
  std::chrono::milliseconds requestTimeout{30000}; // a whole request, from its start (so also how long
                                                   // a body may take to arrive)
  std::chrono::milliseconds writeTimeout{5000};    // a client that stops reading the reply
  int keepAliveSeconds = 5;                        // idle time between two requests
  std::size_t keepAliveRequests = 100;             // requests served on one connection
  std::size_t maxWorkers = 1024;                   // requests handled at the same time
  std::size_t maxStreams = 2048;                   // streamed replies at the same time (own threads)
  std::size_t maxStreamsPerPeer = 64;              // of those, from one client address
  std::size_t maxConnectionsPerPeer = 768;         // open connections of one client address
  // Requests for byte ranges (a player seeking through a file): on one connection
  // (the last one's reply closes it), and per client address a budget of so many at
  // once that refills at so many a second.
  std::size_t maxRangesPerConnection = 16;
  double rangeBurstPerPeer = 64;
  double rangesPerSecondPerPeer = 16;
};

class HttpServer {
 public:
  explicit HttpServer(HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves every request with the handler (it runs on a worker thread, so it must be
  // thread-safe). Set it before start().
  void setHandler(Handler h);
  // Bounds each request's body (never above HttpLimits::maxBodyBytes). Set it before
  // start().
  void setBodyLimit(BodyLimit limit);
  // Binds host:port (port 0 picks a free one) and starts accepting. False when the
  // address cannot be bound.
  bool start(const std::string& host, int port);
  // Closes the listening socket and every open connection, cuts held-back replies
  // short and waits for the workers.
  void stop();
  bool running() const;
  int port() const { return port_; }
  const std::string& host() const { return host_; }
  // What the server holds in memory at this moment: of the request bodies arriving or
  // waiting for their handlers (a long one waits in a file instead), and of the reply
  // bodies being sent (a reply from a BodySource holds at most the piece being sent).
  std::size_t bodyBytesInMemory() const;
  std::size_t replyBytesInMemory() const;

  class Engine;

 private:
  HttpLimits limits_;
  Handler handler_;
  BodyLimit bodyLimit_;
  std::string host_;
  int port_ = 0;
  std::unique_ptr<Engine> engine_;
};

}  // namespace devserver
