#pragma once
// The private chat against real peers: MessagingTest's broker, devserver and relay,
// with the world's chat commands linked to the relay, pictures fetched over HTTP, the
// conversation list as the client's receiver and a navigation stack on the key window.
// The partner's phone is a plain connection of its own (peer()).

#include <algorithm>
#include <string>
#include <vector>

#include "app/utils/PXAppUtils.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/accounts.h"
#include "messaging/chat/PXChatController.h"
#include "messaging/list/PXMessageController.h"
#include "os/net/URLSession.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "tests/messaging/MessagingFixture.h"

namespace px::test {

class ChatTest : public MessagingTest {
 protected:
  void SetUp() override {
    MessagingTest::SetUp();
    // The chat's people are users of the world, signed in by the sample key rule.
    if (auto accounts = devserver::world::accountsOf(*server))
      for (std::string uid : {"1001", "1002", "1003"})
        if (!accounts->user(uid))
          accounts->addUser(devserver::world::SampleAccount(uid).named("用户" + uid).signedIn("demo-login-key-" + uid));
    devserver::world::linkMessagingRelay(*server, *relay);
    PXConfig::shared().set("net.uploadURL", server->uploadURL());
    os::ui::ImageLoader::shared().clearMemory();
    os::ui::ImageLoader::shared().setFetcher([](const std::string& url, std::function<void(os::Bytes)> done) {
      os::net::Session::shared()
          .dataTask(os::net::URLRequest(url),
                    [done](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                           const os::ErrorRef& error) {
                      done(!error && (!response || response->statusCode == 200) ? data : os::Bytes());
                    })
          ->resume();
    });
  }
  void TearDown() override {
    os::ui::ImageLoader::shared().setFetcher(nullptr);
    os::net::Session::shared().cancelAll();
    loop.drainQueues(5);
    nav.reset();
    PXConfig::shared().unset("net.uploadURL");
    MessagingTest::TearDown();
  }

  // Signed in and connected, the list installed and shown as the stack's root.
  void openList() {
    xmpp = connect();
    messages = PXMessageController::create();
    xmpp->setMessageManager(messages);
    nav = os::ui::NavigationController::make<os::ui::NavigationController>(messages);
    window->setRootViewController(nav);
    loop.runUntilIdle();
  }

  // A chat with `uid` pushed on the stack, its conversation created.
  std::shared_ptr<PXChatController> openChat(const std::string& uid, const std::string& name) {
    auto partner = std::make_shared<SimpleUserInfo>();
    partner->uid = uid;
    partner->name = name;
    partner->level = 20;
    auto chat = std::make_shared<PXChatController>();
    chat->setToUserInfo(partner);
    nav->pushViewController_animated(chat, false);
    loop.runUntilIdle();
    EXPECT_TRUE(loop.runUntil([&] { return chat->currentConversation != nullptr; }, 10));
    // The relation fetch of the appearance.
    server->waitForCalls(1, 30, "mobile.getRelations");
    settle();
    // The relation reply has come when the follow bar shows (a partner not followed).
    loop.runUntil([&] { return chat->topView && chat->topView->superview(); }, 5);
    return chat;
  }

  void type(PXChatController& chat, const std::string& text) {
    chat.sendBar->textView->setText(text);
    chat.sendBar->textViewDidChange(*chat.sendBar->textView);
  }

  // Replies under way have arrived and their callbacks have run.
  void settle() {
    loop.runUntil([] { return os::net::Session::shared().runningTaskCount() == 0; }, 10);
    loop.drainQueues(10);
    loop.runUntilIdle();
  }

  // Every text the window's overlays show now.
  std::vector<std::string> toasts() {
    loop.runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v))
        if (h->isShowing()) {
          if (!h->labelText().empty()) out.push_back(h->labelText());
          if (!h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
        }
    return out;
  }
  bool toasted(const std::string& text) {
    auto t = toasts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }

  std::shared_ptr<PXXMPPManager> xmpp;
  std::shared_ptr<PXMessageController> messages;
  std::shared_ptr<os::ui::NavigationController> nav;
};

}  // namespace px::test
