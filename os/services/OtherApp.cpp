#include "os/services/OtherApp.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "os/core/Log.h"
#include "os/net/URLSession.h"

#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Window.h"

namespace os::services {

namespace other_app {
std::atomic<bool> gHandsBack{false};
std::atomic<bool> gShowsPage{false};

std::string displayName(const std::string& client) {
  if (client == "WeChat") return "微信";
  if (client == "QZone") return "QQ空间";
  if (client == "Weibo") return "微博";
  return client;
}

// The other application's share page, over the whole key window.
void showPage(const OtherApp::Share& share, std::function<void(bool)> answer) {
  auto window = ui::Window::keyWindow();
  if (!window) return;
  double w = window->bounds().width(), h = window->bounds().height();
  auto page = std::make_shared<ui::View>(gfx::makeRect(0, 0, w, h));
  page->setBackgroundColor(gfx::Color::rgb255(237, 237, 237));
  auto bar = std::make_shared<ui::Label>(gfx::makeRect(0, 0, w, 64));
  bar->setBackgroundColor(gfx::Color::rgb255(46, 46, 46));
  bar->setText(displayName(share.client));
  bar->setTextColor(gfx::Color::white());
  bar->setTextAlignment(gfx::TextAlignment::Center);
  bar->setFont(gfx::Font::boldSystemFont(17));
  page->addSubview(bar);
  auto card = std::make_shared<ui::Label>(gfx::makeRect(16, 84, w - 32, 200));
  card->setBackgroundColor(gfx::Color::white());
  card->setNumberOfLines(0);
  card->setFont(gfx::Font::systemFont(15));
  card->setTextColor(gfx::Color::rgb255(51, 51, 51));
  card->setText(share.title + "\n\n" + share.text + "\n\n" + share.link);
  card->layer().setCornerRadius(6);
  card->setClipsToBounds(true);
  page->addSubview(card);
  std::weak_ptr<ui::View> weakPage = page;
  auto done = std::make_shared<std::function<void(bool)>>(std::move(answer));
  auto leave = [weakPage, done](bool sent) {
    auto shown = weakPage.lock();
    if (!shown || !shown->superview()) return;
    shown->removeFromSuperview();
    Application::shared().enterForeground();
    if (*done) (*done)(sent);
  };
  const std::pair<const char*, bool> buttons[] = {{"取消", false}, {"发送", true}};
  for (std::size_t i = 0; i < 2; ++i) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(gfx::makeRect(16 + i * ((w - 48) / 2 + 16), 304, (w - 48) / 2, 44));
    b->setTitle_forState(buttons[i].first, ui::ControlStateNormal);
    b->setTitleColor_forState(buttons[i].second ? gfx::Color::white() : gfx::Color::rgb255(51, 51, 51),
                              ui::ControlStateNormal);
    b->setBackgroundColor(buttons[i].second ? gfx::Color::rgb255(7, 193, 96) : gfx::Color::white());
    b->layer().setCornerRadius(5);
    bool sent = buttons[i].second;
    b->addAction_forControlEvents([leave, sent](ui::Control&, ui::Event*) { leave(sent); },
                                  ui::ControlEventTouchUpInside);
    page->addSubview(b);
  }
  window->addSubview(page);
}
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

void OtherApp::setShowsPage(bool on) { other_app::gShowsPage = on; }

void OtherApp::take(const Share& share, std::function<void(bool sent)> answer) {
  OS_ASSERT_MAIN_THREAD();
  if (!handsBack()) return;
  if (auto& l = other_app::log()) {
    l(share);
  } else {
    os::log("share to " + share.client + ": " + share.title + " | " + share.text + " | " + share.link);
  }
  if (other_app::gShowsPage) {
    // The person is in the other application until they send or cancel there.
    Application::shared().enterBackground();
    other_app::showPage(share, std::move(answer));
    return;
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
