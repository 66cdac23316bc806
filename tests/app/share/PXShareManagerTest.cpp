/*
 * Exercises PXShareManager from request to answer: a test starts a share or sign-in, reads the
 * request the vendor SDK recorded, hands an answer URL to VendorURLHandlers and then checks the
 * delegate calls, the manager's state and the share log. The pending share sits in
 * currentShareContent between the two steps, and Weibo answers must carry the id of the request
 * they belong to, so the request always has to be read first. The manager, test server, run loop
 * and log helpers come from ShareFixture.
 */
#include <gtest/gtest.h>

#include "app/net/APIServer.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Image.h"
#include "os/runloop/Clock.h"
#include "os/system/Keychain.h"
#include "os/system/UserDefaults.h"
#include "models/PXLiveRoomModel.h"
#include "tests/app/share/ShareFixture.h"

using namespace os::services;

namespace {

// Each callback appends a short word to one shared list, so comparing the whole list checks order
// and count and also shows that no other callback ran.
struct RecordingDelegate : ShareManagerDelegate {
  std::vector<std::string> calls;
  void ShareSingleHandleTencentLoginSucceed(PXShareManager&) override { calls.push_back("tencentLogin"); }
  void ShareSingleHandleTencentShowTextSucceed(PXShareManager&) override { calls.push_back("tencentShared"); }
  void didCancelShareToQQ(PXShareManager&) override { calls.push_back("qqCancel"); }
  void FailToAuthorToQQ(PXShareManager&) override { calls.push_back("qqFail"); }
  void ShareSingleHandleXinLanLoginSuccedd(PXShareManager&) override { calls.push_back("weiboLogin"); }
  void ShareSingleHandleXinLanShowTextSuccedd(PXShareManager&) override { calls.push_back("weiboShown"); }
  void didCancelShareToSina(PXShareManager&) override { calls.push_back("weiboCancel"); }
};

class PXShareManagerTest : public share_test::ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    // The fixture keeps its own reference so that tests can read the recorded calls.
    delegate_ = std::make_shared<RecordingDelegate>();
    manager_->setDelegate(delegate_);
  }
  // The tests use type 1 for a room logged as live_public and type 2 for live_private; lid
  // reappears as the lid parameter of the shared link. The empty head means that a WeChat share of
  // this room has no thumbnail.
  std::shared_ptr<PXLiveRoomModel> room(std::int32_t type, std::int64_t lid) {
    auto r = std::make_shared<PXLiveRoomModel>();
    r->type = type;
    r->liveId = lid;
    r->anchor = std::make_shared<PXAnchor>();
    r->anchor->city = "成都";
    r->anchor->name = "阿花";
    r->anchor->head = "";
    return r;
  }
  // Content for tests that set it on the manager directly instead of starting a share; shareTo
  // keeps its default unless the test sets it.
  ShareContentRef content(const char* code) {
    auto c = std::make_shared<ShareContent>();
    c->code = code;
    c->url = "http://x/";
    return c;
  }
  // Weibo answers through the application's return URL.
  bool weiboOpens(const std::string& url) {
    return VendorURLHandlers::handle(VendorURLHandlers::Slot::Weibo, url, manager_);
  }
  // Share answers come through this slot with the manager as receiver. QQ sign-in answers use the
  // QQSignIn slot instead.
  bool qqOpens(const std::string& url) {
    return VendorURLHandlers::handle(VendorURLHandlers::Slot::QQShare, url, manager_);
  }
  std::string weiboKey() { return PXShareKeys::sinaAppKey(); }
  std::string qqId() { return PXShareKeys::tencentAppId(); }
  // Signs in with Weibo for `seconds` of token life.
  void weiboAuthorized(double seconds) {
    // A successful run also records "weiboLogin" in the delegate, so tests that compare the whole
    // call list have to count it.
    manager_->xinLanLogin();
    auto req = WeiboSDK::lastSent<WBAuthorizeRequest>();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(req);
    ASSERT_TRUE(weiboOpens(WeiboSDK::authorizeAnswerURL(weiboKey(), req->requestId, 0, "wb-user", "wb-token", seconds)));
  }

  std::shared_ptr<RecordingDelegate> delegate_;
};

}  // namespace

