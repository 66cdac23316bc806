// An older app of hers, killed and started again with its data folder after she signed
// in on another phone: the app that starts reads her stored sign-in, the world tells it
// that she signed in elsewhere, and it ends signed out on the login screen saying so.
// Her newer phone's messaging stays connected and keeps working throughout. The app
// runs in this process against the world's devserver and the real broker with the
// world's relay; the newer phone is a plain broker connection of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/PXLoginRegController.h"
#include "broker/ChatSign.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "os/net/URLSession.h"
#include "os/ui/AlertView.h"
#include "os/ui/Window.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace older_app_restart_test {

using namespace px::test;
namespace topics = os::im::topics;

constexpr const char* kPhone = "13800000012";  // the sample account 10003, password "123456"
constexpr const char* kHer = "10003";
constexpr const char* kPeer = "10002";
constexpr double kWaitSeconds = 60;
constexpr double kQuietSeconds = 3;

// Every text shown over the key window now: its alerts and its message.
bool saysSignedInElsewhere(const PXAppDelegate& app) {
  if (app.lastWindowMessage() == PXXMPPManager::kSignedInElsewhereText) return true;
  bool said = false;
  std::function<void(const os::ui::ViewRef&)> walk = [&](const os::ui::ViewRef& v) {
    if (auto a = std::dynamic_pointer_cast<os::ui::AlertView>(v); a && a->isVisible())
      said = said || a->message() == PXXMPPManager::kSignedInElsewhereText;
    for (const auto& s : v->subviews()) walk(s);
  };
  if (auto w = os::ui::Window::keyWindow()) walk(w);
  return said;
}

class OlderAppRestartTest : public ShellTest {
 protected:
  OlderAppRestartTest() {
    PXConfig::shared().set("net.apiHost", world->hostPort());
    PXConfig::shared().set("im.brokerPort", std::to_string(broker.port()));
  }
  ~OlderAppRestartTest() override {
    devserver::world::accountsOf(*world)->setSignInObserver(nullptr);
    relay.stop();
    PXConfig::shared().unset("im.brokerPort");
  }
  void SetUp() override {
    devserver::world::linkMessagingRelay(*world, relay);
    ASSERT_TRUE(relay.start()) << broker.log();
  }

  os::Dictionary call(const std::string& command, const os::Dictionary& params, const std::string& key) {
    os::Dictionary common{{"uid", kHer}, {"loginKey", key}, {"imei", "device"}};
    return callDevServer(*world, command, os::json::write(os::Value(params)).text,
                         os::json::write(os::Value(common)).text);
  }
  // A sign-in by her password, as an app makes it: its key.
  std::string signIn() {
    auto reply = call("user.login", {{"number", kPhone}, {"pwd", "123456"}}, "");
    return reply.get("state").toBool() ? reply.get("loginKey").plainText() : std::string();
  }
  // Her newer phone's messaging connection, on a signature of its sign-in `key`.
  std::unique_ptr<RawConnection> newerPhone(const std::string& key) {
    auto reply = call("im.getChatSign", {{"type", 1}, {"uid", kHer}, {"self_id", kHer}}, key);
    os::Dictionary s = reply.get("sign").dict();
    auto password = imsign::connectPassword(s.get("timestamp").toInt(), s.get("nonce").plainText(),
                                            s.get("sign").plainText());
    return std::make_unique<RawConnection>(broker.port(), kHer, std::string(kHer) + ":PHONE:newer",
                                           RawConnection::Password{password});
  }
  static bool storedSignedIn() { return os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey); }
  bool messagingOpen() {
    auto xmpp = PXXMPPManager::instance();
    return xmpp && xmpp->imClient() && xmpp->imClient()->status() == os::im::Status::Opened;
  }

  LiveBroker broker;
  // Sign-ins of its own: every sign-in's key is new, and a newer one ends the older.
  LiveDevServer world{{}, /*knownSessionKeys=*/false};
  devserver::ImRelay relay{RelayedDevServer::relayOptions(broker.port())};
};

TEST_F(OlderAppRestartTest, KilledAndStartedAgainItIsSignedOutAndTheNewerPhoneStays) {
  RawConnection peer(broker.port(), kPeer, std::string(kPeer) + ":PHONE:p");
  ASSERT_EQ(peer.subscribe(topics::inboxFilter(kPeer)), 1);

  // The older app signed in by her password and on the air with its messaging.
  const std::string older = signIn();
  ASSERT_FALSE(older.empty());
  storeLogin(kHer, "her", older, kPhone);
  launch();
  ASSERT_TRUE(waitFor([&] { return messagingOpen(); }, kWaitSeconds)) << broker.log();

  // It is killed: its connection goes, and nothing of it stays in memory.
  PXXMPPManager::instance()->disConnectServer();
  ASSERT_TRUE(waitFor([&] { return !messagingOpen(); }, kWaitSeconds));
  os::net::Session::shared().cancelAll();
  loop().drainQueues(kWaitSeconds);
  app_.reset();
  resetPlatform();

  // She signs in on her newer phone, which connects and holds her inbox.
  const std::string newer = signIn();
  ASSERT_FALSE(newer.empty());
  auto phone = newerPhone(newer);
  ASSERT_EQ(phone->waitConnack(kWaitSeconds), 0) << broker.log();
  ASSERT_EQ(phone->subscribe(topics::inboxFilter(kHer)), 1);

  // The older app starts again with its data folder: her stored sign-in, its
  // installation.
  relaunch();
  ASSERT_TRUE(storedSignedIn()) << "the data folder kept her sign-in";
  launch();
  ASSERT_TRUE(waitFor([&] { return rootAs<PXLoginRegController>() && !PXUserInfoManager::instance()->userLogined(); },
                      kWaitSeconds));
  settle();
  EXPECT_TRUE(saysSignedInElsewhere(*app_));
  EXPECT_FALSE(messagingOpen());

  // Her newer phone was never signed out, and it still reads what is written to her.
  EXPECT_FALSE(phone->waitUntil([&] { return !phone->closes().empty(); }, kQuietSeconds)) << phone->closes().front();
  ASSERT_TRUE(taken(peer.publish(topics::privateOut(kPeer, kHer), privateText(kPeer, "to-the-newer"))));
  EXPECT_TRUE(phone->readUntil([&](const auto& m) { return m.payload.find("to-the-newer") != std::string::npos; },
                               kWaitSeconds));
}

}  // namespace older_app_restart_test
