#pragma once
// PXShareManager — the one place the application meets WeChat, QQ (with QZone) and
// Weibo: QQ and Weibo sign-in, the shares to every target, the services' answers and
// the share log of every share a service confirms.
//
//   auto m = PXShareManager::defaultCloudManger();
//   m->setDelegate(loginScreen);           // sign-in results (ShareManagerDelegate)
//   m->tencentLogin();                     // QQ answers later through the return URL
//
//   m->setIsQQZone(true);                  // shares: choose QQ chat or QZone first,
//   m->tencentShareTitle_shareText_webImageUrl_linkUrl(title, text, picture, link);
//   m->setCurrentShareContent(content);    // logged when the service confirms
//
// WeChat sign-in and binding requests go out through weiXinAuthorizeWithState, which
// gives each request its own state text and remembers it: an answer is taken only
// when its state is one the application sent and has not seen answered
// (takeWeiXinAuthState, used by the application delegate's WeChat answer callback).
//
// The services' ids, keys and secrets and the hosts of their open APIs are settings
// (PXConfig, see PXShareManager.cpp); secrets are never written to any log. The QQ
// and Weibo tokens are kept in the keychain, one item per signed-in user; without a
// signed-in user they live only in memory.
//
// One instance for the process, made by the first defaultCloudManger and never
// released. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/share/ShareContent.h"
#include "os/core/Object.h"
#include "os/services/QQClient.h"
#include "os/services/WeiboClient.h"

class PXShareManager;
class PXLiveRoomModel;

// The receiver of sign-in and share results. Every operation is optional: the
// defaults do nothing. A screen that is a delegate derives from this as well as from
// its screen class and hands the manager a weak reference to itself.
class ShareManagerDelegate {
 public:
  virtual ~ShareManagerDelegate() = default;
  virtual void ShareSingleHandleTencentLoginSucceed(PXShareManager& manager) {}
  virtual void ShareSingleHandleTencentShowTextSucceed(PXShareManager& manager) {}
  virtual void didCancelShareToQQ(PXShareManager& manager) {}
  virtual void FailToAuthorToQQ(PXShareManager& manager) {}
  virtual void ShareSingleHandleXinLanLoginSuccedd(PXShareManager& manager) {}
  virtual void ShareSingleHandleXinLanShowTextSuccedd(PXShareManager& manager) {}
  virtual void didCancelShareToSina(PXShareManager& manager) {}
  virtual void ShareSingleHandleWeiXinShowTextSuccedd(PXShareManager& manager) {}
  virtual void ShareSingleHandleWeiXinShowTextFail(PXShareManager& manager) {}
  virtual void weiXinAuthSuccessWithDic(const os::Dictionary& dict) {}
};

// The settings of the three services (the ids and keys were constants of the build).
struct PXShareKeys {
  static std::string weiXinLoginAppId();      // "wechat.loginAppId"
  static std::string weiXinLoginAppSecret();  // "wechat.loginAppSecret"
  static std::string weiXinBindAppId();       // "wechat.bindAppId"
  static std::string weiXinBindAppSecret();   // "wechat.bindAppSecret"
  static std::string tencentAppId();          // "qq.appId"
  static std::string sinaAppKey();            // "weibo.appKey"
  // Scheme and host of the WeChat OAuth service ("wechat.oauthURL"), of the QQ and
  // Weibo open APIs ("qq.openAPIURL", "weibo.openAPIURL").
  static std::string weiXinOAuthURL();
  static std::string tencentOpenAPIURL();
  static std::string sinaOpenAPIURL();
  // The host of the share user-info page ("share.userInfoHost"), of the public
  // pictures ("share.pictureHost") and of object storage's public files
  // ("share.storagePublicHost").
  static std::string shareUserInfoHost();
  static std::string pictureHost();
  static std::string storagePublicHost();
};

