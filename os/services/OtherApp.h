#pragma once
// os::services::OtherApp — what the phone's other applications do when a share is
// sent to them: the share client switches to them, they take the share, and the
// person comes back. With `setHandsBack(true)` (the running application; tests that
// play the clients by their answer URLs leave it off) a share sent through the
// WeChat, QQ or Weibo stand-in is logged with its text and link, the application
// goes to the background, and on the next turn of the main run loop comes back to
// the foreground, as a person returning from the other application would.
//
// Main thread only.

#include <functional>
#include <string>

namespace os::services {

class OtherApp {
 public:
  struct Share {
    std::string client;  // "WeChat", "QQ", "QZone", "Weibo"
    std::string title, text, link;
  };
  static void setHandsBack(bool on);
  static bool handsBack();
  // Where a taken share is told (default: a line on standard output).
  static void setLog(std::function<void(const Share&)> log);
  // A share client hands `share` over to its application.
  static void take(const Share& share);
};

}  // namespace os::services
