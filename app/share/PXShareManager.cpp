/*
 * Signs the user in to QQ, Weibo and WeChat and sends links, live rooms and follow requests
 * through their clients. Requests leave through the service clients, and QQ and Weibo answer later
 * through the callbacks here, which store the sign-in, tell the weakly held delegate and report a
 * finished share. Between the two, the manager keeps the state that joins them: tencentHandle and
 * sinaResp for the sessions, authorizeBlock for a waiting caller, pendingWeiXinStates_ for WeChat
 * and currentShareContent for the share under way. initShareHandle has to run before the rest,
 * which defaultCloudManger sees to.
 */
#include "app/share/PXShareManager.h"

#include <random>

#include "app/net/APIServer.h"
#include "app/net/PXJSONUtils.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXTextManager.h"
#include "app/share/ShareUI.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "os/core/Log.h"
#include "os/gfx/Image.h"
#include "os/net/URLSession.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/WeChatClient.h"
#include "os/system/Keychain.h"
#include "models/PXLiveRoomModel.h"

OS_REGISTER(PXShareManager) {}

// The ids, keys and secrets of the three services were constants of the build; they
// are settings here, with defaults of the same form. The four ids and keys that the
// launch and the return-URL routing read too have the same defaults there.
// Nothing here ever writes a secret (or an address holding one) to a log.
static PXConfigDefault kWeChatLoginAppId("wechat.loginAppId", "wx3f5a7c9e1b2d4f60");
static PXConfigDefault kWeChatLoginSecret("wechat.loginAppSecret", "5d843429325fb8dd1ae6d729a585411e");
static PXConfigDefault kWeChatBindAppId("wechat.bindAppId", "wx8e6c4a2f0d1b3e57");
static PXConfigDefault kWeChatBindSecret("wechat.bindAppSecret", "a405342eea63932e9b8db7aa282235f7");
static PXConfigDefault kQQAppId("qq.appId", "1105123456");
static PXConfigDefault kWeiboAppKey("weibo.appKey", "2045123456");
static PXConfigDefault kWeChatOAuthURL("wechat.oauthURL", "https://api.weixin.qq.com");
static PXConfigDefault kQQOpenAPIURL("qq.openAPIURL", "https://graph.qq.com");
static PXConfigDefault kWeiboOpenAPIURL("weibo.openAPIURL", "https://api.weibo.com");
static PXConfigDefault kShareUserInfoHost("share.userInfoHost", "share.pexora.app");
static PXConfigDefault kPictureHost("share.pictureHost", "img.pexora.app");
static PXConfigDefault kStoragePublicHost("share.storagePublicHost", "cdn.pexora.app");

// The getters ask the configuration on each call and find a value by the same key text as the
// defaults above, so a key has to be changed in both places.
std::string PXShareKeys::weiXinLoginAppId() { return PXConfig::shared().get("wechat.loginAppId"); }
std::string PXShareKeys::weiXinLoginAppSecret() { return PXConfig::shared().get("wechat.loginAppSecret"); }
std::string PXShareKeys::weiXinBindAppId() { return PXConfig::shared().get("wechat.bindAppId"); }
std::string PXShareKeys::weiXinBindAppSecret() { return PXConfig::shared().get("wechat.bindAppSecret"); }
std::string PXShareKeys::tencentAppId() { return PXConfig::shared().get("qq.appId"); }
std::string PXShareKeys::sinaAppKey() { return PXConfig::shared().get("weibo.appKey"); }
std::string PXShareKeys::weiXinOAuthURL() { return PXConfig::shared().get("wechat.oauthURL"); }
std::string PXShareKeys::tencentOpenAPIURL() { return PXConfig::shared().get("qq.openAPIURL"); }
std::string PXShareKeys::sinaOpenAPIURL() { return PXConfig::shared().get("weibo.openAPIURL"); }
std::string PXShareKeys::shareUserInfoHost() { return PXConfig::shared().get("share.userInfoHost"); }
std::string PXShareKeys::pictureHost() { return PXConfig::shared().get("share.pictureHost"); }
std::string PXShareKeys::storagePublicHost() { return PXConfig::shared().get("share.storagePublicHost"); }

