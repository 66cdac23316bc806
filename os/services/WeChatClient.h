#pragma once
// os::services::WeChatClient — the stand-in for the WeChat sign-in and share client.
//
// What the application does with it is what it would do with the vendor's client:
// register its application id, ask whether the WeChat application is installed, send
// authorization and share requests, and hand it the URL by which WeChat comes back;
// the client then calls its delegate (WXApiDelegate) with the answer.
//
// Sent requests are recorded, and tests play WeChat by opening the answer URLs made
// by authAnswerURL / shareAnswerURL (through the application's URL entry points, or
// VendorURLHandlers directly). In the running application (OtherApp's hands back on)
// a share goes to OtherApp::take and a sign-in to OtherApp::signIn, which asks the
// vendors' sign-in service ("/connect/oauth2/authorize?appid&scope&state") for the
// answer URL.
//
// The registered id is the one VendorURLHandlers keeps for the slot WeChat (the
// application's URL routing reads it there too). registerApp, or installURLHandler,
// installs the client's handler in that slot; the handler accepts only URLs whose
// scheme is the id registered at that moment, as the vendor's client does.
//
// Main thread only, like the vendor's client; the state is behind a lock all the same.
// Header-only until the services folder has a library of its own.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/OtherApp.h"
#include "os/system/Application.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/VendorURLQuery.h"

namespace os::services {

// ---- requests ----
struct WXBaseReq {
  virtual ~WXBaseReq() = default;
  int type = 0;
  std::string openID;
};

// Sign-in: the scope asked for and a state text that WeChat hands back unchanged.
struct WXSendAuthReq : WXBaseReq {
  std::string scope;
  std::string state;
};

// A web page as a share message.
struct WXMediaMessage {
  std::string title;
  std::string description;
  std::optional<Bytes> thumbData;  // none: no thumbnail
  std::string webpageUrl;
};

enum WXScene : int { WXSceneSession = 0, WXSceneTimeline = 1, WXSceneFavorite = 2 };

struct WXSendMessageToWXReq : WXBaseReq {
  bool bText = false;  // true: `text` is sent, the message is not
  std::string text;
  WXMediaMessage message;
  int scene = WXSceneSession;
};

// ---- answers ----
enum WXErrCode : int {
  WXSuccess = 0,
  WXErrCodeCommon = -1,
  WXErrCodeUserCancel = -2,
  WXErrCodeSentFail = -3,
  WXErrCodeAuthDeny = -4,
  WXErrCodeUnsupport = -5,
};

struct WXBaseResp {
  virtual ~WXBaseResp() = default;
  int errCode = 0;
  std::string errStr;
  int type = 0;
};

struct WXSendAuthResp : WXBaseResp {
  std::string code;
  std::string state;
  std::string lang;
  std::string country;
};

struct WXSendMessageToWXResp : WXBaseResp {
  std::string lang;
  std::string country;
};

// The receiver of the client's answers.
class WXApiDelegate {
 public:
  virtual ~WXApiDelegate() = default;
  virtual void onReq(const WXBaseReq& req) {}
  virtual void onResp(const WXBaseResp& resp) {}
};

class WeChatClient {
 public:
  // One sent request, with the application id registered when it was sent.
  struct Sent {
    std::string appId;
    std::shared_ptr<WXBaseReq> request;
  };

