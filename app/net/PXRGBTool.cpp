/*
 * Keeps one IP for the stream host and puts it into play addresses. A lookup remembers its
 * address, sends it in a request header, and posts the answer's body to the main thread, where it
 * is parsed into mIp; a network change repeats the lookup with the remembered address. Rewriting
 * only reads mIp, so until a usable answer has arrived addresses pass through unchanged. Callbacks
 * reach the tool through a shared relay, since they can outlive it.
 */
#include "app/net/PXRGBTool.h"

#include <arpa/inet.h>

#include "app/session/BaseUserSession.h"
#include "app/utils/PXConfig.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Reachability.h"

OS_REGISTER(PXRGBTool) {}

namespace {
PXConfigDefault gHTTPDNSURL(PXRGBTool::kHTTPDNSURLKey, "http://127.0.0.1:8080/httpdns");
PXConfigDefault gStreamHost(PXRGBTool::kStreamHostKey, "pull.pexora.app");
PXConfigDefault gWebDomain(PXRGBTool::kWebDomainKey, "pexora.app");

// An empty part counts as not contained, so an empty stream host setting leaves every address
// unrewritten instead of matching them all.
bool contains(const std::string& s, const std::string& part) { return !part.empty() && s.find(part) != std::string::npos; }
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
}  // namespace

// The resolver as the network-change observer and the lookups' answers see it: the
// tool itself while it lives (read and cleared on the main thread only).
struct PXRGBTool::Relay {
  PXRGBTool* tool = nullptr;
};

std::shared_ptr<PXRGBTool> PXRGBTool::sharedManager() {
  OS_ASSERT_MAIN_THREAD();
  auto session = currentUserSession();
  return session ? session->rgbTool() : nullptr;
}

std::string PXRGBTool::streamHost() { return PXConfig::shared().get(kStreamHostKey); }
std::string PXRGBTool::webDomain() { return PXConfig::shared().get(kWebDomainKey); }

PXRGBTool::PXRGBTool() : relay_(std::make_shared<Relay>()) {
  relay_->tool = this;
  // The change may be told on any thread; the lookup starts on the main one.
  observer_ = os::NotificationCenter::defaultCenter().addObserverForName(
      os::Reachability::kReachabilityChangedNotification, os::Value(), os::mainQueue(),
      [relay = relay_](const os::Notification&) {
        if (relay->tool) relay->tool->changeNoti();
      });
}

PXRGBTool::~PXRGBTool() {
  // Clearing the pointer turns a notification or answer that is already queued into a no-op; those
  // callbacks hold the relay, not the tool.
  relay_->tool = nullptr;
  os::NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

void PXRGBTool::changeNoti() { rgbTransforWith(mUrl); }

void PXRGBTool::rgbTransforWith(const std::optional<std::string>& url) {
  OS_ASSERT_MAIN_THREAD();
  // Stored before the check, so passing no address also makes later network changes look nothing
  // up.
  mUrl = url;
  if (!url) return;
  os::net::URLRequest request(PXConfig::shared().get(kHTTPDNSURLKey));
  request.setValue_forHTTPHeaderField("1", "WS_RETIP_NUM");
  request.setValue_forHTTPHeaderField("1", "WS_URL_TYPE");
  request.setValue_forHTTPHeaderField(*url, "WS_URL");
  auto task = os::net::Session::shared().dataTask(
      std::move(request), [relay = relay_](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>&,
                                           const os::ErrorRef&) {
        // The body is the answer whatever the transport said; nothing is no IP.
        std::string body(data.begin(), data.end());
        os::RunLoop::main().post([relay, body] {
          if (!relay->tool) return;
          // Assigned even when parsing gives nothing, so an unusable answer drops the previous IP.
          relay->tool->mIp = ipFromAnswer(body);
          ++relay->tool->answered_;
        });
      });
  task->resume();
}

std::optional<std::string> PXRGBTool::ipFromAnswer(const std::string& body) {
  std::string ip;
  for (char c : body)
    if (c != '\n') ip += c;
  // The eight extra characters leave room for two brackets, a colon and five port digits around
  // the longest IPv6 text.
  if (ip.empty() || ip.size() > INET6_ADDRSTRLEN + 8) return std::nullopt;
  unsigned char buf[sizeof(struct in6_addr)];
  auto isV4 = [&](const std::string& s) { return inet_pton(AF_INET, s.c_str(), buf) == 1; };
  auto isV6 = [&](const std::string& s) { return inet_pton(AF_INET6, s.c_str(), buf) == 1; };
  // Whole addresses are tried before any split, because a bare IPv6 address has colons of its own
  // and would be cut at the last one.
  if (isV4(ip)) return ip;
  if (isV6(ip)) return "[" + ip + "]";
  // An edge that serves on a port of its own answers "IP:PORT" ("[IPv6]:PORT"): only
  // the digits of a port may follow the address.
  auto colon = ip.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = ip.substr(0, colon), port = ip.substr(colon + 1);
  // The length and digit tests come first, so std::stol sees one to five digits and cannot throw;
  // "0" and "70000" then fail the range.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stol(port) < 1 || std::stol(port) > 65535)
    return std::nullopt;
  if (isV4(host)) return ip;
  // Brackets are required here: "[2001:db8::1]:8080" passes, while "1:2:3:4:5:6:7:8:80" is
  // refused.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']' && isV6(host.substr(1, host.size() - 2))) return ip;
  return std::nullopt;
}

std::string PXRGBTool::ngbUrl(const std::string& url) const {
  if (!contains(url, streamHost())) return url;
  // An address that already holds the IP is returned as it is, so rewriting twice does not add the
  // IP twice.
  if (!mIp || contains(url, *mIp)) return url;
  if (startsWith(url, "http://") && endsWith(url, ".flv")) return "http://" + *mIp + "/" + url.substr(7);
  if (startsWith(url, "rtmp://")) return "rtmp://" + *mIp + "/" + url.substr(7);
  return url;
}