namespace {

using namespace os::services;

// The QQ and Weibo sign-ins are kept in the keychain (never in user defaults), one
// item per service for the whole device, as their saved keys are the same for every
// user: a sign-in through the service comes before there is a user of this
// application, and the next start, which restores it, comes before one is known.
constexpr const char* kWeiboKeychainService = "PXShareManager.Weibo";
constexpr const char* kQQKeychainService = "PXShareManager.QQ";
// Part of the lookup for both items: with another value the sign-ins already stored would no
// longer be found.
constexpr const char* kShareKeychainAccount = "123";

// Fields that cannot be turned into JSON are not stored, and an item stored earlier then stays as
// it was.
void storeInKeychain(const char* service, const os::Dictionary& fields) {
  auto json = PXJSONUtils::ObjectToJsonData(fields);
  if (json) os::Keychain::shared().setPasswordData(*json, service, kShareKeychainAccount);
}

// A missing item, unreadable JSON and JSON that is not a dictionary all come back as an empty
// dictionary, which both readers take as "nothing stored".
os::Dictionary readFromKeychain(const char* service) {
  auto data = os::Keychain::shared().passwordData(service, kShareKeychainAccount);
  if (!data) return {};
  os::Value v = PXJSONUtils::JsonDataToObject(*data);
  return v.isDictionary() ? v.dict() : os::Dictionary{};
}

// A missing date counts as expired: -1 fails the limits of 1000 and 3600 seconds used below. With
// an expiry of 5000 and a clock at 4500, 500 seconds are left, too few for either.
double secondsLeft(const std::optional<os::Date>& date) { return date ? date->seconds - os::Clock::now() : -1; }

// Takes every digit from the system's random source, four bits each, so the 24 digits used for a
// WeChat state carry 96 bits.
std::string randomHex(std::size_t digits) {
  static const char* hex = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) out += hex[rd() % 16];
  return out;
}

// Nil, null and other kinds give "", so a value the server left out does not show up as odd text
// in a share or a session field.
std::string valueText(const os::Value& v) { return v.isString() ? v.str() : (v.isNumber() ? v.description() : ""); }

}  // namespace

// ---------------------------------------------------------------------------
// The instance

std::shared_ptr<PXShareManager> PXShareManager::defaultCloudManger() {
  OS_ASSERT_MAIN_THREAD();
  // Made once and never released (also not at logout).
  static std::shared_ptr<PXShareManager>* manager = [] {
    // The object must belong to a shared_ptr before initShareHandle runs, because that calls
    // shared_from_this. This is why the set-up is not done in the constructor.
    auto* m = new std::shared_ptr<PXShareManager>(std::make_shared<PXShareManager>());
    (*m)->initShareHandle();
    return m;
  }();
  return *manager;
}

PXShareManager::PXShareManager() = default;
PXShareManager::~PXShareManager() = default;

std::weak_ptr<os::Object> PXShareManager::weakObject() { return shared_from_this(); }

// Puts an empty Weibo response in place first and then fills it from the keychain, so a stored
// token is available from the start. The QQ handle is created with this object as its session
// delegate, but its stored session is not read here: that takes a call to
// readCurrentUidTencentInfo.
void PXShareManager::initShareHandle() {
  OS_ASSERT_MAIN_THREAD();
  sinaResp = std::make_shared<WBAuthorizeResponse>();
  isSinaLogin = false;
  WeiboSDK::enableDebugMode(true);
  WeiboSDK::registerApp(PXShareKeys::sinaAppKey());
  readCurrentXinLanInfo();
  auto self = std::static_pointer_cast<PXShareManager>(shared_from_this());
  tencentHandle = TencentOAuth::create(PXShareKeys::tencentAppId(),
                                       std::static_pointer_cast<TencentSessionDelegate>(self));
  // WeChat is registered by the launch; its answers reach the application delegate
  // through the client's URL handler, which is put in place here as well so it is
  // there however the registration was made.
  WeChatClient::installURLHandler();
}

void PXShareManager::send(const std::function<void(ShareManagerDelegate&)>& fn) {
  // The lock keeps the delegate alive for the length of the call. When it is already gone, the
  // message is dropped.
  if (auto d = delegate_.lock()) fn(*d);
}

// ---------------------------------------------------------------------------
// QQ sign-in

