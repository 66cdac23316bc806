#include "os/services/OtherApp.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "os/core/Log.h"
#include "os/net/URLEncoding.h"
#include "os/net/URLSession.h"

#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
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

// A page of the other application over the whole key window: its name in the bar
// and, under `top`, two buttons ("取消" and `confirm`) that take the person back
// with false or true. Null without a key window.
std::shared_ptr<ui::View> pageWithButtons(const std::string& client, double top, const std::string& confirm,
                                          std::function<void(bool)> leave) {
  auto window = ui::Window::keyWindow();
  if (!window) return nullptr;
  double w = window->bounds().width(), h = window->bounds().height();
  auto page = std::make_shared<ui::View>(gfx::makeRect(0, 0, w, h));
  page->setBackgroundColor(gfx::Color::rgb255(237, 237, 237));
  auto bar = std::make_shared<ui::Label>(gfx::makeRect(0, 0, w, 64));
  bar->setBackgroundColor(gfx::Color::rgb255(46, 46, 46));
  bar->setText(displayName(client));
  bar->setTextColor(gfx::Color::white());
  bar->setTextAlignment(gfx::TextAlignment::Center);
  bar->setFont(gfx::Font::boldSystemFont(17));
  page->addSubview(bar);
  auto done = std::make_shared<std::function<void(bool)>>(std::move(leave));
  const std::pair<std::string, bool> buttons[] = {{"取消", false}, {confirm, true}};
  for (std::size_t i = 0; i < 2; ++i) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(gfx::makeRect(16 + i * ((w - 48) / 2 + 16), top, (w - 48) / 2, 44));
    b->setTitle_forState(buttons[i].first, ui::ControlStateNormal);
    b->setTitleColor_forState(buttons[i].second ? gfx::Color::white() : gfx::Color::rgb255(51, 51, 51),
                              ui::ControlStateNormal);
    b->setBackgroundColor(buttons[i].second ? gfx::Color::rgb255(7, 193, 96) : gfx::Color::white());
    b->layer().setCornerRadius(5);
    bool yes = buttons[i].second;
    b->addAction_forControlEvents([done, yes](ui::Control&, ui::Event*) { (*done)(yes); },
                                  ui::ControlEventTouchUpInside);
    page->addSubview(b);
  }
  return page;
}

// The other application's share page, over the whole key window: the share's title,
// text and link, "取消" and "发送".
void showPage(const OtherApp::Share& share, std::function<void(bool)> answer) {
  auto shown = std::make_shared<std::weak_ptr<ui::View>>();
  auto done = std::make_shared<std::function<void(bool)>>(std::move(answer));
  auto page = pageWithButtons(share.client, 304, "发送", [shown, done](bool sent) {
    auto page = shown->lock();
    if (!page || !page->superview()) return;
    page->removeFromSuperview();
    Application::shared().enterForeground();
    if (*done) (*done)(sent);
  });
  if (!page) return;
  double w = page->bounds().width();
  // The words keep the margin inside the white card that the card keeps on the page.
  const double margin = 16;
  auto card = std::make_shared<ui::View>(gfx::makeRect(margin, 84, w - 2 * margin, 200));
  card->setBackgroundColor(gfx::Color::white());
  card->layer().setCornerRadius(6);
  card->setClipsToBounds(true);
  auto words = std::make_shared<ui::Label>(
      gfx::makeRect(margin, margin, card->bounds().width() - 2 * margin, card->bounds().height() - 2 * margin));
  words->setNumberOfLines(0);
  words->setFont(gfx::Font::systemFont(15));
  words->setTextColor(gfx::Color::rgb255(51, 51, 51));
  words->setText(share.title + "\n\n" + share.text + "\n\n" + share.link);
  card->addSubview(words);
  page->addSubview(card);
  *shown = page;
  ui::Window::keyWindow()->addSubview(page);
}

// The vendor's application asks the sign-in service for the person's consent: a POST
// to `pathAndQuery`, with the password the person typed as its form body (none: the
// service refuses, as to a holder who did not consent). `answered` has the service's
// status and plain-text answer on the main thread (status 0 when nothing answered).
void askConsent(const std::string& base, const std::string& pathAndQuery, const std::optional<std::string>& password,
                std::function<void(long status, const std::string& answer)> answered) {
  net::URLRequest request(base + pathAndQuery);
  request.method = "POST";
  request.setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  request.setHTTPBody(password ? "password=" + net::percentEncode(*password) : std::string());
  request.timeoutInterval = 15;
  request.redirectPolicy = net::RedirectPolicy::Never;
  auto task = net::Session::shared().dataTask(
      std::move(request), [answered = std::move(answered)](const Bytes& data, const std::optional<net::HTTPURLResponse>& response,
                                                           const ErrorRef& error) {
        long status = !error && response ? response->statusCode : 0;
        std::string answer;
        if (status != 0) answer.assign(data.begin(), data.end());
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        RunLoop::main().post([answered, status, answer] { answered(status, answer); });
      });
  task->resume();
}

