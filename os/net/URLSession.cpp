#include "os/net/URLSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "os/core/Text.h"
#include "os/runloop/Queue.h"

namespace os::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Header field names compare without regard to ASCII case.
bool sameField(const std::string& a, const std::string& b) { return os::text::asciiCaseEqual(a, b); }

void removeField(Headers& headers, const std::string& field) {
  std::erase_if(headers, [&](auto& h) { return sameField(h.first, field); });
}
const std::string kExpectField = "Expect";

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string_view trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::atomic<std::uint64_t> gNextTaskId{1};

std::string effectiveMethod(const URLRequest& r) { return r.method.empty() ? std::string(r.hasBody ? "POST" : "GET") : upper(r.method); }

// Scheme, host and port of an absolute http(s) address (lower case, the port
// filled in from the scheme); nothing for anything else.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      Origin o{os::text::asciiLowercase(scheme), os::text::asciiLowercase(host), port};
      if (o.scheme == "http" || o.scheme == "https") out = o;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

bool isRedirectStatus(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

void ensureCurlGlobalInit() {
  // Once for the whole process: curl_global_init is not thread-safe, so a shared
  // counter raised and lowered by concurrent transfers would race. The global state
  // is never torn down while the process lives.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

std::string headerValue(const Headers& headers, const std::string& name) {
  for (auto& [k, v] : headers)
    if (sameField(k, name)) return v;
  return "";
}

void URLRequest::setValue_forHTTPHeaderField(const std::string& value, const std::string& field) {
  removeField(headers, field);
  headers.emplace_back(field, value);
}

ErrorRef makeURLError(long code, const std::string& description, const std::string& url) {
  Dictionary info;
  info.set("NSLocalizedDescription", description);
  if (!url.empty()) info.set("NSErrorFailingURLStringKey", url);
  return makeError(kURLErrorDomain, code, info);
}

long urlErrorCodeForCurlCode(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return kURLErrorTimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return kURLErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY: return kURLErrorBadServerResponse;
    case CURLE_PEER_FAILED_VERIFICATION: return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return kURLErrorSecureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK: return kURLErrorCancelled;
    case CURLE_FILESIZE_EXCEEDED: return kURLErrorDataLengthExceedsMaximum;
    case CURLE_TOO_MANY_REDIRECTS: return kURLErrorHTTPTooManyRedirects;
    default: return kURLErrorUnknown;
  }
}

// ---------------------------------------------------------------------------

struct DataTask::Impl {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  // What goes out on this hop: the original request, changed by the redirects
  // followed so far (address, method, body, header fields). The transfer reads its
  // body from here.
  URLRequest hop;
  int redirects = 0;
  Bytes data;
  std::int64_t limit = 0;  // most reply bytes accepted (decoded)
  bool tooLarge = false;
  HTTPURLResponse response;
  bool gotHead = false;
  SteadyClock::time_point lastActivity;
  curl_off_t lastDl = 0, lastUl = 0;
  std::function<void(std::int64_t, std::int64_t)> uploadProgress;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // A synchronous call runs on its caller's thread, on that thread's own handle (not
  // owned here); it stops itself when cancelled or idle too long.
  bool ownsEasy = true;
  const std::atomic<bool>* cancelled = nullptr;
  SteadyClock::duration idleLimit{};
  bool idleExpired = false;

  ~Impl() { release(); }
  void release() {
    if (easy && ownsEasy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    easy = nullptr;
    headerList = nullptr;
  }
};

// What a reused handle was last set up for: a hop of the same shape on it needs
// only the options that change from request to request (see Session::Impl::setup).
struct HandleShape {
  bool valid = false;
  bool insecure = false;
  bool body = false;
  std::int64_t limit = 0;
  std::string method;
};

struct Session::Impl {
  std::mutex mutex;
  std::condition_variable deliverCv;
  CURLM* multi = nullptr;
  std::thread transferThread;
  std::thread deliveryThread;
  bool stopping = false;
  bool deliveryStop = false;
  bool cancelAllFlag = false;
  std::vector<DataTaskRef> pending;
  std::vector<DataTaskRef> cancels;
  std::map<CURL*, DataTaskRef> active;  // transfer thread only
  std::size_t running = 0;              // started, not completed (guarded by mutex)
  std::vector<std::atomic<bool>*> synchronousCalls;  // their cancel flags (guarded by mutex)
  std::deque<std::function<void()>> deliveries;

  void transferLoop();
  void deliveryLoop();
  void wake() { if (multi) curl_multi_wakeup(multi); }
  // A transfer for the task's next hop, on a new handle or on `reuse` (reset first,
  // unless `last` says it was set up for a hop of the same shape).
  static bool setup(DataTask::Impl& impl, CURL* reuse = nullptr, HandleShape* last = nullptr);
  void finish(const DataTaskRef& t, TaskResult result);
  // After a completed hop: the next request when a redirect is to be followed.
  static std::optional<URLRequest> redirectFor(const DataTask::Impl& impl, CURL* e);
  // The request's header fields, the end of every setup.
  static bool setHeaders(DataTask::Impl& impl, const URLRequest& r);
  // The outcome of a completed hop of the request to `url`.
  static TaskResult resultOf(DataTask::Impl& impl, const std::string& url, CURL* e, CURLcode code);
};

namespace {

std::size_t onWrite(char* ptr, std::size_t size, std::size_t n, void* ud) {
  auto* impl = static_cast<DataTask::Impl*>(ud);
  std::size_t len = size * n;
  // Counted after decoding, so a compressed reply stops here too: nothing past the
  // limit is ever held. A short count makes libcurl abort the transfer.
  if (static_cast<std::int64_t>(impl->data.size() + len) > impl->limit) {
    impl->tooLarge = true;
    return 0;
  }
  impl->data.insert(impl->data.end(), ptr, ptr + len);
  impl->lastActivity = SteadyClock::now();
  return len;
}

std::size_t onHeader(char* ptr, std::size_t size, std::size_t n, void* ud) {
  auto* impl = static_cast<DataTask::Impl*>(ud);
  // Read where libcurl holds it: only the field's name and value are copied.
  std::string_view line(ptr, size * n);
  impl->lastActivity = SteadyClock::now();
  if (line.starts_with("HTTP/")) {
    // A new response head (after a 100 Continue or a redirect) replaces the last one.
    impl->response.headers.clear();
    std::size_t sp = line.find(' ');
    impl->response.statusCode = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1)).c_str(), nullptr, 10);
    impl->gotHead = true;
  } else {
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      impl->response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

int onProgress(void* ud, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* impl = static_cast<DataTask::Impl*>(ud);
  if (dlnow != impl->lastDl || ulnow != impl->lastUl) {
    if (ulnow != impl->lastUl && impl->uploadProgress) impl->uploadProgress(ulnow, ultotal);
    impl->lastDl = dlnow;
    impl->lastUl = ulnow;
    impl->lastActivity = SteadyClock::now();
  }
  if (impl->cancelled && impl->cancelled->load()) return 1;
  if (impl->idleLimit > SteadyClock::duration::zero() && SteadyClock::now() - impl->lastActivity >= impl->idleLimit) {
    impl->idleExpired = true;
    return 1;
  }
  return 0;
}

}  // namespace

bool Session::Impl::setup(DataTask::Impl& impl, CURL* reuse, HandleShape* last) {
  const URLRequest& r = impl.hop;
  impl.release();
  impl.data.clear();
  impl.response = HTTPURLResponse();
  impl.gotHead = false;
  impl.tooLarge = false;
  impl.lastDl = impl.lastUl = 0;
  impl.errbuf[0] = 0;
  impl.limit = std::max<std::int64_t>(0, r.maximumResponseBytes);
  std::string method = effectiveMethod(r);
  bool body = method != "GET" && method != "HEAD" && (r.hasBody || method == "POST");
  // A handle last set up for the same shape of request (the same method, body or
  // not, response limit and certificate checks) keeps every option that does not
  // depend on the request; only those that do are set again. Anything else starts
  // from libcurl's defaults.
  bool sameShape = reuse && last && last->valid && last->insecure == r.allowInvalidCertificates && last->body == body &&
                   last->limit == impl.limit && last->method == method;
  if (reuse && !sameShape) curl_easy_reset(reuse);
  impl.ownsEasy = reuse == nullptr;
  impl.easy = reuse ? reuse : curl_easy_init();
  if (!impl.easy) {
    if (last) last->valid = false;
    return false;
  }
  CURL* e = impl.easy;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  if (sameShape) {
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl.errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &impl);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &impl);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &impl);
    if (body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.empty() ? "" : reinterpret_cast<const char*>(r.body.data()));
    }
    return setHeaders(impl, r);
  }
  if (last) {
    last->valid = true;
    last->insecure = r.allowInvalidCertificates;
    last->body = body;
    last->limit = impl.limit;
    last->method = method;
  }
  // Addresses come from servers and peers: only the web's own schemes are spoken
  // (libcurl would otherwise read file:///dev/zero, or any other scheme it knows).
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl.errbuf);
  // Redirects are followed here, hop by hop (redirectFor), never by libcurl: it
  // would send every header field, and a 307's body, to whatever host is named.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // A declared length past the limit fails before any of the body is read (0
  // would mean "no limit" to libcurl; the write callback covers that case).
  if (impl.limit > 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(impl.limit));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &impl);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &impl);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &impl);
  if (r.allowInvalidCertificates) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST") curl_easy_setopt(e, CURLOPT_POST, 1L);
    else curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.empty() ? "" : reinterpret_cast<const char*>(r.body.data()));
    }
  }
  return setHeaders(impl, r);
}