void PXShareManager::tencentLogin() {
  OS_ASSERT_MAIN_THREAD();
  static const std::vector<std::string> permissions{
      "get_user_info", "get_simple_userinfo", "add_album",    "add_one_blog", "add_share",
      "add_topic",     "check_page_fans",     "get_info",     "get_other_info", "list_album",
      "upload_pic",    "get_vip_info",        "get_vip_rich_info"};
  if (tencentHandle) tencentHandle->authorize_inSafari(permissions, false);
}

bool PXShareManager::isTencentLogin() const { return tencentHandle && tencentHandle->isSessionValid(); }

void PXShareManager::saveTencentInfo() {
  if (!tencentHandle) return;
  os::Dictionary d;
  d.set("accessToken", tencentHandle->accessToken);
  // A missing expiry is stored as 0, which reads back as a date long past and not as "no date".
  d.set("expirationDate", tencentHandle->expirationDate ? tencentHandle->expirationDate->seconds : 0.0);
  d.set("localAppId", tencentHandle->localAppId);
  d.set("openId", tencentHandle->openId);
  d.set("redirectURI", tencentHandle->redirectURI);
  d.set("appId", tencentHandle->appId);
  storeInKeychain(kQQKeychainService, d);
}

// Copies the stored session only into a handle whose appId is still empty, so a handle already set
// up keeps its values.
void PXShareManager::readCurrentUidTencentInfo() {
  if (!tencentHandle || !tencentHandle->appId.empty()) return;
  os::Dictionary d = readFromKeychain(kQQKeychainService);
  if (d.empty()) return;
  tencentHandle->accessToken = valueText(d.get("accessToken"));
  // An expiry that is not a number is skipped, and the handle keeps the date it has.
  if (d.get("expirationDate").isNumber()) tencentHandle->expirationDate = os::Date{d.get("expirationDate").toDouble()};
  tencentHandle->localAppId = valueText(d.get("localAppId"));
  tencentHandle->openId = valueText(d.get("openId"));
  tencentHandle->redirectURI = valueText(d.get("redirectURI"));
  tencentHandle->appId = valueText(d.get("appId"));
}

// Stores the session before telling the delegate, so the sign-in is kept even when no delegate is
// left.
void PXShareManager::tencentDidLogin() {
  saveTencentInfo();
  send([this](ShareManagerDelegate& d) { d.ShareSingleHandleTencentLoginSucceed(*this); });
}

// The flag is not looked at: the delegate gets the same call whatever its value.
void PXShareManager::tencentDidNotLogin(bool) {
  send([this](ShareManagerDelegate& d) { d.FailToAuthorToQQ(*this); });
}

void PXShareManager::tencentDidNotNetWork() {}

// Receives the answers to API requests such as tencentAddCareAbout. Both codes must be 0, and
// other answers are passed over without a word to the delegate. The delegate method is the one
// that onResp uses for a finished share, so a delegate cannot tell the two apart by the call.
void PXShareManager::tencentOAuth_didResponse(const TencentAPIResponse& response) {
  if (response.retCode == 0 && response.detailRetCode == 0)
    send([this](ShareManagerDelegate& d) { d.ShareSingleHandleTencentShowTextSucceed(*this); });
}

// ---------------------------------------------------------------------------
// Weibo sign-in

void PXShareManager::sendSinaAuthorize(const std::string& type) {
  auto req = std::make_shared<WBAuthorizeRequest>();
  req->redirectURI = "http://" + PXAPIHost();
  req->scope = "all";
  // The type comes back with the answer as requestUserInfo. didReceiveWeiboResponse reads it there
  // to tell the delegate about a "login" and to stay quiet about a "share".
  req->userInfo = os::Dictionary{{"SSO_From", "PXShareManager"}, {"type", type}};
  WeiboSDK::sendRequest(req);
}

void PXShareManager::xinLanLogin() { sendSinaAuthorize("login"); }

bool PXShareManager::isXinLanLogin() const {
  return sinaResp && !sinaResp->accessToken.empty() && secondsLeft(sinaResp->expirationDate) > 1000;
}