// The person comes back from the vendor's application, which opens this one with the
// service's answer when it is an address of this application's own kind
// ("scheme://...", no spaces).
void comeBack(long status, const std::string& answer) {
  Application::shared().enterForeground();
  if (status == 200 && answer.find("://") != std::string::npos && answer.find_first_of(" \t\r\n") == std::string::npos)
    Application::shared().openURLFromOutside(answer);
}

// The vendor's consent page: the account holder's password, then "确认登录" asks the
// service with it; "取消" brings the person back with no answer. A password the
// service refuses on the page's own terms (403: a wrong one, 429: too many) is said
// under the field and the page stays for another try, as a vendor's page does.
void showConsentPage(const std::string& client, const std::string& base, const std::string& pathAndQuery) {
  struct Shown {
    std::weak_ptr<ui::View> page;
    std::weak_ptr<ui::TextField> password;
    std::weak_ptr<ui::Label> says;
    bool asking = false;
  };
  auto shown = std::make_shared<Shown>();
  auto close = [shown] {
    auto page = shown->page.lock();
    if (!page || !page->superview()) return false;
    if (auto field = shown->password.lock()) field->resignFirstResponder();
    page->removeFromSuperview();
    return true;
  };
  auto say = [shown](const std::string& text) {
    if (auto label = shown->says.lock()) label->setText(text);
  };
  auto page = pageWithButtons(client, 226, "确认登录", [shown, close, say, client, base, pathAndQuery](bool consent) {
    if (!consent) {
      if (close()) Application::shared().enterForeground();
      return;
    }
    auto field = shown->password.lock();
    if (shown->asking || !field || !shown->page.lock()) return;
    std::string typed = field->text();
    if (typed.empty()) return say("请输入" + displayName(client) + "密码");
    shown->asking = true;
    say("");
    askConsent(base, pathAndQuery, typed, [shown, close, say](long status, const std::string& answer) {
      shown->asking = false;
      auto page = shown->page.lock();
      if (!page || !page->superview()) return;  // the person cancelled meanwhile
      if ((status == 403 || status == 429) && !answer.empty()) {
        say(answer);
        if (auto field = shown->password.lock()) field->setText("");
        return;
      }
      close();
      comeBack(status, answer);
    });
  });
  if (!page) {
    // Nowhere to show the page: the person comes back without an answer.
    RunLoop::main().post([] { Application::shared().enterForeground(); });
    return;
  }
  double w = page->bounds().width();
  auto ask = std::make_shared<ui::Label>(gfx::makeRect(16, 84, w - 32, 44));
  ask->setText("申请使用你的" + displayName(client) + "账号登录，请输入" + displayName(client) + "密码确认");
  ask->setNumberOfLines(0);
  ask->setFont(gfx::Font::systemFont(15));
  ask->setTextColor(gfx::Color::rgb255(51, 51, 51));
  page->addSubview(ask);
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(16, 146, w - 32, 44));
  field->setPlaceholder(displayName(client) + "密码");
  field->setSecureTextEntry(true);
  field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  field->setBackgroundColor(gfx::Color::white());
  field->setFont(gfx::Font::systemFont(16));
  page->addSubview(field);
  auto says = std::make_shared<ui::Label>(gfx::makeRect(16, 196, w - 32, 22));
  says->setFont(gfx::Font::systemFont(14));
  says->setTextColor(gfx::Color::rgb255(230, 67, 64));
  page->addSubview(says);
  shown->page = page;
  shown->password = field;
  shown->says = says;
  ui::Window::keyWindow()->addSubview(page);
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
  // The person consents on the vendor's page by the account's password; without the
  // page nobody types it, and the service refuses.
  if (other_app::gShowsPage) other_app::showConsentPage(client, base, pathAndQuery);
  else other_app::askConsent(base, pathAndQuery, std::nullopt, other_app::comeBack);
}

}  // namespace os::services