bool Session::Impl::setHeaders(DataTask::Impl& impl, const URLRequest& r) {
  CURL* e = impl.easy;
  bool hasExpect = false;
  for (auto& [k, v] : r.headers) {
    if (!hasExpect && sameField(k, kExpectField)) hasExpect = true;
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    impl.headerList = curl_slist_append(impl.headerList, line.c_str());
  }
  // No "Expect: 100-continue" round trip for bodies: the platform does not wait for it.
  if (!hasExpect) impl.headerList = curl_slist_append(impl.headerList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, impl.headerList);
  impl.uploadProgress = r.uploadProgress;
  impl.lastActivity = SteadyClock::now();
  return true;
}

void Session::Impl::finish(const DataTaskRef& t, TaskResult result) {
  t->state_ = DataTask::State::Completed;
  CompletionHandler done = std::move(t->done_);
  t->done_ = nullptr;
  // A task counts as running until its handler has run: whoever waits for the count
  // to reach zero then finds the handler's own follow-up work already queued.
  auto completed = [this] {
    std::lock_guard<std::mutex> lock(mutex);
    if (running > 0) --running;
  };
  if (!done || t->direct_) {
    if (done) done(result.data, result.response, result.error);
    completed();
    return;
  }
  auto shared = std::make_shared<TaskResult>(std::move(result));
  {
    std::lock_guard<std::mutex> lock(mutex);
    deliveries.push_back([done = std::move(done), shared, completed] {
      done(shared->data, shared->response, shared->error);
      completed();
    });
  }
  deliverCv.notify_one();
}