// Asks for more time than isXinLanLogin. A token with 2000 seconds left counts as signed in, being
// over 1000, but is too short for a share, which needs over 3600, so requestShareAuthorize asks
// Weibo again.
bool PXShareManager::isAuthorizeValid() const {
  return sinaResp && !sinaResp->accessToken.empty() && secondsLeft(sinaResp->expirationDate) > 3600;
}

// Calls the completion before returning when the token is good for a share. Otherwise the
// completion waits in authorizeBlock until didReceiveWeiboResponse gets an authorization answer,
// and is given true only for a success.
void PXShareManager::requestShareAuthorize(std::function<void(bool)> completion) {
  if (isAuthorizeValid()) {
    if (completion) completion(true);
    return;
  }
  // There is one place for a waiting completion, so a later request takes over from one still
  // waiting.
  authorizeBlock = std::move(completion);
  sendSinaAuthorize("share");
}

void PXShareManager::saveXinLanInfo() {
  if (!sinaResp) return;
  os::Dictionary d;
  d.set("userID", sinaResp->userID);
  d.set("accessToken", sinaResp->accessToken);
  d.set("expirationDate", sinaResp->expirationDate ? sinaResp->expirationDate->seconds : 0.0);
  storeInKeychain(kWeiboKeychainService, d);
}

// Reads the keychain only while there is no token in memory, so a sign-in made in this run wins
// over the stored one. After a logout sinaResp is null, and an empty response is created here to
// take the values.
void PXShareManager::readCurrentXinLanInfo() {
  if (sinaResp && !sinaResp->accessToken.empty()) return;
  if (!sinaResp) sinaResp = std::make_shared<WBAuthorizeResponse>();
  os::Dictionary d = readFromKeychain(kWeiboKeychainService);
  if (d.empty()) return;
  sinaResp->userID = valueText(d.get("userID"));
  sinaResp->accessToken = valueText(d.get("accessToken"));
  if (d.get("expirationDate").isNumber()) sinaResp->expirationDate = os::Date{d.get("expirationDate").toDouble()};
}

void PXShareManager::xinLanLogOut() {
  // The state in memory is not touched yet. It is cleared when the answer tagged "logout" reaches
  // request_didFinishLoadingWithResult.
  WeiboSDK::logOutWithToken_delegate_withTag(sinaResp ? sinaResp->accessToken : std::string(),
                                             std::static_pointer_cast<PXShareManager>(shared_from_this()), "logout");
}

void PXShareManager::didReceiveWeiboRequest(const WBBaseRequest&) {}

// Handles two kinds of answer, told apart by their type: an authorization, and the result of a
// share sent through the Weibo client.
void PXShareManager::didReceiveWeiboResponse(const WBBaseResponse& response) {
  if (auto* auth = dynamic_cast<const WBAuthorizeResponse*>(&response)) {
    if (authorizeBlock) {
      // The completion is moved out and its place emptied before the call, so a completion that
      // calls requestShareAuthorize again can leave a new one there without having it wiped
      // afterwards.
      auto block = std::move(authorizeBlock);
      authorizeBlock = nullptr;
      block(auth->statusCode == WeiboSDKResponseStatusCodeSuccess);
    }
    // Tested before the general failure, so a user who cancels does not get the alert as well.
    if (auth->statusCode == WeiboSDKResponseStatusCodeUserCancel) {
      send([this](ShareManagerDelegate& d) { d.didCancelShareToSina(*this); });
      return;
    }
    if (auth->statusCode != WeiboSDKResponseStatusCodeSuccess) {
      share_ui::showAlert("认证结果", "认证失败", "确定");
      return;
    }
    isSinaLogin = true;
    // The answer is only lent for this call, so a copy is kept. It is what later requests take
    // their token from.
    sinaResp = std::make_shared<WBAuthorizeResponse>(*auth);
    saveXinLanInfo();
    if (auth->requestUserInfo.get("type").isString() && auth->requestUserInfo.get("type").str() == "login")
      send([this](ShareManagerDelegate& d) { d.ShareSingleHandleXinLanLoginSuccedd(*this); });
    return;
  }
  if (dynamic_cast<const WBSendMessageToWeiboResponse*>(&response)) {
    // With any other status nothing is logged, and currentShareContent stays until another share
    // replaces it.
    if (response.statusCode == WeiboSDKResponseStatusCodeSuccess) logAndClearCurrentShare();
  }
}

