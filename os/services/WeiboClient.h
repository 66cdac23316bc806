#pragma once
// os::services — the stand-in for the Weibo client (WeiboSDK) and its HTTP request
// facility (WBHttpRequest).
//
// Requests sent to the Weibo application (authorize, share) are recorded and
// numbered (an authorize request, in the running application, is handed to
// OtherApp::signIn, which asks the vendors' sign-in service
// "/oauth2/authorize?client_id&redirect_uri&scope&request_id" for the answer URL);
// Weibo comes back through a URL that names the request it answers
// ("wb<appKey>://response?type=auth&requestId=N&statusCode=0&..."), and the client
// hands the delegate an answer that carries that request's user information, as the
// vendor's client does. Open-API HTTP requests are recorded and answered by tests
// (WBHttpRequest::finishOldest / failOldest); nothing leaves the process.
//
// registerApp installs the client's handler in VendorURLHandlers (slot Weibo).
//
// Main thread only, like the vendor's client. Header-only until the services folder
// has a library of its own.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/core/Object.h"
#include "os/core/Value.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/OtherApp.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/VendorURLQuery.h"

namespace os::services {

// ---- requests to the Weibo application ----
struct WBBaseRequest {
  virtual ~WBBaseRequest() = default;
  long requestId = 0;  // given by the client when sent
  Dictionary userInfo;
};

struct WBAuthorizeRequest : WBBaseRequest {
  std::string redirectURI;
  std::string scope;
};

struct WBWebpageObject {
  std::string objectID;
  std::string title;
  std::string description;
  Bytes thumbnailData;
  std::string webpageUrl;
};

struct WBMessageObject {
  std::string text;
  std::optional<WBWebpageObject> mediaObject;
};

struct WBSendMessageToWeiboRequest : WBBaseRequest {
  WBMessageObject message;
  std::shared_ptr<WBAuthorizeRequest> authRequest;  // sign-in first when needed
  std::string access_token;
};

// ---- answers ----
enum WeiboSDKResponseStatusCode : int {
  WeiboSDKResponseStatusCodeSuccess = 0,
  WeiboSDKResponseStatusCodeUserCancel = -1,
  WeiboSDKResponseStatusCodeSentFail = -2,
  WeiboSDKResponseStatusCodeAuthDeny = -3,
  WeiboSDKResponseStatusCodeUserCancelInstall = -4,
  WeiboSDKResponseStatusCodeUnsupport = -99,
  WeiboSDKResponseStatusCodeUnknown = -100,
};

struct WBBaseResponse {
  virtual ~WBBaseResponse() = default;
  int statusCode = 0;
  Dictionary requestUserInfo;  // the user information of the answered request
};

struct WBAuthorizeResponse : WBBaseResponse {
  std::string userID;
  std::string accessToken;
  std::optional<Date> expirationDate;
};

struct WBSendMessageToWeiboResponse : WBBaseResponse {};

class WeiboSDKDelegate {
 public:
  virtual ~WeiboSDKDelegate() = default;
  virtual void didReceiveWeiboRequest(const WBBaseRequest& request) {}
  virtual void didReceiveWeiboResponse(const WBBaseResponse& response) {}
};

// ---- open-API HTTP requests ----
class WBHttpRequest;

class WBHttpRequestDelegate {
 public:
  virtual ~WBHttpRequestDelegate() = default;
  virtual void request_didFinishLoadingWithResult(const WBHttpRequest& request, const std::string& result) {}
  virtual void request_didFailWithError(const WBHttpRequest& request, const Error& error) {}
};

class WBHttpRequest {
 public:
  std::string url;
  std::string httpMethod;
  Dictionary params;
  std::string tag;

  // Starts the request (recorded; tests answer it).
  static std::shared_ptr<WBHttpRequest> requestWithURL_httpMethod_params_delegate_withTag(
      const std::string& url, const std::string& method, const Dictionary& params,
      std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag) {
    OS_ASSERT_MAIN_THREAD();
    auto r = std::make_shared<WBHttpRequest>();
    r->url = url;
    r->httpMethod = method;
    r->params = params;
    r->tag = tag;
    r->delegate_ = std::move(delegate);
    std::lock_guard<std::mutex> lock(state().mutex);
    state().all.push_back(r);
    state().pending.push_back(r);
    return r;
  }

  // Every request made, in order.
  static std::vector<std::shared_ptr<WBHttpRequest>> sentRequests() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().all;
  }
  // Answers the oldest unanswered request; false when there is none.
  static bool finishOldest(const std::string& result) {
    auto r = takeOldest();
    if (!r) return false;
    if (auto d = r->delegate_.lock()) d->request_didFinishLoadingWithResult(*r, result);
    return true;
  }
  static bool failOldest(const Error& error) {
    auto r = takeOldest();
    if (!r) return false;
    if (auto d = r->delegate_.lock()) d->request_didFailWithError(*r, error);
    return true;
  }
  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().all.clear();
    state().pending.clear();
  }

 private:
  static std::shared_ptr<WBHttpRequest> takeOldest() {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().pending.empty()) return nullptr;
    auto r = state().pending.front();
    state().pending.erase(state().pending.begin());
    return r;
  }
  std::weak_ptr<WBHttpRequestDelegate> delegate_;
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<WBHttpRequest>> all, pending;
  };
  static State& state() {
    static State s;
    return s;
  }
};