TEST_F(PXShareManagerTest, ConfirmedWeiboShareIsLoggedWithItsTarget) {
  signIn(10001);
  weiboAuthorized(7200);
  auto r = room(1, 42);
  // The flag picks the route: true sends a message request that waits for Weibo's answer, while
  // false, used in the next test, posts a status directly.
  manager_->shareSinaWeiboOnly_liveRoomModel(true, r);
  auto sent = WeiboSDK::lastSent<WBSendMessageToWeiboRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->access_token, "wb-token");
  ASSERT_TRUE(sent->message.mediaObject);
  EXPECT_EQ(sent->message.mediaObject->objectID, "pexora");
  EXPECT_EQ(sent->message.mediaObject->title, "Kelva直播，国内首款私密直播App");
  EXPECT_EQ(sent->message.mediaObject->webpageUrl, "http://" + PXAPIHost() + "/liveShare/liveBroadcast.html?lid=42&_wv=3");
  EXPECT_EQ(sent->message.text, "【Kelva直播】国内首款私密播神器^@^");
  // Without a picture name the share carries the application's "shareLogo", within
  // the 32 KB a Weibo thumbnail may have.
  const auto& thumbnail = sent->message.mediaObject->thumbnailData;
  ASSERT_FALSE(thumbnail.empty()) << "the picture \"shareLogo\" is drawn";
  EXPECT_LE(thumbnail.size(), 32u * 1024);
  // Decoding the bytes again shows that they are a real picture and not merely non-empty data.
  auto logo = os::gfx::Image::fromData(thumbnail);
  ASSERT_TRUE(logo);
  EXPECT_GT(logo->size().width, 0);
  ASSERT_TRUE(manager_->currentShareContent);
  EXPECT_EQ(manager_->currentShareContent->shareTo, 4);

  // A failed answer changes nothing; the confirmed one logs and clears.
  ASSERT_TRUE(weiboOpens(WeiboSDK::messageAnswerURL(weiboKey(), sent->requestId, -1)));
  // The content has to survive the -1 answer, because the 0 answer to the same request still needs
  // it for the log.
  EXPECT_TRUE(manager_->currentShareContent);
  ASSERT_TRUE(weiboOpens(WeiboSDK::messageAnswerURL(weiboKey(), sent->requestId, 0)));
  EXPECT_FALSE(manager_->currentShareContent);
  // currentShareContent is already empty at this point, yet the log must still carry the target,
  // code and link of the cleared share.
  ASSERT_TRUE(waitForCalls("logs.shareInfo", 1));
  auto log = shareLogs().at(0);
  EXPECT_EQ(log.get("shareTo").str(), "weibo");
  EXPECT_EQ(log.get("shareCode").str(), "live_public");
  EXPECT_EQ(log.get("shareUrl").str(), "http://" + PXAPIHost() + "/liveShare/liveBroadcast.html?lid=42&_wv=3");
  EXPECT_EQ(log.get("uid").str(), "10001");
}

TEST_F(PXShareManagerTest, SilentWeiboStatusIsPostedAndLoggedAtOnce) {
  weiboAuthorized(7200);
  manager_->shareSinaWeiboOnly_liveRoomModel(false, room(2, 5));
  auto reqs = WBHttpRequest::sentRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]->url, PXShareKeys::sinaOpenAPIURL() + "/2/statuses/update.json");
  EXPECT_EQ(reqs[0]->httpMethod, "POST");
  EXPECT_EQ(reqs[0]->tag, "ShareText");
  EXPECT_EQ(reqs[0]->params.get("access_token").str(), "wb-token");
  // The status is one string: the fixed title, a line break, the text with the anchor's name from
  // room(), then the link with lid=5.
  EXPECT_EQ(reqs[0]->params.get("status").str(),
            "【Kelva直播】国内首款私密播神器^@^\n最私密的视频，给最亲密的你！阿花想你了，来看看吧ta吧？http://" +
                PXAPIHost() + "/liveShare/liveBroadcast.html?lid=5&_wv=3");
  // The log is awaited before the HTTP request is finished below, so it cannot depend on Weibo's
  // answer.
  ASSERT_TRUE(waitForCalls("logs.shareInfo", 1));
  EXPECT_EQ(shareLogs().at(0).get("shareTo").str(), "weibo");
  EXPECT_EQ(shareLogs().at(0).get("shareCode").str(), "live_private");
  // Its answer (whatever it says) tells the delegate.
  ASSERT_TRUE(WBHttpRequest::finishOldest("{\"error\":1}"));
  // "weiboLogin" stems from weiboAuthorized; "weiboShown" is the reaction to the answer, although
  // its body reports an error.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"weiboLogin", "weiboShown"}));
}