std::optional<URLRequest> Session::Impl::redirectFor(const DataTask::Impl& impl, CURL* e) {
  const URLRequest& hop = impl.hop;
  if (hop.redirectPolicy == RedirectPolicy::Never) return std::nullopt;
  long status = 0;
  char* location = nullptr;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);  // resolved against the hop's address
  if (!isRedirectStatus(status) || !location || !*location) return std::nullopt;
  auto from = originOf(hop.url);
  auto to = originOf(location);
  if (!to) return std::nullopt;  // not http(s): handed over as it is
  bool sameOrigin = from && *from == *to;
  if (!sameOrigin && hop.redirectPolicy == RedirectPolicy::SameOrigin) return std::nullopt;

  URLRequest next = hop;
  next.url = location;
  std::string method = effectiveMethod(hop);
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    next.method = "GET";
    next.body.clear();
    next.hasBody = false;
    removeField(next.headers, "Content-Type");
    removeField(next.headers, "Content-Length");
  }
  // The request's own fields (the caller's keys and tokens among them) stay with
  // the origin they were meant for.
  if (!sameOrigin) next.headers.clear();
  return next;
}

TaskResult Session::Impl::resultOf(DataTask::Impl& impl, const std::string& url, CURL* e, CURLcode code) {
  TaskResult r;
  if (impl.gotHead) {
    char* eff = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &eff);
    impl.response.url = eff ? eff : impl.hop.url;
    r.response = impl.response;
  }
  if (code == CURLE_OK) {
    r.data = std::move(impl.data);
  } else if (impl.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    r.error = makeURLError(kURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size", url);
  } else {
    std::string text = impl.errbuf[0] ? impl.errbuf : curl_easy_strerror(code);
    r.error = makeURLError(urlErrorCodeForCurlCode(code), text, url);
  }
  impl.data = Bytes();  // nothing of a failed reply stays held
  return r;
}