// The tag given when the request was made tells what the answer belongs to: "logout" from
// xinLanLogOut, "TakeCare" from xinLanAddCareAbout, "ShareText" from the silent status update.
// Answers with other tags are shown to the user as they came.
void PXShareManager::request_didFinishLoadingWithResult(const WBHttpRequest& request, const std::string& result) {
  if (request.tag == "logout") {
    isSinaLogin = false;
    sinaResp.reset();
  } else if (request.tag == "TakeCare" || request.tag == "ShareText") {
    send([this](ShareManagerDelegate& d) { d.ShareSingleHandleXinLanShowTextSuccedd(*this); });
  } else {
    share_ui::showAlert("收到网络回调", result, "确定");
  }
}

void PXShareManager::request_didFailWithError(const WBHttpRequest&, const os::Error& error) {
  share_ui::showAlert("请求异常", error.message(), "确定");
}

// ---------------------------------------------------------------------------
// WeChat authorization

bool PXShareManager::weiXinAuthorizeWithState(const std::string& kind) {
  // A sign-in goes out under the sign-in application even after a binding in this
  // run registered the binding application.
  if (kind == kWeiXinLoginState && WeChatClient::registeredAppId() != PXShareKeys::weiXinLoginAppId())
    WeChatClient::registerApp(PXShareKeys::weiXinLoginAppId());
  auto req = std::make_shared<WXSendAuthReq>();
  req->scope = "snsapi_userinfo";
  // The fixed kind tells sign-in from binding; the random part makes an answer that
  // this application did not ask for recognisable.
  req->state = kind + "_" + randomHex(24);
  // Noted before sending, so the answer finds its entry however soon it comes. The key is the
  // whole state, the kind followed by '_' and 24 hex digits, so several requests can wait side by
  // side.
  pendingWeiXinStates_[req->state] = kind;
  return WeChatClient::sendReq(req);
}

// Gives the kind of a request that is still waiting and forgets it, so the same answer is accepted
// once. A state that was not issued here, or was already taken, gives nothing.
std::optional<std::string> PXShareManager::takeWeiXinAuthState(const std::string& state) {
  auto it = pendingWeiXinStates_.find(state);
  if (it == pendingWeiXinStates_.end()) return std::nullopt;
  // Copied out first, because erasing the entry destroys the text that the iterator points to.
  std::string kind = it->second;
  pendingWeiXinStates_.erase(it);
  return kind;
}

// ---------------------------------------------------------------------------
// WeChat shares

std::optional<os::Bytes> PXShareManager::weiXinThumbnail(const std::string& picture) {
  // An empty address means no thumbnail at all, unlike a failed fetch, which gives the blank
  // picture below.
  if (picture.empty()) return std::nullopt;
  // Fetched on the calling thread, as the share's caller expects.
  os::net::TaskResult r = os::net::Session::shared().sendSynchronous(os::net::URLRequest(picture));
  os::gfx::ImageRef image = r.data.empty() ? nullptr : os::gfx::Image::fromData(r.data, 0.5);
  // A picture that cannot be fetched or read leaves the thumbnail empty (a blank
  // 100 x 100 picture).
  os::gfx::ImageRef thumb = image ? image->scaledToSize({100, 100}, 1)
                                  : os::gfx::Image::filled(os::gfx::Color::clear(), {100, 100}, 1);
  if (!thumb) return std::nullopt;
  os::Bytes jpeg = thumb->jpegData(1.0);
  // Full quality is kept up to 16384 bytes. A larger picture, say 20000 bytes, is decoded and
  // written again at quality 0.1. If it cannot be decoded, the first version is used.
  if (jpeg.size() > 16384) {
    if (auto again = os::gfx::Image::fromData(jpeg)) jpeg = again->jpegData(0.1);
  }
  return jpeg;
}