TEST_F(PXShareManagerTest, QQAnswerIsConfirmedOnlyByResultZeroOfTheSendMessageKind) {
  manager_->setCurrentShareContent(content("a"));
  // Arguments two and three are the result and the answer kind. "0" with kind 1 and "-4" with kind
  // 2 each meet just one of the two conditions, so both count as a cancellation and the content
  // stays.
  ASSERT_TRUE(qqOpens(QQApiInterface::shareAnswerURL(qqId(), "0", 1)));  // another answer kind
  ASSERT_TRUE(qqOpens(QQApiInterface::shareAnswerURL(qqId(), "-4", 2)));
  EXPECT_TRUE(manager_->currentShareContent);
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"qqCancel", "qqCancel"}));

  // Two shares before any answer: only the second is logged.
  auto second = content("b");
  second->shareTo = 16;
  // Replaces content "a", which was never confirmed and therefore must not show up in the log.
  manager_->setCurrentShareContent(second);
  ASSERT_TRUE(qqOpens(QQApiInterface::shareAnswerURL(qqId(), "0", 2)));
  EXPECT_FALSE(manager_->currentShareContent);
  EXPECT_EQ(delegate_->calls.back(), "tencentShared");
  ASSERT_TRUE(waitForCalls("logs.shareInfo", 1));
  // Waiting for one call would not notice a second one. Draining the queues first gives a stray
  // log for "a" the chance to arrive before the count is checked.
  loop_.drainQueues();
  auto logs = shareLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].get("shareCode").str(), "b");
  EXPECT_EQ(logs[0].get("shareTo").str(), "qqzone-QQ");
}

TEST_F(PXShareManagerTest, LiveRoomSharesGoToTheirTargets) {
  signIn(10001);
  auto r = room(1, 42);
  const std::string link = "http://" + PXAPIHost() + "/liveShare/liveBroadcast.html?lid=42&_wv=3";

  // The type chooses the target: 1 is a WeChat chat, 2 the WeChat timeline, 8 a QQ chat and 16
  // QZone.
  manager_->shareOther_type(r, 1);
  auto wx = WeChatClient::lastSent<WXSendMessageToWXReq>();
  ASSERT_TRUE(wx);
  EXPECT_EQ(wx->scene, WXSceneSession);
  EXPECT_FALSE(wx->bText);
  EXPECT_EQ(wx->message.title, "【Kelva直播】国内首款私密播神器^@^");
  EXPECT_EQ(wx->message.description, "Kelva熟了，主播红了。阿花正在直播，一起围观吧！");
  EXPECT_EQ(wx->message.webpageUrl, link);
  EXPECT_FALSE(wx->message.thumbData);  // no head picture: no thumbnail
  EXPECT_EQ(manager_->currentShareContent->shareTo, 1);

  manager_->shareOther_type(r, 2);
  wx = WeChatClient::lastSent<WXSendMessageToWXReq>();
  EXPECT_EQ(wx->scene, WXSceneTimeline);
  // The chat share above has different texts in these two fields; the timeline share carries the
  // same text in both.
  EXPECT_EQ(wx->message.title, wx->message.description);

  // QZone: its own link; the choice stays for later QQ shares.
  manager_->shareOther_type(r, 16);
  auto qq = QQApiInterface::sentRequests();
  ASSERT_EQ(qq.size(), 1u);
  EXPECT_EQ(qq[0].destination, QQApiInterface::Destination::QZone);
  EXPECT_EQ(qq[0].request.message.url, link);
  EXPECT_TRUE(manager_->isQQZone);
  // This call names no target. It goes to QZone only because the type 16 share left isQQZone set.
  manager_->tencentShareText_webImageUrl("文字", "");
  qq = QQApiInterface::sentRequests();
  ASSERT_EQ(qq.size(), 2u);
  EXPECT_EQ(qq[1].destination, QQApiInterface::Destination::QZone);
  EXPECT_EQ(qq[1].request.message.title, "Kelva直播");
  // There is no room in a plain text share, so the link points to the signed-in user: uid=10001
  // comes from signIn above.
  EXPECT_EQ(qq[1].request.message.url,
            "http://" + PXShareKeys::shareUserInfoHost() + "/call.do?cmd=share.getUserInfo&type=2&uid=10001");

  manager_->shareOther_type(r, 8);
  qq = QQApiInterface::sentRequests();
  EXPECT_EQ(qq.back().destination, QQApiInterface::Destination::QQ);
  // Type 8 clears the flag that type 16 had set.
  EXPECT_FALSE(manager_->isQQZone);

  // Weibo and copy link send nothing but still record the content, untouched.
  const std::size_t wxCount = WeChatClient::sentRequests().size(), qqCount = qq.size();
  for (std::int32_t target : {4, 32}) {
    manager_->shareOther_type(r, target);
    ASSERT_TRUE(manager_->currentShareContent);
    EXPECT_EQ(manager_->currentShareContent->shareTo, 0);
  }
  // The WeChat and QQ lists already hold this test's earlier shares, so they are compared with the
  // counts taken before the loop. Nothing here ever went to Weibo, so that list must be empty.
  EXPECT_EQ(WeChatClient::sentRequests().size(), wxCount);
  EXPECT_EQ(QQApiInterface::sentRequests().size(), qqCount);
  EXPECT_TRUE(WeiboSDK::sentRequests().empty());
}