class PXShareManager : public os::Object,
                       public os::services::TencentSessionDelegate,
                       public os::services::QQApiInterfaceDelegate,
                       public os::services::WeiboSDKDelegate,
                       public os::services::WBHttpRequestDelegate {
  OS_CLASS(PXShareManager, os::Object)
 public:
  // Share targets.
  enum Target : std::int32_t {
    kWeiXinSession = 1,
    kWeiXinTimeline = 2,
    kSina = 4,
    kQQ = 8,
    kQZone = 16,
    kCopyLink = 32,
  };
  // The states of the WeChat authorization requests: sign-in and binding.
  static constexpr const char* kWeiXinLoginState = "ylwlqyinzlm";
  static constexpr const char* kWeiXinBindState = "YLWLQYINZLM";
  static constexpr const char* kDefaultTitle = "Kelva直播";

  // The shared instance; the first call makes it and runs initShareHandle.
  static std::shared_ptr<PXShareManager> defaultCloudManger();

  PXShareManager();
  ~PXShareManager() override;

  std::shared_ptr<os::services::TencentOAuth> tencentHandle;
  std::shared_ptr<os::services::WBAuthorizeResponse> sinaResp;
  bool isSinaLogin = false;
  bool isQQZone = false;
  ShareContentRef currentShareContent;
  std::function<void(bool)> authorizeBlock;

  std::shared_ptr<ShareManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<ShareManagerDelegate>& delegate) { delegate_ = delegate; }
  void setIsQQZone(bool on) { isQQZone = on; }
  void setCurrentShareContent(ShareContentRef content) { currentShareContent = std::move(content); }

  void initShareHandle();

  // ---- sign-in ----
  void tencentLogin();
  void xinLanLogin();
  void xinLanLogOut();
  bool isTencentLogin() const;
  // The saved Weibo token is there and expires more than 1000 s from now.
  bool isXinLanLogin() const;
  // The same with 3600 s: usable for sharing.
  bool isAuthorizeValid() const;
  void requestShareAuthorize(std::function<void(bool)> completion);
  void readCurrentXinLanInfo();
  void readCurrentUidTencentInfo();

  // ---- WeChat authorization ----
  // Sends WeChat an authorization request (scope "snsapi_userinfo") whose state is
  // the kind (kWeiXinLoginState or kWeiXinBindState) followed by "_" and a random
  // part, and remembers it. A sign-in request goes out under the sign-in
  // application. False when the client did not take the request.
  bool weiXinAuthorizeWithState(const std::string& kind);
  // The kind of a remembered state, which is forgotten (each is answered once);
  // nothing for a state this application did not send.
  std::optional<std::string> takeWeiXinAuthState(const std::string& state);

  // ---- WeChat shares ----
  void weiXinShareToPeopleWithTitle_text_WebImgUrl_ForLinkStr(const std::string& title, const std::string& text,
                                                              const std::string& picture, const std::string& link);
  void weiXinShareToPeopleText_WebImgUrl_ForLinkStr(const std::string& text, const std::string& picture,
                                                    const std::string& link);
  void weiXinShareToGroupWithTitle_text_WebImgUrl_ForLinkStr(const std::string& title, const std::string& text,
                                                             const std::string& picture, const std::string& link);
  void weiXinShareToGroupText_WebImgUrl_ForLinkStr(const std::string& text, const std::string& picture,
                                                   const std::string& link);
  // The thumbnail of a WeChat share: the picture fetched synchronously, drawn at
  // 100 x 100 and encoded as JPEG (quality 1.0, or 0.1 when that is over 16384
  // bytes). Nothing for an empty address.
  static std::optional<os::Bytes> weiXinThumbnail(const std::string& picture);

  // ---- QQ shares (a link that is nothing or empty is absent) ----
  void tencentShareTitle_shareText_webImageUrl_linkUrl(const std::string& title, const std::string& text,
                                                       const std::string& picture,
                                                       const std::optional<std::string>& link);
  void tencentShareText_webImageUrl_linkUrl(const std::string& text, const std::string& picture,
                                            const std::optional<std::string>& link);
  void tencentShareText_webImageUrl(const std::string& text, const std::string& picture);
  void tencentShareText_webImageUrl_webUrlStr(const std::string& text, const std::string& picture,
                                              const std::string& link);
  void tencentShareText_ForTitle_webImageUrl_ForLinkUrl(const std::string& text, const std::string& title,
                                                        const std::string& picture, const std::string& link);
  // "http://<share user-info host>/call.do?cmd=share.getUserInfo&type=2&uid=<uid>".
  static std::string defaultShareLink();

  // ---- Weibo shares ----
  void sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(const std::string& text,
                                                                    const std::optional<std::string>& imageName,
                                                                    const std::string& link,
                                                                    const std::optional<std::string>& linkTitle,
                                                                    const std::string& linkDescription);

  // ---- one target of the share sheet ----
  // A link (title, text, picture, address) to a WeChat chat or moments, QQ or QZone
  // (the QQ choice set each time). False for any other target: the caller sends it.
  bool shareLinkTo(std::int32_t target, const std::string& title, const std::string& text,
                   const std::string& picture, const std::string& link);

  // ---- live rooms ----
  void shareOther_type(const std::shared_ptr<PXLiveRoomModel>& room, std::int32_t target);
  void shareSinaWeiboOnly_liveRoomModel(bool only, const std::shared_ptr<PXLiveRoomModel>& room);

  // ---- following (no caller in the application) ----
  void tencentAddCareAbout(const std::string& name);
  void xinLanAddCareAbout(const std::string& uid);

  // ---- the clients' answers ----
  void tencentDidLogin() override;
  void tencentDidNotLogin(bool cancelled) override;
  void tencentDidNotNetWork() override;
  void tencentOAuth_didResponse(const os::services::TencentAPIResponse& response) override;
  void onReq(const os::services::QQBaseReq& req) override;
  void onResp(const os::services::QQBaseResp& resp) override;
  void isOnlineResponse(const os::Dictionary& response) override;
  void didReceiveWeiboRequest(const os::services::WBBaseRequest& request) override;
  void didReceiveWeiboResponse(const os::services::WBBaseResponse& response) override;
  void request_didFinishLoadingWithResult(const os::services::WBHttpRequest& request,
                                          const std::string& result) override;
  void request_didFailWithError(const os::services::WBHttpRequest& request, const os::Error& error) override;

  // Sends the share log of currentShareContent and clears it (a service confirmed).
  void logAndClearCurrentShare();

 private:
  void send(const std::function<void(ShareManagerDelegate&)>& fn);
  void sendWeiXinShare(const std::string& title, const std::string& description, const std::string& picture,
                       const std::string& link, int scene);
  void sendTencentShare(const std::string& title, const std::string& text, const std::string& picture,
                        const std::string& link, bool forceChat);
  void sendSinaAuthorize(const std::string& type);
  void saveXinLanInfo();
  void saveTencentInfo();
  std::weak_ptr<os::Object> weakObject();

  std::weak_ptr<ShareManagerDelegate> delegate_;
  std::map<std::string, std::string> pendingWeiXinStates_;  // state -> kind
};
