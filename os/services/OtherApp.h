#pragma once
// os::services::OtherApp — what the phone's other applications do when a share is
// sent to them: the share client switches to them, they take the share, and the
// person comes back. With `setHandsBack(true)` (the running application; tests that
// play the clients by their answer URLs leave it off) a share sent through the
// WeChat, QQ or Weibo stand-in is logged with its text and link, the application
// goes to the background, and on the next turn of the main run loop comes back to
// the foreground, as a person returning from the other application would.
//
// Sign-in works the same way: a sign-in request sent through one of those stand-ins
// goes (with hands back on) to the vendor's sign-in service set by
// `setSignInService`, and the address that service answers is opened in this
// application when the person comes back, as the vendor's application opens it. The
// consent is the account holder's: with the page on, the other application's consent
// page asks the account's password ("<vendor>密码", then "确认登录"; "取消" comes back
// with no answer) and sends it to the service; a password the service refuses (a
// wrong one) is said on the page, which stays for another. With the page off nobody
// types one and the service answers its refusal. Without a service the person comes back with no
// answer, as after leaving the other application unsigned.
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
  // A share client hands `share` over to its application. `answer` (may be empty) is
  // how that application tells this one the outcome when the person comes back:
  // true when the share was sent, false when the person cancelled it.
  static void take(const Share& share, std::function<void(bool sent)> answer = {});
  // With the page on (the running application), the other application shows itself
  // over the screen while it has the share: its name, the share's title, text and
  // link, "发送" and "取消"; either brings the person back, with that answer. Off (the
  // default), the person comes back at once without an answer. A sign-in shows the
  // consent page with the page on.
  static void setShowsPage(bool on);

  // The vendors' sign-in service ("http://HOST:PORT"; "" none).
  static void setSignInService(const std::string& baseURL);
  static std::string signInService();
  // A sign-in client hands its request over to its application: `pathAndQuery` is
  // asked of the sign-in service (a POST, the consent's password as the form field
  // "password"), whose plain-text answer is the address to open this application with.
  static void signIn(const std::string& client, const std::string& pathAndQuery);
};

}  // namespace os::services
