#pragma once
// os::services — the stand-ins for the QQ clients: the sign-in handle (TencentOAuth)
// and the share interface (QQApiInterface, QQ chat and QZone).
//
// Sign-in: a handle is made with the QQ application id and a delegate; authorize()
// is recorded (and, in the running application, handed to OtherApp::signIn, which
// asks the vendors' sign-in service "/oauth2.0/authorize?client_id&scope" for the
// answer URL); QQ comes back through a URL ("tencent<appId>://auth?..."), which the
// handle reads into its token fields before telling its delegate. Shares: the send
// operations record the request; QQ's answer comes back through a URL
// ("tencent<appId>://response_from_qq?result=..&type=..") handed to
// QQApiInterface::handleOpenURL_delegate. Open-API requests made through the handle
// are recorded and answered by tests (answerAPIRequest).
//
// Making a handle installs its URL handler in VendorURLHandlers (slot QQSignIn); the
// share interface's handler (slot QQShare) is installed at the same time.
//
// Main thread only, like the vendor's clients. Header-only until the services folder
// has a library of its own.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/OtherApp.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/VendorURLQuery.h"

namespace os::services {

// The answer to an open-API request made through the handle.
struct TencentAPIResponse {
  int retCode = 0;        // 0: the request went through
  int detailRetCode = 0;  // 0: the service did what was asked
  std::string path;
  Dictionary jsonResponse;
};

class TencentSessionDelegate {
 public:
  virtual ~TencentSessionDelegate() = default;
  virtual void tencentDidLogin() {}
  virtual void tencentDidNotLogin(bool cancelled) {}
  virtual void tencentDidNotNetWork() {}
  // An open-API request made with this delegate as callback was answered.
  virtual void tencentOAuth_didResponse(const TencentAPIResponse& response) {}
};

class TencentOAuth {
 public:
  TencentOAuth(std::string appId, std::weak_ptr<TencentSessionDelegate> delegate)
      : appId(std::move(appId)), delegate_(std::move(delegate)) {}

  // Makes the handle and makes it the one QQ's sign-in URLs go to.
  static std::shared_ptr<TencentOAuth> create(const std::string& appId, std::weak_ptr<TencentSessionDelegate> delegate) {
    auto handle = std::make_shared<TencentOAuth>(appId, std::move(delegate));
    {
      std::lock_guard<std::mutex> lock(shared().mutex);
      shared().current = handle;
    }
    VendorURLHandlers::install(VendorURLHandlers::Slot::QQSignIn,
                               [](const std::string& url, const std::shared_ptr<os::Object>&) {
                                 return HandleOpenURL(url);
                               });
    installShareHandler();
    return handle;
  }

  // Filled by a successful sign-in.
  std::string accessToken;
  std::optional<Date> expirationDate;
  std::string localAppId;
  std::string openId;
  std::string redirectURI;
  std::string appId;

  // The token is there and has not expired.
  bool isSessionValid() const {
    return !accessToken.empty() && expirationDate && expirationDate->seconds > os::Clock::now();
  }

  // Asks QQ to sign in (recorded). True when the request went out.
  bool authorize_inSafari(const std::vector<std::string>& permissions, bool inSafari) {
    OS_ASSERT_MAIN_THREAD();
    {
      std::lock_guard<std::mutex> lock(shared().mutex);
      shared().authorizations.push_back({permissions, inSafari});
    }
    std::string scope;
    for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    OtherApp::signIn("QQ", "/oauth2.0/authorize?client_id=" + VendorURLQuery::encode(appId) +
                               "&scope=" + VendorURLQuery::encode(scope));
    return true;
  }
  struct Authorization {
    std::vector<std::string> permissions;
    bool inSafari = false;
  };
  static std::vector<Authorization> authorizations() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().authorizations;
  }