  // Registers the application id; from then on answers to that id are accepted.
  static bool registerApp(const std::string& appId) {
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().registrations.push_back(appId);
    }
    VendorURLHandlers::registerApp(VendorURLHandlers::Slot::WeChat, appId);
    installURLHandler();
    return true;
  }
  static std::string registeredAppId() { return VendorURLHandlers::registeredAppId(VendorURLHandlers::Slot::WeChat); }
  // Puts the client's answer handler in the WeChat slot.
  static void installURLHandler() {
    VendorURLHandlers::install(VendorURLHandlers::Slot::WeChat,
                               [](const std::string& url, const std::shared_ptr<os::Object>& receiver) {
                                 return handleOpenURL_receiver(url, receiver);
                               });
  }
  // Every id registered in this run, in order.
  static std::vector<std::string> registrations() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().registrations;
  }

  static bool isWXAppInstalled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().installed;
  }
  // Scripted: whether the WeChat application is on the device (default: yes).
  static void setWXAppInstalled(bool installed) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().installed = installed;
  }

  // Sends a request to WeChat (recorded). Answers false when WeChat is not installed
  // or nothing is registered; the request is recorded either way.
  static bool sendReq(std::shared_ptr<WXBaseReq> req) {
    OS_ASSERT_MAIN_THREAD();
    std::string appId = registeredAppId();
    auto share = std::dynamic_pointer_cast<WXSendMessageToWXReq>(req);
    auto auth = std::dynamic_pointer_cast<WXSendAuthReq>(req);
    bool sent = false;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().sent.push_back({appId, std::move(req)});
      sent = state().installed && !appId.empty();
    }
    if (sent && share)
      OtherApp::take({"WeChat", share->message.title, share->bText ? share->text : share->message.description,
                      share->message.webpageUrl},
                     [appId](bool done) {
                       // WeChat answers by opening this application with the share's outcome.
                       Application::shared().openURLFromOutside(
                           shareAnswerURL(appId, done ? WXSuccess : WXErrCodeUserCancel));
                     });
    if (sent && auth)
      OtherApp::signIn("WeChat", "/connect/oauth2/authorize?appid=" + VendorURLQuery::encode(appId) +
                                     "&scope=" + VendorURLQuery::encode(auth->scope) +
                                     "&state=" + VendorURLQuery::encode(auth->state));
    return sent;
  }
  static std::vector<Sent> sentRequests() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().sent;
  }
  template <class R>
  static std::shared_ptr<R> lastSent() {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto it = state().sent.rbegin(); it != state().sent.rend(); ++it) {
      if (auto r = std::dynamic_pointer_cast<R>(it->request)) return r;
    }
    return nullptr;
  }

  // Takes a URL WeChat opened the application with and tells the delegate its
  // answer. False when the URL is not for the registered application.
  static bool handleOpenURL_delegate(const std::string& url, WXApiDelegate* delegate) {
    VendorURLQuery q;
    if (!VendorURLQuery::parse(url, q)) return false;
    if (q.scheme.empty() || q.scheme != registeredAppId()) return false;
    if (!delegate) return true;
    if (q.host == "oauth") {
      WXSendAuthResp resp;
      resp.errCode = std::atoi(q.value("errCode").c_str());
      resp.code = q.value("code");
      resp.state = q.value("state");
      delegate->onResp(resp);
    } else if (q.host == "share") {
      WXSendMessageToWXResp resp;
      resp.errCode = std::atoi(q.value("errCode").c_str());
      delegate->onResp(resp);
    } else {
      WXBaseReq req;
      delegate->onReq(req);
    }
    return true;
  }

  // ---- answer URLs, as WeChat would open them ----
  static std::string authAnswerURL(const std::string& appId, int errCode, const std::string& code,
                                   const std::string& stateText) {
    return VendorURLQuery::make(appId, "oauth", {{"code", code}, {"state", stateText}, {"errCode", std::to_string(errCode)}});
  }
  static std::string shareAnswerURL(const std::string& appId, int errCode) {
    return VendorURLQuery::make(appId, "share", {{"errCode", std::to_string(errCode)}});
  }

  // Forgets registrations and requests; installed again (between tests).
  static void resetForTesting() {
    VendorURLHandlers::registerApp(VendorURLHandlers::Slot::WeChat, "");
    std::lock_guard<std::mutex> lock(state().mutex);
    state().registrations.clear();
    state().sent.clear();
    state().installed = true;
  }

 private:
  static bool handleOpenURL_receiver(const std::string& url, const std::shared_ptr<os::Object>& receiver) {
    auto* delegate = dynamic_cast<WXApiDelegate*>(receiver.get());
    return handleOpenURL_delegate(url, delegate);
  }
  struct State {
    std::mutex mutex;
    std::vector<std::string> registrations;
    std::vector<Sent> sent;
    bool installed = true;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services
