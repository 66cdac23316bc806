#include "app/net/APIServer.h"

#include "app/utils/PXConfig.h"
#include "framework/thread/KRRunner.h"
#include "os/runloop/Queue.h"

namespace {
PXConfigDefault gApiHost("net.apiHost", "127.0.0.1:8080");
PXConfigDefault gUploadURL("net.uploadURL", "http://127.0.0.1:8080/upload");
PXConfigDefault gAllowInvalid("net.allowInvalidCertificates", "0");
// The largest API reply accepted, in bytes after any content decoding.
PXConfigDefault gMaxReplyBytes("net.maxReplyBytes", "8388608");

os::ErrorRef badNetwork() { return os::makeError(kPXBadNetworkErrorText, 0); }
}  // namespace

std::string PXAPIHost() { return PXConfig::shared().get("net.apiHost"); }
std::string PXUploadURL() { return PXConfig::shared().get("net.uploadURL"); }

namespace {
// The transport settings of a request, read again only when the settings may have
// changed (once per thread and change rather than on every request).
struct TransportSettings {
  std::uint64_t generation = 0;
  bool made = false;
  bool allowInvalidCertificates = false;
  std::int64_t maximumResponseBytes = 0;
};

const TransportSettings& transportSettings() {
  thread_local TransportSettings t;
  const PXConfig& config = PXConfig::shared();
  std::uint64_t generation = config.generation();
  if (!t.made || t.generation != generation) {
    t.allowInvalidCertificates = config.get("net.allowInvalidCertificates") == "1";
    t.maximumResponseBytes = config.getInt("net.maxReplyBytes", 8388608);
    t.generation = generation;
    t.made = true;
  }
  return t;
}
}  // namespace

os::net::URLRequest APIServer::makeRequest(const std::string& url, const os::Dictionary& headers,
                                           const std::optional<os::Bytes>& body, double timeoutSeconds) {
  os::net::URLRequest req(url);
  if (body) {
    req.method = "POST";
    req.setHTTPBody(*body);
  } else {
    req.method = "GET";
  }
  // Texts as they are (no copy to describe them), other values as their description.
  for (auto& [k, v] : headers) {
    if (k.isString() && v.isString()) req.setValue_forHTTPHeaderField(v.str(), k.str());
    else req.setValue_forHTTPHeaderField(v.description(), k.description());
  }
  req.timeoutInterval = timeoutSeconds > 0 ? timeoutSeconds : os::net::kDefaultTimeoutInterval;
  const TransportSettings& settings = transportSettings();
  req.allowInvalidCertificates = settings.allowInvalidCertificates;
  // headKey (the login key) and the encrypted body go to the API host only: a
  // redirect elsewhere is not followed, the redirect itself is the reply.
  req.redirectPolicy = os::net::RedirectPolicy::SameOrigin;
  // A reply past the limit fails as a transport failure does, before it is held.
  req.maximumResponseBytes = settings.maximumResponseBytes;
  return req;
}

os::net::DataTaskRef APIServer::postBinaryEx_headers_data_successBlock_faildBlock(const std::string& url, const os::Dictionary& headers,
                                                                                  const std::optional<os::Bytes>& body, Block success,
                                                                                  Block failed, double timeoutSeconds) {
  return postBinaryDeliveredOn(os::globalQueue(os::QueuePriority::Default), url, headers, body, std::move(success),
                               std::move(failed), timeoutSeconds);
}

os::net::DataTaskRef APIServer::postBinaryDeliveredOn(const os::QueueRef& queue, const std::string& url,
                                                      const os::Dictionary& headers, const std::optional<os::Bytes>& body,
                                                      Block success, Block failed, double timeoutSeconds) {
  // The session's completion handlers run one at a time in the order the transfers
  // end, so a serial queue receives the outcomes in that order.
  auto task = os::net::Session::shared().dataTask(
      makeRequest(url, headers, body, timeoutSeconds),
      [queue, success = std::move(success), failed = std::move(failed)](
          const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>&, const os::ErrorRef&) {
        if (!data.empty()) {
          // The status is not examined: a non-empty body is the reply.
          if (success) os::dispatchAsync(queue, [success, data] { success(data, nullptr); });
          return;
        }
        // An empty reply is a failure, and the caller always gets a text to show
        // (also for status 200, and when the transport's own error has none).
        if (failed) os::dispatchAsync(queue, [failed] { failed({}, badNetwork()); });
      });
  task->resume();
  return task;
}

os::net::DataTaskRef APIServer::postBinaryWithURL_headers_data_successBlock_faildBlock(const std::string& url,
                                                                                       const os::Dictionary& headers,
                                                                                       const std::optional<os::Bytes>& body,
                                                                                       Block success, Block failed,
                                                                                       double timeoutSeconds) {
  Block onMainSuccess, onMainFailed;
  if (success)
    onMainSuccess = [success](const os::Bytes& d, const os::ErrorRef& e) { KRRunBlockOnMainThread([success, d, e] { success(d, e); }); };
  if (failed)
    onMainFailed = [failed](const os::Bytes& d, const os::ErrorRef& e) { KRRunBlockOnMainThread([failed, d, e] { failed(d, e); }); };
  return postBinaryEx_headers_data_successBlock_faildBlock(url, headers, body, onMainSuccess, onMainFailed, timeoutSeconds);
}

std::optional<os::Bytes> APIServer::postBinarySyncEx_headers_data_successBlock_faildBlock(const std::string& url,
                                                                                          const os::Dictionary& headers,
                                                                                          const std::optional<os::Bytes>& body,
                                                                                          Block success, Block failed,
                                                                                          double timeoutSeconds) {
  // Waits on the transfer itself (never on a queue the outcome would have to pass),
  // bounded by the time-out.
  os::net::TaskResult r = os::net::Session::shared().sendSynchronous(makeRequest(url, headers, body, timeoutSeconds));
  if (r.data.empty()) {
    if (failed) failed({}, badNetwork());
    return std::nullopt;
  }
  if (success) success(r.data, nullptr);
  return r.data;
}