void PXShareManager::sendWeiXinShare(const std::string& title, const std::string& description,
                                     const std::string& picture, const std::string& link, int scene) {
  // Shares go out under the sign-in application (a binding earlier in this run may
  // have registered the binding application).
  if (WeChatClient::registeredAppId() != PXShareKeys::weiXinLoginAppId())
    WeChatClient::registerApp(PXShareKeys::weiXinLoginAppId());
  auto req = std::make_shared<WXSendMessageToWXReq>();
  // Marks a message with content, not plain text: the title, description and thumbnail form the
  // card that opens webpageUrl.
  req->bText = false;
  req->message.title = title;
  req->message.description = description;
  req->message.thumbData = weiXinThumbnail(picture);
  req->message.webpageUrl = link;
  // The scene alone decides where the card goes, a chat or the timeline. The rest of the message
  // is the same for both.
  req->scene = scene;
  WeChatClient::sendReq(req);
}

void PXShareManager::weiXinShareToPeopleWithTitle_text_WebImgUrl_ForLinkStr(const std::string& title,
                                                                            const std::string& text,
                                                                            const std::string& picture,
                                                                            const std::string& link) {
  sendWeiXinShare(title, text, picture, link, WXSceneSession);
}

void PXShareManager::weiXinShareToPeopleText_WebImgUrl_ForLinkStr(const std::string& text, const std::string& picture,
                                                                  const std::string& link) {
  sendWeiXinShare(kDefaultTitle, text, picture, link, WXSceneSession);
}

void PXShareManager::weiXinShareToGroupWithTitle_text_WebImgUrl_ForLinkStr(const std::string& title,
                                                                           const std::string& text,
                                                                           const std::string& picture,
                                                                           const std::string& link) {
  sendWeiXinShare(title, text, picture, link, WXSceneTimeline);
}

void PXShareManager::weiXinShareToGroupText_WebImgUrl_ForLinkStr(const std::string& text, const std::string& picture,
                                                                 const std::string& link) {
  // The text is passed as the title too, because a timeline entry shows a link by its title.
  sendWeiXinShare(text, text, picture, link, WXSceneTimeline);
}

// ---------------------------------------------------------------------------
// QQ shares

std::string PXShareManager::defaultShareLink() {
  // Without a signed-in user currentUid gives "", and the link then ends in "uid=".
  return "http://" + PXShareKeys::shareUserInfoHost() + "/call.do?" + "cmd=share.getUserInfo&type=2&uid=" +
         PXUserInfoManager::currentUid();
}

// The common end of the QQ share methods. isQQZone is a setting of the manager that outlasts the
// call, so whoever shares must set it beforehand, as shareLinkTo does. forceChat overrides it for
// this one message.
void PXShareManager::sendTencentShare(const std::string& title, const std::string& text, const std::string& picture,
                                      const std::string& link, bool forceChat) {
  SendMessageToQQReq req;
  req.message.url = link;
  req.message.title = title;
  req.message.description = text;
  req.message.previewImageURL = picture;
  if (isQQZone && !forceChat) QQApiInterface::SendReqToQZone(req);
  else QQApiInterface::sendReq(req);
}

namespace {
// A missing link and an empty one are treated alike.
std::string linkOrDefault(const std::optional<std::string>& link) {
  return link && !link->empty() ? *link : PXShareManager::defaultShareLink();
}
}  // namespace

void PXShareManager::tencentShareTitle_shareText_webImageUrl_linkUrl(const std::string& title, const std::string& text,
                                                                     const std::string& picture,
                                                                     const std::optional<std::string>& link) {
  sendTencentShare(title, text, picture, linkOrDefault(link), false);
}

void PXShareManager::tencentShareText_webImageUrl_linkUrl(const std::string& text, const std::string& picture,
                                                          const std::optional<std::string>& link) {
  sendTencentShare(kDefaultTitle, text, picture, linkOrDefault(link), false);
}

void PXShareManager::tencentShareText_webImageUrl(const std::string& text, const std::string& picture) {
  sendTencentShare(kDefaultTitle, text, picture, defaultShareLink(), false);
}

void PXShareManager::tencentShareText_webImageUrl_webUrlStr(const std::string& text, const std::string& picture,
                                                            const std::string& link) {
  // The link is passed on as it is: unlike in the methods that take an optional link, an empty one
  // is not replaced by the default.
  sendTencentShare(kDefaultTitle, text, picture, link, false);
}