TEST_F(PXShareManagerTest, QQChatShareThroughTheSignInNeedsAValidSignIn) {
  // No QQ sign-in has been answered yet, so this call must send nothing. The identical call
  // further down does send, which leaves the sign-in as the deciding difference.
  manager_->tencentShareText_ForTitle_webImageUrl_ForLinkUrl("t", "title", "", "http://l");
  EXPECT_TRUE(QQApiInterface::sentRequests().empty());
  ASSERT_TRUE(VendorURLHandlers::handle(VendorURLHandlers::Slot::QQSignIn,
                                        TencentOAuth::signInAnswerURL(qqId(), "open-1", "qq-token", 7776000), nullptr));
  // Set on purpose: the same flag steers tencentShareText_webImageUrl to QZone, and this method
  // has to ignore it.
  manager_->setIsQQZone(true);
  manager_->tencentShareText_ForTitle_webImageUrl_ForLinkUrl("t", "title", "", "http://l");
  auto qq = QQApiInterface::sentRequests();
  ASSERT_EQ(qq.size(), 1u);
  EXPECT_EQ(qq[0].destination, QQApiInterface::Destination::QQ);  // always a chat
}

TEST_F(PXShareManagerTest, QQSignInFillsTheHandleAndTellsTheDelegate) {
  manager_->tencentLogin();
  auto auths = TencentOAuth::authorizations();
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_FALSE(auths[0].inSafari);
  // The count together with the first and last entries pins the list without repeating all of it.
  ASSERT_EQ(auths[0].permissions.size(), 13u);
  EXPECT_EQ(auths[0].permissions.front(), "get_user_info");
  EXPECT_EQ(auths[0].permissions.back(), "get_vip_rich_info");

  ASSERT_TRUE(VendorURLHandlers::handle(VendorURLHandlers::Slot::QQSignIn,
                                        TencentOAuth::signInFailureURL(qqId(), "cancel"), nullptr));
  ASSERT_TRUE(VendorURLHandlers::handle(VendorURLHandlers::Slot::QQSignIn,
                                        TencentOAuth::signInFailureURL(qqId(), "nonetwork"), nullptr));
  // Two failure answers, "cancel" and "nonetwork", have been handed over, but only one "qqFail"
  // may be recorded.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"qqFail"}));

  ASSERT_TRUE(VendorURLHandlers::handle(VendorURLHandlers::Slot::QQSignIn,
                                        TencentOAuth::signInAnswerURL(qqId(), "open-1", "qq-token", 7776000), nullptr));
  EXPECT_EQ(delegate_->calls.back(), "tencentLogin");
  // The sign-in answer was given with a null receiver, and its values still have to arrive in the
  // manager's own handle.
  EXPECT_EQ(manager_->tencentHandle->openId, "open-1");
  EXPECT_EQ(manager_->tencentHandle->accessToken, "qq-token");
  EXPECT_TRUE(manager_->isTencentLogin());
}

