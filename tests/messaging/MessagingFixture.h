#pragma once
// A signed-in user's messaging against real peers: mosquitto with the auth plugin,
// the devserver (signatures) and its relay; receivers that record what reaches them.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/ImRelay.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/AlertView.h"
#include "os/ui/Window.h"
#include "tests/support/app/TestRoutes.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/RawMqtt.h"
#include "messaging/public/MessagingRoutes.h"

namespace px::test {

class RecordingList : public os::Object, public MessageManagerDelegate {
 public:
  void receivedMessage(const std::shared_ptr<PXMessage>& m) override { messages.push_back(m); }
  std::vector<std::shared_ptr<PXMessage>> messages;
};

class RecordingChat : public os::Object, public InstantMessageManagerDelegate {
 public:
  explicit RecordingChat(const std::string& partner) : partner_(std::make_shared<SimpleUserInfo>()) {
    partner_->uid = partner;
  }
  void receivedInstantMessage(const std::shared_ptr<PXMessage>& m) override { messages.push_back(m); }
  void receivedInstantMessageState(const std::shared_ptr<PXMessage>& m) override { states.push_back(m); }
  std::shared_ptr<SimpleUserInfo> toUserInfo() const override { return partner_; }
  std::vector<std::shared_ptr<PXMessage>> messages, states;

 private:
  std::shared_ptr<SimpleUserInfo> partner_;
};

// Records each room envelope as it came, its kind, and whether it was told on the
// room channel's queue.
class RecordingRoom : public os::Object, public LiveMessageManagerDelegate {
 public:
  explicit RecordingRoom(std::shared_ptr<os::SerialQueue> queue) : queue_(std::move(queue)) {}
  void receivedLiveEnvelope(const RoomEnvelope& envelope) override {
    std::lock_guard lock(mutex);
    lines.push_back(envelope.bodyDictionary());
    kinds.push_back(envelope.kind);
    onRoomQueue.push_back(queue_->isCurrent());
  }
  void receivedWarningMessage(const std::shared_ptr<PXMessage>& m) override { warnings.push_back(m); }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
  std::mutex mutex;
  std::vector<os::Dictionary> lines;
  std::vector<std::int64_t> kinds;
  std::vector<bool> onRoomQueue;
  std::vector<std::shared_ptr<PXMessage>> warnings;

 private:
  std::shared_ptr<os::SerialQueue> queue_;
};

// Counts notifications by name (with their objects).
class NotificationLog {
 public:
  NotificationLog() {
    token_ = os::NotificationCenter::defaultCenter().addObserverForName("", [this](const os::Notification& n) {
      std::lock_guard lock(mutex_);
      seen_.push_back({n.name(), n.object()});
    });
  }
  ~NotificationLog() { os::NotificationCenter::defaultCenter().removeObserver(token_); }
  std::vector<os::Value> objects(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<os::Value> out;
    for (auto& [n, o] : seen_)
      if (n == name) out.push_back(o);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, os::Value>> seen_;
  os::ObserverToken token_;
};

class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", server->hostPort());
    PXConfig::shared().set("im.brokerPort", std::to_string(broker.port()));
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::provide<PXXMPPManager>();
    // The shell's part: the badge counts the stored unread messages, and alerts show
    // on a key window.
    routes = px::test::TestRoutes::install();
    routes->recordHomePages(messaging::routes::otherHomePage);
    routes->recordMeScreens(messaging::routes::meWithBackButton);
    routes->unread = [] {
      auto db = DatabaseManager::instance();
      return db ? db->queryUnreadMessageCount() : 0;
    };
    window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window->makeKeyAndVisible();
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    signIn("1001");
    devserver::ImRelayOptions o;
    o.port = broker.port();
    relay = std::make_unique<devserver::ImRelay>(o);
    ASSERT_TRUE(relay->start()) << broker.log();
  }
  void TearDown() override {
    os::Application::shared().setDelegate(nullptr);
    currentUserSession()->newUserSession();
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset("im.brokerPort");
  }

  static void signIn(const std::string& uid) {
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = std::stoll(uid);
    user->loginKey = "demo-login-key-" + uid;
    user->setUserLogined(true);
  }

  // connectServer and wait until the client is open.
  std::shared_ptr<PXXMPPManager> connect() {
    auto xmpp = PXXMPPManager::instance();
    xmpp->connectServer();
    loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Opened; }, 10);
    EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Opened) << broker.log();
    return xmpp;
  }

  // A plain connection of another user, as the second device of a chat partner.
  std::unique_ptr<RawConnection> peer(const std::string& uid) {
    auto c = std::make_unique<RawConnection>(broker.port(), uid, uid + ":PHONE:peer");
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(c->subscribe(os::im::topics::inboxFilter(uid)), 1);
    return c;
  }

  static std::string privateEnvelope(const std::string& from, const std::string& to, int type, const std::string& body,
                                     int relation = 0, const std::string& time = "2023-11-14 22:13:20") {
    auto m = std::make_shared<PXMessage>();
    m->uid = from;
    m->tid = to;
    m->type = type;
    m->body = body;
    m->time = time;
    m->relation = relation;
    m->name = "name" + from;
    m->mobileId = "MOB" + from;
    return os::json::write(os::Value(os::Dictionary{{"type", type}, {"body", m->toJSON()}})).text;
  }

  // The relay tells the recipient of a text whether she follows its writer as the
  // world has it: from now on `follower` follows `followed` (a writer is named
  // "name<uid>", as privateEnvelope names him).
  void worldFollows(const std::string& follower, const std::string& followed) {
    follows_.insert({follower, followed});
    relay->setProfileLookup([follows = follows_](const std::string& from, const std::string& to) {
      devserver::ImProfile writer;
      writer.name = "name" + from;
      writer.followed = follows.count({to, from}) > 0;
      return std::optional<devserver::ImProfile>(writer);
    });
  }

  // Waits until the list receiver has `n` messages (they arrive after storing).
  bool waitForList(std::size_t n) {
    return loop.runUntil([&] { return list->messages.size() >= n; }, 10);
  }

  // The texts of the alerts now shown over the key window.
  static std::vector<std::string> alertTexts() {
    std::vector<std::string> out;
    std::function<void(const os::ui::ViewRef&)> walk = [&](const os::ui::ViewRef& v) {
      if (auto a = std::dynamic_pointer_cast<os::ui::AlertView>(v); a && a->isVisible()) out.push_back(a->message());
      for (const auto& s : v->subviews()) walk(s);
    };
    if (auto w = os::ui::Window::keyWindow()) walk(w);
    return out;
  }

  ScopedSandbox sandbox;
  MainLoop loop;
  std::shared_ptr<px::test::TestRoutes> routes;
  std::shared_ptr<os::ui::Window> window;
  LiveBroker broker;
  LiveDevServer server;
  std::unique_ptr<devserver::ImRelay> relay;
  std::shared_ptr<RecordingList> list = std::make_shared<RecordingList>();

 private:
  std::set<std::pair<std::string, std::string>> follows_;  // (follower, followed)
};

}  // namespace px::test