class WeiboSDK {
 public:
  static void enableDebugMode(bool on) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().debug = on;
  }
  static bool isDebugMode() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().debug;
  }
  static bool registerApp(const std::string& appKey) {
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().appKey = appKey;
    }
    VendorURLHandlers::install(VendorURLHandlers::Slot::Weibo,
                               [](const std::string& url, const std::shared_ptr<os::Object>& receiver) {
                                 return handleOpenURL_delegate(url, dynamic_cast<WeiboSDKDelegate*>(receiver.get()));
                               });
    return true;
  }
  static std::string registeredAppKey() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().appKey;
  }
  static bool isWeiboAppInstalled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().installed;
  }
  static void setWeiboAppInstalled(bool installed) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().installed = installed;
  }

  // Sends a request to the Weibo application (recorded and numbered).
  static bool sendRequest(std::shared_ptr<WBBaseRequest> request) {
    auto share = std::dynamic_pointer_cast<WBSendMessageToWeiboRequest>(request);
    auto auth = std::dynamic_pointer_cast<WBAuthorizeRequest>(request);
    bool installed = false;
    long id = 0;
    std::string appKey;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      id = request->requestId = ++state().counter;
      state().sent.push_back(std::move(request));
      installed = state().installed;
      appKey = state().appKey;
    }
    if (installed && auth)
      OtherApp::signIn("Weibo", "/oauth2/authorize?client_id=" + VendorURLQuery::encode(appKey) +
                                    "&redirect_uri=" + VendorURLQuery::encode(auth->redirectURI) +
                                    "&scope=" + VendorURLQuery::encode(auth->scope) +
                                    "&request_id=" + std::to_string(id));
    if (installed && share) {
      const auto& page = share->message.mediaObject;
      OtherApp::take({"Weibo", page ? page->title : std::string(), share->message.text,
                      page ? page->webpageUrl : std::string()});
    }
    return installed;
  }
  static std::vector<std::shared_ptr<WBBaseRequest>> sentRequests() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().sent;
  }
  template <class R>
  static std::shared_ptr<R> lastSent() {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto it = state().sent.rbegin(); it != state().sent.rend(); ++it) {
      if (auto r = std::dynamic_pointer_cast<R>(*it)) return r;
    }
    return nullptr;
  }

  // Revokes the token through the open API (an HTTP request with the tag).
  static void logOutWithToken_delegate_withTag(const std::string& token, std::weak_ptr<WBHttpRequestDelegate> delegate,
                                               const std::string& tag) {
    WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
        "https://api.weibo.com/oauth2/revokeoauth2", "GET", Dictionary{{"access_token", token}}, std::move(delegate), tag);
  }

  // Takes a URL Weibo opened the application with:
  //   "wb<appKey>://response?type=auth&requestId=N&statusCode=0&uid=..&access_token=..&expires_in=.."
  //   "wb<appKey>://response?type=message&requestId=N&statusCode=0"
  //   "wb<appKey>://request?..."
  // False when the URL is not for the registered key.
  static bool handleOpenURL_delegate(const std::string& url, WeiboSDKDelegate* delegate) {
    VendorURLQuery q;
    if (!VendorURLQuery::parse(url, q) || q.scheme != "wb" + registeredAppKey()) return false;
    if (q.host == "request") {
      WBBaseRequest req;
      if (delegate) delegate->didReceiveWeiboRequest(req);
      return true;
    }
    if (q.host != "response") return false;
    Dictionary userInfo;
    long id = std::atol(q.value("requestId").c_str());
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      for (const auto& r : state().sent) {
        if (r->requestId == id) userInfo = r->userInfo;
      }
    }
    int status = std::atoi(q.value("statusCode").c_str());
    if (q.value("type") == "auth") {
      WBAuthorizeResponse resp;
      resp.statusCode = status;
      resp.requestUserInfo = userInfo;
      resp.userID = q.value("uid");
      resp.accessToken = q.value("access_token");
      if (q.has("expires_in")) resp.expirationDate = Date{os::Clock::now() + std::atof(q.value("expires_in").c_str())};
      if (delegate) delegate->didReceiveWeiboResponse(resp);
    } else {
      WBSendMessageToWeiboResponse resp;
      resp.statusCode = status;
      resp.requestUserInfo = userInfo;
      if (delegate) delegate->didReceiveWeiboResponse(resp);
    }
    return true;
  }

  static std::string authorizeAnswerURL(const std::string& appKey, long requestId, int statusCode, const std::string& uid,
                                        const std::string& token, double expiresIn) {
    return VendorURLQuery::make("wb" + appKey, "response",
                                {{"type", "auth"}, {"requestId", std::to_string(requestId)},
                                 {"statusCode", std::to_string(statusCode)}, {"uid", uid}, {"access_token", token},
                                 {"expires_in", std::to_string(static_cast<long long>(expiresIn))}});
  }
  static std::string authorizeRefusedURL(const std::string& appKey, long requestId, int statusCode) {
    return VendorURLQuery::make("wb" + appKey, "response",
                                {{"type", "auth"}, {"requestId", std::to_string(requestId)},
                                 {"statusCode", std::to_string(statusCode)}});
  }
  static std::string messageAnswerURL(const std::string& appKey, long requestId, int statusCode) {
    return VendorURLQuery::make("wb" + appKey, "response",
                                {{"type", "message"}, {"requestId", std::to_string(requestId)},
                                 {"statusCode", std::to_string(statusCode)}});
  }

  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().appKey.clear();
    state().sent.clear();
    state().debug = false;
    state().installed = true;
  }

 private:
  struct State {
    std::mutex mutex;
    std::string appKey;
    std::vector<std::shared_ptr<WBBaseRequest>> sent;
    long counter = 0;
    bool debug = false;
    bool installed = true;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services