void Session::Impl::transferLoop() {
  for (;;) {
    std::vector<DataTaskRef> add, cancel;
    bool stop, cancelEverything;
    {
      std::lock_guard<std::mutex> lock(mutex);
      add.swap(pending);
      cancel.swap(cancels);
      stop = stopping;
      cancelEverything = cancelAllFlag;
      cancelAllFlag = false;
    }
    for (auto& t : add) {
      if (t->state_ != DataTask::State::Running) {
        finish(t, {{}, std::nullopt, makeURLError(kURLErrorCancelled, "cancelled", t->request_.url)});
        continue;
      }
      t->impl_->hop = t->request_;
      if (!setup(*t->impl_)) {
        finish(t, {{}, std::nullopt, makeURLError(kURLErrorUnknown, "cannot create a transfer", t->request_.url)});
        continue;
      }
      curl_multi_add_handle(multi, t->impl_->easy);
      active[t->impl_->easy] = t;
    }
    if (stop || cancelEverything) {
      for (auto& [e, t] : active) cancel.push_back(t);
    }
    for (auto& t : cancel) {
      CURL* e = t->impl_->easy;
      auto it = e ? active.find(e) : active.end();
      if (it == active.end()) continue;  // already finished, or handled above
      curl_multi_remove_handle(multi, e);
      active.erase(it);
      finish(t, {{}, std::nullopt, makeURLError(kURLErrorCancelled, "cancelled", t->request_.url)});
    }
    if (stop && active.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      if (pending.empty()) break;
      continue;
    }
    int still = 0;
    curl_multi_perform(multi, &still);
    std::vector<std::pair<DataTaskRef, URLRequest>> redirected;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* e = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = active.find(e);
      if (it == active.end()) continue;
      DataTaskRef t = it->second;
      active.erase(it);
      curl_multi_remove_handle(multi, e);
      if (code == CURLE_OK) {
        if (auto next = redirectFor(*t->impl_, e)) {
          if (t->impl_->redirects >= kMaximumRedirects) {
            finish(t, {{}, std::nullopt, makeURLError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", t->request_.url)});
            continue;
          }
          ++t->impl_->redirects;
          redirected.emplace_back(t, std::move(*next));
          continue;
        }
      }
      finish(t, resultOf(*t->impl_, t->request_.url, e, code));
    }
    // The next hop of each redirect followed: a new transfer for the same task.
    for (auto& [t, next] : redirected) {
      t->impl_->hop = std::move(next);
      if (!setup(*t->impl_)) {
        finish(t, {{}, std::nullopt, makeURLError(kURLErrorUnknown, "cannot create a transfer", t->request_.url)});
        continue;
      }
      curl_multi_add_handle(multi, t->impl_->easy);
      active[t->impl_->easy] = t;
    }
    if (!redirected.empty()) continue;
    // Idle time-outs: no byte moved for the request's timeoutInterval.
    auto now = SteadyClock::now();
    long waitMs = 1000;
    std::vector<DataTaskRef> expired;
    for (auto& [e, t] : active) {
      auto limit = std::chrono::duration<double>(std::max(0.0, t->request_.timeoutInterval));
      auto deadline = t->impl_->lastActivity + std::chrono::duration_cast<SteadyClock::duration>(limit);
      if (now >= deadline) expired.push_back(t);
      else waitMs = std::min<long>(waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    }
    for (auto& t : expired) {
      curl_multi_remove_handle(multi, t->impl_->easy);
      active.erase(t->impl_->easy);
      TaskResult r;
      r.error = makeURLError(kURLErrorTimedOut, "The request timed out.", t->request_.url);
      finish(t, std::move(r));
    }
    if (!expired.empty()) continue;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!pending.empty() || !cancels.empty() || stopping != stop || cancelAllFlag) continue;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }
}

void Session::Impl::deliveryLoop() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    deliverCv.wait(lock, [&] { return !deliveries.empty() || deliveryStop; });
    if (deliveries.empty()) return;
    auto fn = std::move(deliveries.front());
    deliveries.pop_front();
    lock.unlock();
    fn();
    fn = nullptr;
    lock.lock();
  }
}

// ---------------------------------------------------------------------------

DataTask::DataTask(Session* session, URLRequest req, CompletionHandler done, bool direct)
    : session_(session), request_(std::move(req)), done_(std::move(done)), direct_(direct), id_(gNextTaskId++),
      impl_(std::make_unique<Impl>()) {}

DataTask::~DataTask() = default;

void DataTask::resume() {
  State expected = State::Suspended;
  if (!state_.compare_exchange_strong(expected, State::Running)) return;
  auto* s = session_->impl_.get();
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    ++s->running;
    s->pending.push_back(shared_from_this());
  }
  s->wake();
}