void PXShareManager::tencentShareText_ForTitle_webImageUrl_ForLinkUrl(const std::string& text, const std::string& title,
                                                                      const std::string& picture,
                                                                      const std::string& link) {
  // Without a valid QQ session nothing is sent and the caller is not told. The share goes to a
  // chat whatever isQQZone says.
  if (!isTencentLogin()) return;
  sendTencentShare(title, text, picture, link, true);
}

void PXShareManager::onReq(const QQBaseReq&) { os::log("onReq"); }

void PXShareManager::isOnlineResponse(const os::Dictionary&) { os::log("isOnlineResponse"); }

void PXShareManager::onResp(const QQBaseResp& resp) {
  if (resp.result == "0" && resp.type == 2) {
    // Logged and cleared before the delegate is told, so a delegate that starts another share
    // right away does not have its content wiped.
    logAndClearCurrentShare();
    send([this](ShareManagerDelegate& d) { d.ShareSingleHandleTencentShowTextSucceed(*this); });
  } else {
    // Errors arrive here as well as cancellations, and the delegate gets the same call for both.
    // The content of the share is not logged.
    send([this](ShareManagerDelegate& d) { d.didCancelShareToQQ(*this); });
  }
}

// ---------------------------------------------------------------------------
// Weibo shares

void PXShareManager::sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(
    const std::string& text, const std::optional<std::string>& imageName, const std::string& link,
    const std::optional<std::string>& linkTitle, const std::string& linkDescription) {
  WBWebpageObject page;
  page.objectID = "pexora";
  page.title = linkTitle && !linkTitle->empty() ? *linkTitle : "Kelva直播，国内首款私密直播App";
  page.description = linkDescription;
  std::string picture = imageName && !imageName->empty() ? *imageName : "shareLogo";
  // When no picture of that name is found, the page goes out without a thumbnail.
  if (auto image = os::gfx::Image::named(picture)) page.thumbnailData = image->pngData();
  page.webpageUrl = link;

  // Sent along with the message and without a "type", so an authorization answered for this share
  // does not reach the delegate as a sign-in.
  auto auth = std::make_shared<WBAuthorizeRequest>();
  auth->redirectURI = "http://" + PXAPIHost();
  auth->scope = "all";

  auto req = std::make_shared<WBSendMessageToWeiboRequest>();
  req->message.text = text;
  req->message.mediaObject = page;
  req->authRequest = auth;
  req->access_token = sinaResp ? sinaResp->accessToken : std::string();
  WeiboSDK::sendRequest(req);
}

// ---------------------------------------------------------------------------
// Live rooms

namespace {

// Chooses the text for a live room: type 2 takes the private wording, any other type the public
// one. Without a room or a text manager the result is null, and the callers go on with empty
// texts. A room without an anchor still gets a text, with city and name empty.
ShareContentRef liveShareText(const std::shared_ptr<PXLiveRoomModel>& room) {
  auto texts = PXTextManager::instance();
  if (!texts || !room) return nullptr;
  auto anchor = room->anchor;
  return texts->shareTextType_city_name_lid_inviteCode(
      room->type == 2 ? PXTextManager::kLivePrivate : PXTextManager::kLivePublic,
      anchor ? valueText(anchor->city) : std::string(), anchor ? valueText(anchor->name) : std::string(),
      room->liveId, 0);
}

}  // namespace

// True means that the target is one handled here and its share method was called, not that the
// share succeeded. Weibo is not among the cases, as it goes through
// shareSinaWeiboOnly_liveRoomModel.
bool PXShareManager::shareLinkTo(std::int32_t target, const std::string& title, const std::string& text,
                                 const std::string& picture, const std::string& link) {
  switch (target) {
    case kWeiXinSession:
      weiXinShareToPeopleWithTitle_text_WebImgUrl_ForLinkStr(title, text, picture, link);
      return true;
    case kWeiXinTimeline:
      // The title is not used for the timeline, where the text takes its place.
      weiXinShareToGroupText_WebImgUrl_ForLinkStr(text, picture, link);
      return true;
    case kQQ:
    case kQZone:
      // The choice stays with the manager: set it every time, or a QQ share after a
      // QZone one would go to QZone.
      setIsQQZone(target == kQZone);
      // An empty link turns into defaultShareLink here, while the WeChat cases above pass it on
      // empty.
      tencentShareTitle_shareText_webImageUrl_linkUrl(title, text, picture, link);
      return true;
    default:
      return false;
  }
}

