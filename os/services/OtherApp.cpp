#include "os/services/OtherApp.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "os/net/URLSession.h"

#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"

namespace os::services {

namespace other_app {
std::atomic<bool> gHandsBack{false};
std::function<void(const OtherApp::Share&)>& log() {
  static std::function<void(const OtherApp::Share&)> l;
  return l;
}
std::mutex& serviceMutex() {
  static std::mutex m;
  return m;
}
std::string& service() {
  static std::string s;
  return s;
}
}  // namespace other_app

void OtherApp::setHandsBack(bool on) { other_app::gHandsBack = on; }
bool OtherApp::handsBack() { return other_app::gHandsBack; }
void OtherApp::setLog(std::function<void(const Share&)> log) { other_app::log() = std::move(log); }

void OtherApp::take(const Share& share) {
  OS_ASSERT_MAIN_THREAD();
  if (!handsBack()) return;
  if (auto& l = other_app::log()) {
    l(share);
  } else {
    std::printf("share to %s: %s | %s | %s\n", share.client.c_str(), share.title.c_str(), share.text.c_str(),
                share.link.c_str());
    std::fflush(stdout);
  }
  // The share client leaves for the other application now; the person comes back
  // once the caller's turn of the run loop is over.
  Application::shared().enterBackground();
  RunLoop::main().post([] { Application::shared().enterForeground(); });
}

void OtherApp::setSignInService(const std::string& baseURL) {
  std::lock_guard lock(other_app::serviceMutex());
  other_app::service() = baseURL;
}

std::string OtherApp::signInService() {
  std::lock_guard lock(other_app::serviceMutex());
  return other_app::service();
}

void OtherApp::signIn(const std::string& client, const std::string& pathAndQuery) {
  if (!handsBack()) return;
  std::printf("sign-in with %s\n", client.c_str());
  std::fflush(stdout);
  Application::shared().enterBackground();
  std::string base = signInService();
  if (base.empty()) {
    RunLoop::main().post([] { Application::shared().enterForeground(); });
    return;
  }
  net::URLRequest request(base + pathAndQuery);
  request.timeoutInterval = 15;
  request.redirectPolicy = net::RedirectPolicy::Never;
  auto task = net::Session::shared().dataTask(
      std::move(request),
      [](const Bytes& data, const std::optional<net::HTTPURLResponse>& response, const ErrorRef& error) {
        std::string answer;
        if (!error && response && response->statusCode == 200) answer.assign(data.begin(), data.end());
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        RunLoop::main().post([answer] {
          Application::shared().enterForeground();
          // Only an address of this application's own kind: "scheme://...", no spaces.
          if (answer.find("://") != std::string::npos && answer.find_first_of(" \t\r\n") == std::string::npos)
            Application::shared().openURLFromOutside(answer);
        });
      });
  task->resume();
}

}  // namespace os::services