void DataTask::cancel() {
  auto* s = session_->impl_.get();
  State st = state_.load();
  for (;;) {
    if (st == State::Completed || st == State::Canceling) return;
    if (state_.compare_exchange_weak(st, State::Canceling)) break;
  }
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (st == State::Suspended) {
      // Never started: the transfer thread completes it as cancelled.
      ++s->running;
      s->pending.push_back(shared_from_this());
    } else {
      s->cancels.push_back(shared_from_this());
    }
  }
  s->wake();
}

Session& Session::shared() {
  static Session* session = new Session();  // lives as long as the process
  return *session;
}

Session::Session() : impl_(std::make_unique<Impl>()) {
  ensureCurlGlobalInit();
  impl_->multi = curl_multi_init();
  impl_->transferThread = std::thread([this] { impl_->transferLoop(); });
  impl_->deliveryThread = std::thread([this] { impl_->deliveryLoop(); });
}

Session::~Session() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake();
  impl_->transferThread.join();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->deliveryStop = true;
  }
  impl_->deliverCv.notify_all();
  impl_->deliveryThread.join();
  curl_multi_cleanup(impl_->multi);
}

DataTaskRef Session::dataTask(URLRequest request, CompletionHandler completion) {
  return DataTaskRef(new DataTask(this, std::move(request), std::move(completion), false));
}

namespace {
// Each thread's handle for its synchronous calls: kept from call to call, so the
// connection to a host stays open for the next call (a handle in use by a call
// further up the same thread is not shared; that call gets one of its own).
struct ThreadHandle {
  CURL* easy = nullptr;
  bool busy = false;
  HandleShape shape;
  ~ThreadHandle() {
    if (easy) curl_easy_cleanup(easy);
  }
};
}  // namespace

TaskResult Session::sendSynchronous(URLRequest request) {
  // The transfer runs here, on the calling thread: no hand-over to the transfer
  // thread and back. It is bounded by the time-out in total (and by the same idle
  // time-out as any task), and cancelAll() stops it.
  std::atomic<bool> cancelled{false};
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ++impl_->running;
    impl_->synchronousCalls.push_back(&cancelled);
  }
  thread_local ThreadHandle handle;
  CURL* own = nullptr;
  CURL* easy = nullptr;
  if (!handle.busy) {
    if (!handle.easy) handle.easy = curl_easy_init();
    easy = handle.easy;
    handle.busy = easy != nullptr;
  }
  if (!easy) easy = own = curl_easy_init();

  std::string url = request.url;
  double limit = std::max(0.0, request.timeoutInterval);
  auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limit));
  auto timedOut = [&] { return TaskResult{{}, std::nullopt, makeURLError(kURLErrorTimedOut, "The request timed out.", url)}; };
  DataTask::Impl impl;
  impl.hop = std::move(request);
  TaskResult result;
  {
    // A pool thread waiting on the network lends its share of the pool meanwhile.
    os::BlockingScope waiting;
    int redirects = 0;
    for (;;) {
      if (!easy || !Impl::setup(impl, easy, own ? nullptr : &handle.shape)) {
        result = {{}, std::nullopt, makeURLError(kURLErrorUnknown, "cannot create a transfer", url)};
        break;
      }
      impl.cancelled = &cancelled;
      impl.idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limit));
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) {
        result = timedOut();
        break;
      }
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
      CURLcode code = curl_easy_perform(easy);
      if (cancelled.load()) {
        result = {{}, std::nullopt, makeURLError(kURLErrorCancelled, "cancelled", url)};
        break;
      }
      if (impl.idleExpired || code == CURLE_OPERATION_TIMEDOUT) {
        result = timedOut();
        break;
      }
      if (code == CURLE_OK) {
        if (auto next = Impl::redirectFor(impl, easy)) {
          if (redirects >= kMaximumRedirects) {
            result = {{}, std::nullopt, makeURLError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", url)};
            break;
          }
          ++redirects;
          impl.hop = std::move(*next);
          continue;
        }
      }
      result = Impl::resultOf(impl, url, easy, code);
      break;
    }
    impl.release();
  }
  if (own) curl_easy_cleanup(own);
  else if (easy) handle.busy = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::erase(impl_->synchronousCalls, &cancelled);
    if (impl_->running > 0) --impl_->running;
  }
  return result;
}

std::size_t Session::runningTaskCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running;
}

void Session::cancelAll() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->cancelAllFlag = true;
    for (auto* flag : impl_->synchronousCalls) flag->store(true);
  }
  impl_->wake();
}

}  // namespace os::net