  // An open-API request ("/relation/add_idol") with its parameters and method; the
  // answer goes to `callback` (recorded; tests answer it).
  struct APIRequest {
    std::string url;
    std::string method;
    Dictionary params;
    std::weak_ptr<TencentSessionDelegate> callback;
  };
  bool sendAPIRequest(const std::string& url, const Dictionary& params, const std::string& method,
                      std::weak_ptr<TencentSessionDelegate> callback) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().apiRequests.push_back({url, method, params, std::move(callback)});
    return true;
  }
  static std::vector<APIRequest> apiRequests() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().apiRequests;
  }
  // Answers the oldest unanswered open-API request; false when there is none.
  static bool answerAPIRequest(int retCode, int detailRetCode) {
    APIRequest req;
    {
      std::lock_guard<std::mutex> lock(shared().mutex);
      if (shared().apiRequests.empty()) return false;
      req = shared().apiRequests.front();
      shared().apiRequests.erase(shared().apiRequests.begin());
    }
    if (auto cb = req.callback.lock()) {
      TencentAPIResponse r;
      r.retCode = retCode;
      r.detailRetCode = detailRetCode;
      r.path = req.url;
      cb->tencentOAuth_didResponse(r);
    }
    return true;
  }

  // QQ's sign-in answer: "tencent<appId>://auth?ret=0&access_token=..&openid=..&expires_in=.."
  // ("ret" "cancel" or "fail": not signed in; "nonetwork": no network). False when
  // the URL is not a sign-in answer for the current handle.
  static bool HandleOpenURL(const std::string& url) {
    std::shared_ptr<TencentOAuth> handle;
    {
      std::lock_guard<std::mutex> lock(shared().mutex);
      handle = shared().current.lock();
    }
    VendorURLQuery q;
    if (!handle || !VendorURLQuery::parse(url, q)) return false;
    if (q.scheme != "tencent" + handle->appId || q.host != "auth") return false;
    auto delegate = handle->delegate_.lock();
    std::string ret = q.value("ret");
    if (ret == "0") {
      handle->accessToken = q.value("access_token");
      handle->openId = q.value("openid");
      handle->expirationDate = Date{os::Clock::now() + std::atof(q.value("expires_in").c_str())};
      handle->localAppId = handle->appId;
      handle->redirectURI = q.value("redirect_uri");
      if (delegate) delegate->tencentDidLogin();
    } else if (ret == "nonetwork") {
      if (delegate) delegate->tencentDidNotNetWork();
    } else {
      if (delegate) delegate->tencentDidNotLogin(ret == "cancel");
    }
    return true;
  }

  static std::string signInAnswerURL(const std::string& appId, const std::string& openId, const std::string& token,
                                     double expiresIn) {
    return VendorURLQuery::make("tencent" + appId, "auth",
                                {{"ret", "0"}, {"openid", openId}, {"access_token", token},
                                 {"expires_in", std::to_string(static_cast<long long>(expiresIn))}});
  }
  // ret: "cancel", "fail" or "nonetwork".
  static std::string signInFailureURL(const std::string& appId, const std::string& ret) {
    return VendorURLQuery::make("tencent" + appId, "auth", {{"ret", ret}});
  }

  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().current.reset();
    shared().authorizations.clear();
    shared().apiRequests.clear();
  }

  static void installShareHandler();

 private:
  std::weak_ptr<TencentSessionDelegate> delegate_;
  struct Shared {
    std::mutex mutex;
    std::weak_ptr<TencentOAuth> current;
    std::vector<Authorization> authorizations;
    std::vector<APIRequest> apiRequests;
  };
  static Shared& shared() {
    static Shared s;
    return s;
  }
};

// ---- the share interface ----

// A link with title, text and preview picture.
struct QQApiNewsObject {
  std::string url;
  std::string title;
  std::string description;
  std::string previewImageURL;
};

struct SendMessageToQQReq {
  QQApiNewsObject message;
};

struct QQBaseReq {
  int type = 0;
};

// QQ's answer to a share: "result" "0" is success; type 2 is the send-message answer.
struct QQBaseResp {
  std::string result;
  std::string errorDescription;
  int type = 0;
};

class QQApiInterfaceDelegate {
 public:
  virtual ~QQApiInterfaceDelegate() = default;
  virtual void onReq(const QQBaseReq& req) {}
  virtual void onResp(const QQBaseResp& resp) {}
  virtual void isOnlineResponse(const Dictionary& response) {}
};

class QQApiInterface {
 public:
  enum class Destination { QQ, QZone };
  struct Sent {
    Destination destination;
    SendMessageToQQReq request;
  };
  // 0: sent. Recorded either way.
  static int sendReq(const SendMessageToQQReq& req) { return record(Destination::QQ, req); }
  static int SendReqToQZone(const SendMessageToQQReq& req) { return record(Destination::QZone, req); }
  static std::vector<Sent> sentRequests() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().sent;
  }

  static bool isQQInstalled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().installed;
  }
  static void setQQInstalled(bool installed) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().installed = installed;
  }

  // QQ's share answers and requests:
  //   "tencent<appId>://response_from_qq?result=0&type=2"  -> onResp
  //   "tencent<appId>://request_from_qq?..."               -> onReq
  //   "tencent<appId>://online_status?..."                  -> isOnlineResponse
  static bool handleOpenURL_delegate(const std::string& url, QQApiInterfaceDelegate* delegate) {
    VendorURLQuery q;
    if (!VendorURLQuery::parse(url, q) || q.scheme.rfind("tencent", 0) != 0) return false;
    if (q.host == "response_from_qq") {
      QQBaseResp resp;
      resp.result = q.value("result");
      resp.errorDescription = q.value("error_description");
      resp.type = std::atoi(q.value("type").c_str());
      if (delegate) delegate->onResp(resp);
    } else if (q.host == "request_from_qq") {
      QQBaseReq req;
      req.type = std::atoi(q.value("type").c_str());
      if (delegate) delegate->onReq(req);
    } else if (q.host == "online_status") {
      Dictionary d;
      for (const auto& [k, v] : q.items) d.set(k, v);
      if (delegate) delegate->isOnlineResponse(d);
    } else {
      return false;
    }
    return true;
  }

  static std::string shareAnswerURL(const std::string& appId, const std::string& result, int type) {
    return VendorURLQuery::make("tencent" + appId, "response_from_qq", {{"result", result}, {"type", std::to_string(type)}});
  }

  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sent.clear();
    state().installed = true;
  }

 private:
  static int record(Destination d, const SendMessageToQQReq& req) {
    bool installed = false;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().sent.push_back({d, req});
      installed = state().installed;
    }
    if (installed)
      OtherApp::take({d == Destination::QZone ? "QZone" : "QQ", req.message.title, req.message.description,
                      req.message.url});
    return 0;
  }
  struct State {
    std::mutex mutex;
    std::vector<Sent> sent;
    bool installed = true;
  };
  static State& state() {
    static State s;
    return s;
  }
};

inline void TencentOAuth::installShareHandler() {
  VendorURLHandlers::install(VendorURLHandlers::Slot::QQShare,
                             [](const std::string& url, const std::shared_ptr<os::Object>& receiver) {
                               return QQApiInterface::handleOpenURL_delegate(
                                   url, dynamic_cast<QQApiInterfaceDelegate*>(receiver.get()));
                             });
}

}  // namespace os::services
