#include "os/services/OtherApp.h"

#include <atomic>
#include <cstdio>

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

}  // namespace os::services