// Shares a live room to WeChat or QQ. The texts come from liveShareText and the picture is the
// anchor's avatar. The content is then kept, so that a later successful answer from QQ can be
// reported with the channel used.
void PXShareManager::shareOther_type(const std::shared_ptr<PXLiveRoomModel>& room, std::int32_t target) {
  ShareContentRef content = liveShareText(room);
  std::string title = content ? content->titleText() : std::string();
  std::string text = content ? content->contentText() : std::string();
  std::string url = content ? content->urlText() : std::string();
  std::string head = room && room->anchor ? valueText(room->anchor->head) : std::string();
  // QZone gets the room's own share page.
  if (target == kQZone)
    url = "http://" + PXAPIHost() + "/liveShare/liveBroadcast.html?lid=" + std::to_string(room ? room->liveId : 0) +
          "&_wv=3";
  bool sent = shareLinkTo(target, title, text, head, url);
  // The channel is noted only when shareLinkTo knew the target, since the share report turns it
  // into the name of the service.
  if (sent && content) content->shareTo = target;
  // Set even when it is null, so a later answer cannot report the content of an earlier share as
  // this one.
  setCurrentShareContent(content);
}

// Has two ways to Weibo. With only set, the Weibo client opens with a web page card and the report
// waits for its answer. Otherwise the status is posted directly with the stored token, and the
// user sees no client.
void PXShareManager::shareSinaWeiboOnly_liveRoomModel(bool only, const std::shared_ptr<PXLiveRoomModel>& room) {
  ShareContentRef content = liveShareText(room);
  std::string title = content ? content->titleText() : std::string();
  std::string text = content ? content->contentText() : std::string();
  std::string url = content ? content->urlText() : std::string();
  if (only) {
    // The room's title becomes the post's text and its content text the card's description. The
    // two missing values select the standard picture and card title.
    sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(title, std::nullopt, url, std::nullopt, text);
    if (content) content->shareTo = kSina;
    setCurrentShareContent(content);
    return;
  }
  WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      PXShareKeys::sinaOpenAPIURL() + "/2/statuses/update.json", "POST",
      os::Dictionary{{"access_token", sinaResp ? sinaResp->accessToken : std::string()},
                     {"status", title + "\n" + text + url}},
      std::static_pointer_cast<PXShareManager>(shared_from_this()), "ShareText");
  // This content does not become currentShareContent, so the answer to "ShareText" tells the
  // delegate but does not report the share a second time.
  if (content) content->shareTo = kSina;
  // The silent status update is logged at once, without waiting for its answer.
  PXAppUtils::shareLogWithShareContent(content);
}

// ---------------------------------------------------------------------------
// Following

void PXShareManager::tencentAddCareAbout(const std::string& name) {
  if (!tencentHandle) return;
  // The answer comes back through tencentOAuth_didResponse, as this object is passed as the
  // delegate.
  tencentHandle->sendAPIRequest(PXShareKeys::tencentOpenAPIURL() + "/relation/add_idol", os::Dictionary{{"name", name}},
                                "POST", std::static_pointer_cast<PXShareManager>(shared_from_this()));
}

void PXShareManager::xinLanAddCareAbout(const std::string& uid) {
  // isSinaLogin is set by an authorization in this run, not by a token restored from the keychain.
  // Without it a sign-in is started instead, and the follow is not remembered, so the caller has
  // to ask again afterwards.
  if (!isSinaLogin) {
    xinLanLogin();
    return;
  }
  WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      PXShareKeys::sinaOpenAPIURL() + "/2/friendships/create.json", "POST",
      os::Dictionary{{"access_token", sinaResp ? sinaResp->accessToken : std::string()}, {"uid", uid}},
      std::static_pointer_cast<PXShareManager>(shared_from_this()), "TakeCare");
}

// ---------------------------------------------------------------------------

void PXShareManager::logAndClearCurrentShare() {
  // Needs no check for null, because the report does nothing without a content. Clearing it
  // afterwards keeps a second answer from reporting the same share twice.
  PXAppUtils::shareLogWithShareContent(currentShareContent);
  currentShareContent.reset();
}
