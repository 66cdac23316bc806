#pragma once
// os::net — the URL loading system on libcurl: requests, responses, data tasks that
// run asynchronously on the session's transfer thread, a synchronous call with a
// time limit, and cancel. Only http and https addresses are fetched (redirects
// included); any other scheme fails with kURLErrorUnsupportedURL.
//
// A session owns one transfer thread (libcurl's multi interface) and one delivery
// thread on which completion handlers run, in completion order ("the session's
// queue"). Completion handlers must not block for long.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/core/Error.h"
#include "os/core/Value.h"

namespace os::net {

// The platform's URL error codes (domain kURLErrorDomain).
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : long {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
};

// The platform's default request time-out.
inline constexpr double kDefaultTimeoutInterval = 60.0;

// The most reply bytes a request accepts unless it says otherwise, counted after
// any content decoding: a small compressed reply cannot inflate past it.
inline constexpr std::int64_t kDefaultMaximumResponseBytes = 32LL * 1024 * 1024;

// The most redirects one request follows.
inline constexpr int kMaximumRedirects = 16;

// Which redirects a request follows (301, 302, 303, 307, 308 to http or https).
//   Follow      any host; the request's own header fields go only to the host,
//               scheme and port it was made for, never to another one.
//   SameOrigin  only to the same scheme, host and port (header fields kept); a
//               redirect elsewhere is handed over as the response it is.
//   Never       none: every redirect is handed over as the response it is.
// 303, and 301/302 after a POST, continue as a GET without the body; 307 and 308
// repeat the method and the body.
enum class RedirectPolicy { Follow, SameOrigin, Never };

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup ("" when absent).
std::string headerValue(const Headers& headers, const std::string& name);

struct URLRequest {
  std::string url;
  std::string method = "GET";
  Headers headers;
  Bytes body;
  bool hasBody = false;
  // Seconds the transfer may go without any progress before it fails with
  // kURLErrorTimedOut (the platform's idle time-out).
  double timeoutInterval = kDefaultTimeoutInterval;
  // TLS peers are verified (certificate chain and host name) unless this is set.
  bool allowInvalidCertificates = false;
  RedirectPolicy redirectPolicy = RedirectPolicy::Follow;
  // A reply body (decoded) longer than this fails the transfer with
  // kURLErrorDataLengthExceedsMaximum as soon as it is known, before it is held.
  std::int64_t maximumResponseBytes = kDefaultMaximumResponseBytes;
  // Called on the transfer thread as the body goes out (bytes sent, bytes in all).
  std::function<void(std::int64_t sent, std::int64_t total)> uploadProgress;

  URLRequest() = default;
  explicit URLRequest(std::string u) : url(std::move(u)) {}
  // Sets a header field, replacing one of the same name (any case).
  void setValue_forHTTPHeaderField(const std::string& value, const std::string& field);
  std::string valueForHTTPHeaderField(const std::string& field) const { return headerValue(headers, field); }
  void setHTTPBody(Bytes b) { body = std::move(b); hasBody = true; }
  void setHTTPBody(const std::string& s) { setHTTPBody(Bytes(s.begin(), s.end())); }
};

struct HTTPURLResponse {
  long statusCode = 0;
  std::string url;  // the final address (after the redirects followed)
  Headers headers;
  std::string valueForHTTPHeaderField(const std::string& field) const { return headerValue(headers, field); }
};

// Outcome of one transfer. On failure `data` is empty and `error` set; `response`
// is there when a response head arrived.
struct TaskResult {
  Bytes data;
  std::optional<HTTPURLResponse> response;
  ErrorRef error;
};

using CompletionHandler = std::function<void(const Bytes& data, const std::optional<HTTPURLResponse>& response, const ErrorRef& error)>;

class Session;

class DataTask : public std::enable_shared_from_this<DataTask> {
 public:
  enum class State { Suspended, Running, Canceling, Completed };
  ~DataTask();
  // Starts the transfer (a new task is suspended, as the platform's are).
  void resume();
  // Cancels: the completion handler runs with kURLErrorCancelled unless the task
  // has already completed.
  void cancel();
  State state() const { return state_.load(); }
  std::uint64_t taskIdentifier() const { return id_; }
  const URLRequest& originalRequest() const { return request_; }

  struct Impl;

 private:
  friend class Session;
  DataTask(Session* session, URLRequest req, CompletionHandler done, bool direct);
  Session* session_;
  URLRequest request_;
  CompletionHandler done_;
  bool direct_;  // completion on the transfer thread (the synchronous call)
  std::uint64_t id_;
  std::atomic<State> state_{State::Suspended};
  std::unique_ptr<Impl> impl_;
};

using DataTaskRef = std::shared_ptr<DataTask>;

class Session {
 public:
  // The process's shared session.
  static Session& shared();

  Session();
  ~Session();  // cancels what is still running and waits for the threads
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A suspended task; call resume() to start it.
  DataTaskRef dataTask(URLRequest request, CompletionHandler completion);
  // Sends the request and blocks the calling thread until it completes, but never
  // longer than the request's timeoutInterval in total: then the transfer is
  // cancelled and the result is kURLErrorTimedOut.
  TaskResult sendSynchronous(URLRequest request);

  // Tasks started whose completion handler has not yet returned.
  std::size_t runningTaskCount() const;
  void cancelAll();

  struct Impl;

 private:
  friend class DataTask;
  std::unique_ptr<Impl> impl_;
};

// libcurl's global state is set up exactly once per process (thread-safe).
void ensureCurlGlobalInit();

// An os::Error in kURLErrorDomain with the curl text as description.
ErrorRef makeURLError(long code, const std::string& description, const std::string& url = "");
// The URL error code for a libcurl result code.
long urlErrorCodeForCurlCode(int curlCode);

}  // namespace os::net