// The margins of the two Weibo checks: 1000 s for signed in, 3600 s for sharing.
TEST_F(PXShareManagerTest, WeiboTokenLifetimesDecideWhetherSharingAsksAgain) {
  // 2000 s lies between the two margins: more than 1000, so the user counts as signed in, but less
  // than 3600, so the token is too short-lived for sharing.
  weiboAuthorized(2000);
  EXPECT_TRUE(manager_->isSinaLogin);
  EXPECT_TRUE(manager_->isXinLanLogin());
  EXPECT_FALSE(manager_->isAuthorizeValid());
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"weiboLogin"}));

  std::optional<bool> granted;
  manager_->requestShareAuthorize([&](bool ok) { granted = ok; });
  // On an optional this tests whether a value is present, so it checks that the callback has not
  // run yet, not that it answered false.
  EXPECT_FALSE(granted);
  auto req = WeiboSDK::lastSent<WBAuthorizeRequest>();
  ASSERT_TRUE(req);
  // The type marks the request as made for sharing; its answer runs the waiting callback and adds
  // no "weiboLogin".
  EXPECT_EQ(req->userInfo.get("type").str(), "share");
  EXPECT_EQ(req->redirectURI, "http://" + PXAPIHost());
  EXPECT_EQ(req->scope, "all");
  // 86400 s is well above the 3600 s margin, so the second request further down can be granted
  // from the stored token.
  ASSERT_TRUE(weiboOpens(WeiboSDK::authorizeAnswerURL(weiboKey(), req->requestId, 0, "wb-user", "wb-token-2", 86400)));
  EXPECT_EQ(granted, std::optional<bool>(true));
  // A sharing authorization is not a sign-in.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"weiboLogin"}));

  // Now valid for sharing: answered at once, nothing sent.
  const std::size_t sent = WeiboSDK::sentRequests().size();
  // Without the reset, the true left by the first round would satisfy the next check even if the
  // callback never ran.
  granted.reset();
  manager_->requestShareAuthorize([&](bool ok) { granted = ok; });
  EXPECT_EQ(granted, std::optional<bool>(true));
  EXPECT_EQ(WeiboSDK::sentRequests().size(), sent);
}

TEST_F(PXShareManagerTest, WeiboRefusalsAndCancellationsAnswerTheWaitingCallback) {
  // A list rather than a flag, so that a callback run twice or not at all would change the result.
  std::vector<bool> answers;
  manager_->requestShareAuthorize([&](bool ok) { answers.push_back(ok); });
  auto req = WeiboSDK::lastSent<WBAuthorizeRequest>();
  ASSERT_TRUE(weiboOpens(WeiboSDK::authorizeRefusedURL(weiboKey(), req->requestId, -1)));
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"weiboCancel"}));
  manager_->requestShareAuthorize([&](bool ok) { answers.push_back(ok); });
  req = WeiboSDK::lastSent<WBAuthorizeRequest>();
  ASSERT_TRUE(weiboOpens(WeiboSDK::authorizeRefusedURL(weiboKey(), req->requestId, -3)));
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  // Both refusals answered their callback with false, but together they may raise only a single
  // alert.
  ASSERT_EQ(share_ui::shownAlerts().size(), 1u);
  EXPECT_EQ(share_ui::shownAlerts()[0].title, "认证结果");
  EXPECT_EQ(share_ui::shownAlerts()[0].message, "认证失败");
  EXPECT_FALSE(manager_->isSinaLogin);
}

// A Weibo sign-in comes before there is a user of the app. Its token lives in the
// keychain, never in user defaults, and the next start restores it, whoever signs
// in with it then.
TEST_F(PXShareManagerTest, WeiboAuthorizationMadeSignedOutIsRestoredAtTheNextStart) {
  ASSERT_TRUE(PXUserInfoManager::currentUid().empty());
  weiboAuthorized(86400);
  // Every value is searched through its description, so the token would be noticed under whatever
  // key it was written.
  for (const auto& [key, value] : os::UserDefaults::standard().dictionaryRepresentation())
    EXPECT_EQ(value.description().find("wb-token"), std::string::npos) << key.str();
  auto stored = os::Keychain::shared().passwordData("PXShareManager.Weibo", "123");
  ASSERT_TRUE(stored);
  // The stored bytes are searched as text, so the check does not depend on how the record around
  // the token is laid out.
  EXPECT_NE(std::string(stored->begin(), stored->end()).find("wb-token"), std::string::npos);

  // The next start: nothing in memory, the files as they were.
  box_.relaunch();
  // The manager object outlives the relaunch, so its copy is dropped by hand. Otherwise the checks
  // below could pass on the old value instead of the one initShareHandle loads.
  manager_->sinaResp.reset();
  manager_->initShareHandle();
  EXPECT_EQ(manager_->sinaResp->accessToken, "wb-token");
  EXPECT_EQ(manager_->sinaResp->userID, "wb-user");
  EXPECT_TRUE(manager_->isAuthorizeValid());
  // A restored token is good enough for sharing but does not count as a Weibo sign-in.
  EXPECT_FALSE(manager_->isSinaLogin);

  // The user who then signs in shares with it without being asked again.
  signIn(10001);
  // Loading again with a user present shows that a token saved while nobody was signed in is still
  // found for user 10001.
  manager_->initShareHandle();
  const std::size_t sent = WeiboSDK::sentRequests().size();
  std::optional<bool> granted;
  manager_->requestShareAuthorize([&](bool ok) { granted = ok; });
  EXPECT_EQ(granted, std::optional<bool>(true));
  EXPECT_EQ(WeiboSDK::sentRequests().size(), sent);
}

