#pragma once
// APIServer — the transport of the API client: one binary POST (a GET when there is
// no body) through the shared URL session, with the outcome moved to the global
// queue (postBinaryEx), on to the main thread (postBinaryWithURL), or waited for
// (postBinarySyncEx).
//
// Settings (PXConfig):
//   "net.apiHost"    host[:port] of the API server, used as "http://%@/call.do?cmd=..."
//                    (default "127.0.0.1:8080", where pexora-devserver listens)
//   "net.uploadURL"  the object-storage upload endpoint
//   "net.allowInvalidCertificates"  "1" accepts TLS peers that do not verify (off)
//   "net.maxReplyBytes"  the largest reply accepted, decoded (8 MB); a larger one
//                    fails with "哎呦，貌似网络不给力"
//
// Requests follow a redirect only to the same scheme, host and port.

#include <functional>
#include <optional>
#include <string>

#include "os/core/Error.h"
#include "os/core/Value.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"

// The API host setting.
std::string PXAPIHost();
// The object-storage upload endpoint setting.
std::string PXUploadURL();

// The error texts of the client.
inline constexpr const char* kPXNoNetworkErrorText = "无网络连接,请检查网络";
inline constexpr const char* kPXBadNetworkErrorText = "哎呦，貌似网络不给力";

class APIServer {
 public:
  // Success gets the reply bytes and no error; failure no bytes and the error.
  using Block = std::function<void(const os::Bytes& data, const os::ErrorRef& error)>;

  // Starts the request; the callbacks run on the global queue of default priority.
  // A non-empty reply is a success whatever its status. An empty one is a failure
  // carrying the error "哎呦，貌似网络不给力" (also after status 200 or a transport
  // error: every failure has a text to show).
  static os::net::DataTaskRef postBinaryEx_headers_data_successBlock_faildBlock(
      const std::string& url, const os::Dictionary& headers, const std::optional<os::Bytes>& body, Block success,
      Block failed, double timeoutSeconds = os::net::kDefaultTimeoutInterval);
  // The same with the callbacks run on `queue`: on a serial queue one at a time, in
  // the order the transfers end.
  static os::net::DataTaskRef postBinaryDeliveredOn(const os::QueueRef& queue, const std::string& url,
                                                    const os::Dictionary& headers, const std::optional<os::Bytes>& body,
                                                    Block success, Block failed,
                                                    double timeoutSeconds = os::net::kDefaultTimeoutInterval);
  // The same with both callbacks moved to the main thread.
  static os::net::DataTaskRef postBinaryWithURL_headers_data_successBlock_faildBlock(
      const std::string& url, const os::Dictionary& headers, const std::optional<os::Bytes>& body, Block success,
      Block failed, double timeoutSeconds = os::net::kDefaultTimeoutInterval);
  // Blocks the calling thread until the outcome, but never past the time-out (then
  // the request is cancelled and fails). Never waits on the main queue. The reply
  // bytes, or nothing.
  static std::optional<os::Bytes> postBinarySyncEx_headers_data_successBlock_faildBlock(
      const std::string& url, const os::Dictionary& headers, const std::optional<os::Bytes>& body, Block success,
      Block failed, double timeoutSeconds = os::net::kDefaultTimeoutInterval);

  // The request the three operations send (exposed for the benchmarks).
  static os::net::URLRequest makeRequest(const std::string& url, const os::Dictionary& headers,
                                         const std::optional<os::Bytes>& body, double timeoutSeconds);
};
