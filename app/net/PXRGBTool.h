#pragma once
// PXRGBTool — the play-address resolver. It asks the CDN's HTTP-DNS service for an
// IP address of a stream address, and rewrites HTTP-FLV and RTMP addresses on the
// system's own stream host so that they go to that IP. It repeats the lookup for the
// last address whenever the network state changes.
//
// Settings (PXConfig):
//   "live.httpDNSURL"   the HTTP-DNS service (GET; the address to resolve goes in
//                       the header fields "WS_URL", "WS_URL_TYPE", "WS_RETIP_NUM")
//   "live.streamHost"   the system's own stream host (only its addresses are rewritten)
//   "live.webDomain"    the system's own web domain (the watching screen plays its
//                       addresses as they are)
//
// An answer is used only when it is one IPv4 or IPv6 address, or one with a port
// ("10.0.0.1:8080", "[2001:db8::1]:8080": an edge serving on a port of its own);
// anything else leaves no IP, exactly as an empty answer does. An IPv6 address is
// written in brackets.
//
// One per session (BaseUserSession::rgbTool); main thread only.

#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"
#include "os/system/NotificationCenter.h"

class PXRGBTool : public os::Object {
  OS_CLASS(PXRGBTool, os::Object)
 public:
  static constexpr const char* kHTTPDNSURLKey = "live.httpDNSURL";
  static constexpr const char* kStreamHostKey = "live.streamHost";
  static constexpr const char* kWebDomainKey = "live.webDomain";

  // The current session's resolver (made on first use); null before the session.
  static std::shared_ptr<PXRGBTool> sharedManager();
  static std::shared_ptr<PXRGBTool> instance() { return sharedManager(); }

  // Starts observing the network state's changes.
  PXRGBTool();
  ~PXRGBTool() override;

  // The IP of the last usable answer ("10.0.0.1", "[2001:db8::1]"); none until one
  // arrives, and none after an answer that is not an address.
  std::optional<std::string> mIp;
  // The last address given to rgbTransforWith.
  std::optional<std::string> mUrl;

  // The network state changed: looks the remembered address up again.
  void changeNoti();
  // Remembers the address and, when there is one, asks the HTTP-DNS service for its
  // IP (the answer lands on the main thread).
  void rgbTransforWith(const std::optional<std::string>& url);
  // The address rewritten to the known IP, or unchanged when no rule applies.
  std::string ngbUrl(const std::string& url) const;

  // An HTTP-DNS answer as the IP to use: the body without "\n", when it is one IPv4
  // or IPv6 address (IPv6 bracketed), with or without a port; nothing otherwise.
  static std::optional<std::string> ipFromAnswer(const std::string& body);
  static std::string streamHost();
  static std::string webDomain();

  // Lookups sent and answered (tests wait on it).
  int lookupsAnswered() const { return answered_; }

 private:
  struct Relay;
  std::shared_ptr<Relay> relay_;
  os::ObserverToken observer_;
  int answered_ = 0;
};