TEST_F(PXShareManagerTest, WeiboLogoutAndOtherRequestAnswers) {
  weiboAuthorized(86400);
  manager_->xinLanLogOut();
  // Logging out is an HTTP request, so the cleared state is checked after that request has been
  // answered.
  ASSERT_TRUE(WBHttpRequest::finishOldest("{}"));
  EXPECT_FALSE(manager_->isSinaLogin);
  EXPECT_FALSE(manager_->sinaResp);

  // Following without a sign-in starts one instead.
  const std::size_t sent = WeiboSDK::sentRequests().size();
  manager_->xinLanAddCareAbout("123");
  EXPECT_EQ(WeiboSDK::sentRequests().size(), sent + 1);
  // The one HTTP request counted is the logout, so following posted nothing of its own.
  EXPECT_TRUE(WBHttpRequest::sentRequests().size() == 1u);

  // With a tag such as "other" the answer is shown in an alert, unlike "ShareText", whose answer
  // goes to the delegate. Each request is finished before the next is made, because finishOldest
  // and failOldest act on the oldest one.
  WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag("https://x/y", "GET", {}, manager_, "other");
  ASSERT_TRUE(WBHttpRequest::finishOldest("结果"));
  WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag("https://x/y", "GET", {}, manager_, "other");
  ASSERT_TRUE(WBHttpRequest::failOldest(os::Error("超时")));
  auto alerts = share_ui::shownAlerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].title, "收到网络回调");
  EXPECT_EQ(alerts[0].message, "结果");
  EXPECT_EQ(alerts[1].title, "请求异常");
  EXPECT_EQ(alerts[1].message, "超时");
}

TEST_F(PXShareManagerTest, WeChatThumbnailIsAHundredSquareJpegWithinSize) {
  // An empty address gives no thumbnail at all, unlike an address that fails to load, which is the
  // next case.
  EXPECT_FALSE(PXShareManager::weiXinThumbnail(""));

  // A picture that cannot be fetched still gives a blank 100 x 100 picture.
  auto blank = PXShareManager::weiXinThumbnail(server_->baseURL() + "/missing.png");
  ASSERT_TRUE(blank);
  auto img = os::gfx::Image::fromData(*blank);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 100);
  EXPECT_EQ(img->pixelHeight(), 100);

  // A noisy picture is over 16384 bytes at quality 1.0 and is re-encoded at 0.1.
  std::string noise;
  {
    os::gfx::ImageContext ctx({200, 200}, true, 1);
    // A fixed seed makes the same picture, and so the same file sizes, on every run.
    std::uint32_t seed = 12345;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The top three
        // bytes become the colour: the first step gives 3554416254, so the first pixel is (211,
        // 220, 22).
        seed = seed * 1103515245u + 12345u;
        ctx.context().setFillColor(os::gfx::Color::rgb255(seed >> 24, (seed >> 16) & 255, (seed >> 8) & 255));
        ctx.context().fillRect(os::gfx::makeRect(x, y, 1, 1));
      }
    // PNG is lossless, so the noise that makes the picture hard to compress reaches the server
    // intact.
    os::Bytes png = ctx.image()->pngData();
    noise.assign(png.begin(), png.end());
  }
  server_->addStaticFile("/head.png", noise, "image/png");
  // Guards the premise of the test: if the scaled picture already fitted into 16384 bytes at
  // quality 1.0, the size check at the end would pass without any re-encoding.
  ASSERT_GT(os::gfx::Image::fromData(os::Bytes(noise.begin(), noise.end()), 0.5)
                ->scaledToSize({100, 100}, 1)
                ->jpegData(1.0)
                .size(),
            16384u);
  auto thumb = PXShareManager::weiXinThumbnail(server_->baseURL() + "/head.png");
  ASSERT_TRUE(thumb);
  auto t = os::gfx::Image::fromData(*thumb);
  ASSERT_TRUE(t);
  // The width is still 100, so the limit is met by lower quality and not by a smaller picture.
  EXPECT_EQ(t->pixelWidth(), 100);
  EXPECT_LE(thumb->size(), 16384u);
}
