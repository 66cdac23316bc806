// The world's server attacked by an outsider who speaks its API: vendor sign-ins and
// WeChat bindings without the vendor's word, bindings and sessions that outlive a
// password reset, sessions that share one key, accounts made without end to fill the
// storage, and receipts made without the store. Real peers: the devserver on
// loopback, reached from more than one loopback address.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/RequestCipher.h"
#include "devserver/world/Store.h"
#include "devserver/world/Vendor.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"

namespace world_proofs_test {

namespace world = devserver::world;
using px::test::HttpGot;
using px::test::httpRequest;
using px::test::qqToken;
using px::test::weChatConsent;
using px::test::weiboToken;

std::string json(const os::Dictionary& d) { return os::json::write(os::Value(d)).text; }

std::size_t appendTo(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A POST from the loopback address `from`; the reply's body.
std::string post(const std::string& url, const std::vector<std::string>& headerLines, const std::string& body,
                 const std::string& from = "127.0.0.1") {
  std::string reply, local = "host!" + from;
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : headerLines) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_INTERFACE, local.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return reply;
}

// A command as the app sends it, from `from`, with the common fields of `uid`/`key`.
os::Dictionary call(devserver::DevServer& s, const std::string& command, const os::Dictionary& params,
                    const std::string& uid = "", const std::string& key = "", const std::string& from = "127.0.0.1") {
  os::Dictionary common;
  if (!uid.empty()) common = os::Dictionary{{"uid", uid}, {"loginKey", key}};
  std::string reply = post(s.baseURL() + "/call.do?cmd=" + command, {"headKey: " + s.cipher().encrypt(json(common))},
                           s.cipher().encrypt(json(params)), from);
  auto parsed = os::json::parse(reply);
  return parsed.ok() && parsed.value.isDictionary() ? parsed.value.dict() : os::Dictionary{};
}

std::string keyOf(const os::Dictionary& reply) {
  return reply.get("state").toBool() ? reply.get("loginKey").plainText() : std::string();
}

std::string phoneSignIn(devserver::DevServer& s, const std::string& phone, const std::string& pwd = "123456") {
  return keyOf(call(s, "user.login", {{"number", phone}, {"pwd", pwd}}));
}

bool sessionHolds(devserver::DevServer& s, const std::string& uid, const std::string& key) {
  return call(s, "user.info", {{"tid", uid}, {"uid", uid}}, uid, key).get("state").toBool();
}

os::Dictionary vendorSignIn(devserver::DevServer& s, int srcType, const std::string& number, const std::string& token,
                            const std::string& name = "") {
  os::Dictionary p{{"number", number}, {"numberToken", token}, {"srcType", srcType}};
  if (!name.empty()) p.set("name", name);
  return call(s, "user.login", p);
}

// ---------------------------------------------------------------- vendor sign-in

TEST(WorldVendorSignIn, OnlyATokenTheVendorGaveForThatAccountSignsInAndOnlyOnce) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  auto accounts = world::accountsOf(*s);
  const std::size_t usersBefore = accounts->uids().size();
  const std::string wxToken = weChatConsent(*s, world::kOtherWeChatOpenId).get("access_token").plainText();
  const std::string qq = qqToken(*s), weibo = weiboToken(*s);
  ASSERT_FALSE(wxToken.empty());
  ASSERT_FALSE(qq.empty());
  ASSERT_FALSE(weibo.empty());

  // Attack: every sample vendor account with a made-up token, a made-up account (with
  // a name: it would be made), and tokens the vendors gave for other accounts.
  struct Attack {
    int srcType;
    std::string number, token, name;
  } attacks[] = {
      {1, world::kSampleWeChatOpenId, "made-up-token", ""},   {1, world::kOtherWeChatOpenId, "made-up-token", ""},
      {2, world::kSampleQQOpenId, "made-up-token", ""},       {3, world::kSampleWeiboUid, "made-up-token", ""},
      {1, "made-up-openid", "made-up-token", "新来的"},       {2, "made-up-openid", "made-up-token", "新来的"},
      {1, world::kSampleWeChatOpenId, wxToken, ""},           {1, world::kSampleWeChatOpenId, qq, ""},
      {2, world::kSampleQQOpenId, weibo, ""},                 {3, world::kSampleWeiboUid, qq, ""},
      {3, "made-up-uid", weibo, "新来的"},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(std::to_string(a.srcType) + " " + a.number + " " + a.token);
    auto reply = vendorSignIn(*s, a.srcType, a.number, a.token, a.name);
    EXPECT_FALSE(reply.get("state").toBool());
    EXPECT_FALSE(reply.contains("loginKey"));
  }
  EXPECT_EQ(accounts->uids().size(), usersBefore);

  // The vendors' own tokens sign their accounts in, once each.
  struct Honest {
    int srcType;
    std::string number, token;
    const char* uid;
  } honest[] = {{1, world::kOtherWeChatOpenId, wxToken, "10002"},
                {2, world::kSampleQQOpenId, qq, "10003"},
                {3, world::kSampleWeiboUid, weibo, "10004"}};
  for (const Honest& h : honest) {
    SCOPED_TRACE(h.uid);
    auto reply = vendorSignIn(*s, h.srcType, h.number, h.token);
    EXPECT_EQ(reply.get("user").dict().get("uid").plainText(), h.uid);
    EXPECT_TRUE(sessionHolds(*s, h.uid, keyOf(reply)));
    EXPECT_FALSE(vendorSignIn(*s, h.srcType, h.number, h.token).get("state").toBool()) << "a token signs in once";
  }

  // A first sign-in asked for its name keeps its token for the second, which makes the
  // account and uses it up.
  auto fresh = weChatConsent(*s, world::kSampleFreeWeChatOpenId);
  const std::string freeToken = fresh.get("access_token").plainText();
  EXPECT_EQ(vendorSignIn(*s, 1, world::kSampleFreeWeChatOpenId, freeToken).get("result").toInt(), 727);
  auto made = vendorSignIn(*s, 1, world::kSampleFreeWeChatOpenId, freeToken, "新来的");
  ASSERT_TRUE(made.get("state").toBool()) << json(made);
  EXPECT_EQ(accounts->uids().size(), usersBefore + 1);
  EXPECT_FALSE(vendorSignIn(*s, 1, world::kSampleFreeWeChatOpenId, freeToken, "又一个").get("state").toBool());
}

TEST(WorldVendorSignIn, AnExpiredTokenSignsNoOneIn) {
  devserver::Options o;
  o.world.vendorTokenSeconds = 0;
  px::test::LiveDevServer s(o, /*knownSessionKeys=*/false);
  auto wx = weChatConsent(*s, world::kSampleWeChatOpenId);
  EXPECT_EQ(wx.get("expires_in").toInt(), 0);
  for (auto [srcType, number, token] : {std::tuple{1, std::string(world::kSampleWeChatOpenId), wx.get("access_token").plainText()},
                                        std::tuple{2, std::string(world::kSampleQQOpenId), qqToken(*s)},
                                        std::tuple{3, std::string(world::kSampleWeiboUid), weiboToken(*s)}}) {
    SCOPED_TRACE(number);
    ASSERT_FALSE(token.empty());
    EXPECT_FALSE(vendorSignIn(*s, srcType, number, token).get("state").toBool());
  }
}

TEST(WorldVendorConsent, OnlyTheHolderConsentsAndOnlyTheApplicationsSecretExchangesTheCode) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string base = s->baseURL();
  struct Consent {
    const char* account;
    std::string url, password;
    const char* refused;  // what the answer address says to a consent refused
  } consents[] = {
      {"WeChat 10001", base + "/connect/oauth2/authorize?appid=wxapp&state=s&openid=" + world::kSampleWeChatOpenId,
       world::kSampleWeChatPassword, "errCode=-4"},
      {"WeChat 10002", base + "/connect/oauth2/authorize?appid=wxapp&state=s&openid=" + world::kOtherWeChatOpenId,
       world::kOtherWeChatPassword, "errCode=-4"},
      {"QQ 10003", base + "/oauth2.0/authorize?client_id=1105&scope=all&openid=" + world::kSampleQQOpenId,
       world::kSampleQQPassword, "ret=fail"},
      {"Weibo 10004", base + "/oauth2/authorize?client_id=2045&request_id=1&uid=" + world::kSampleWeiboUid,
       world::kSampleWeiboPassword, "statusCode=-3"},
  };
  for (const Consent& c : consents) {
    SCOPED_TRACE(c.account);
    // Attack: the account's consent asked by someone who is not its holder: without a
    // password, with the phone accounts' password, another account's, a near miss.
    EXPECT_NE(httpRequest(c.url).body.find(c.refused), std::string::npos) << "asked without the page";
    // Without one nobody consented (the vendor's refusal); a wrong one is said on the
    // page, which stays.
    for (const std::string& password : {std::string(), std::string("123456"), std::string(world::kSampleQQPassword),
                                        std::string(world::kSampleWeChatPassword), c.password + "0"}) {
      if (password == c.password) continue;
      HttpGot got = px::test::consentRequest(c.url, password);
      if (password.empty()) {
        EXPECT_NE(got.body.find(c.refused), std::string::npos) << got.body;
      } else {
        EXPECT_EQ(got.status, 403) << password;
        EXPECT_EQ(got.body, "密码错误，请重新输入") << password;
      }
      auto fields = px::test::answerFields(got.body);
      EXPECT_TRUE(fields["code"].empty() && fields["access_token"].empty()) << got.body;
    }
    // The holder's password consents.
    std::string answer = px::test::consentRequest(c.url, c.password).body;
    EXPECT_EQ(answer.find(c.refused), std::string::npos) << answer;
    auto fields = px::test::answerFields(answer);
    EXPECT_FALSE(fields["code"].empty() && fields["access_token"].empty()) << answer;
  }

  // Attack: a code the holder gave, exchanged without the application's secret.
  auto code = [&] {
    return px::test::answerFields(px::test::consentRequest(consents[0].url, world::kSampleWeChatPassword).body)["code"];
  };
  auto exchange = [&](const std::string& withCode, const std::string& app, const std::string& secret) {
    return os::json::parse(httpRequest(base + "/sns/oauth2/access_token?appid=" + app + "&secret=" + secret +
                                       "&code=" + withCode + "&grant_type=authorization_code")
                               .body)
        .value.dict();
  };
  const std::string held = code();
  for (const std::string& secret : {std::string(), std::string("s"), std::string("made-up-secret"),
                                    std::string(px::test::kTestWeChatSecret) + "0"})
    EXPECT_EQ(exchange(held, "wxapp", secret).get("errcode").toInt(), 40029) << secret;
  // An application the world's WeChat does not know has no secret that works.
  devserver::Options unknownApps;
  unknownApps.world.weChatApps["wxapp"] = "";
  px::test::LiveDevServer bare(unknownApps, false);
  auto bareCode = px::test::answerFields(
      px::test::consentRequest(bare->baseURL() + "/connect/oauth2/authorize?appid=wxapp&state=s",
                               world::kSampleWeChatPassword)
          .body)["code"];
  EXPECT_EQ(os::json::parse(httpRequest(bare->baseURL() + "/sns/oauth2/access_token?appid=wxapp&secret=&code=" +
                                        bareCode + "&grant_type=authorization_code")
                                .body)
                .value.dict()
                .get("errcode")
                .toInt(),
            40029);
  // The application's own secret exchanges it, for the holder's account.
  auto token = exchange(held, "wxapp", px::test::kTestWeChatSecret);
  EXPECT_EQ(token.get("openid").plainText(), world::kSampleWeChatOpenId);
  EXPECT_FALSE(token.get("unionid").plainText().empty());
}

TEST(WorldVendorConsent, PasswordsGuessedOnAnAccountAreBoundedAndItsHolderStillConsents) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string url =
      s->baseURL() + "/connect/oauth2/authorize?appid=wxapp&state=s&openid=" + world::kSampleWeChatOpenId;
  auto consent = [&](const std::string& password, const std::string& from) {
    return post(url, {"Content-Type: application/x-www-form-urlencoded"}, "password=" + password, from);
  };
  auto consented = [](const std::string& answer) { return !px::test::answerFields(answer)["code"].empty(); };
  const std::string wrong = "密码错误，请重新输入", tooMany = "密码错误次数过多，请稍后再试";
  // The holder has consented from her own address before.
  const std::string holder = "127.0.1.3";
  ASSERT_TRUE(consented(consent(world::kSampleWeChatPassword, holder)));

  // Attack: password after password on one account from one address.
  int guessed = 0;
  for (; guessed < world::kWrongConsentPasswordsPerAddress; ++guessed)
    EXPECT_EQ(consent("guess" + std::to_string(guessed), "127.0.0.2"), wrong);
  EXPECT_EQ(consent("guess", "127.0.0.2"), tooMany);
  EXPECT_EQ(consent(world::kSampleWeChatPassword, "127.0.0.2"), tooMany) << "nor the right one from there";
  // Attack: more addresses, a few guesses each, until the account's guesses from
  // everyone reach its bound: an address that has typed a few is refused from then.
  int address = 3;
  for (; guessed < world::kWrongConsentPasswordsOverall; ++address)
    for (int i = 0; i < world::kWrongConsentPasswordsOnceBusy && guessed < world::kWrongConsentPasswordsOverall; ++i, ++guessed)
      EXPECT_EQ(consent("guess" + std::to_string(guessed), "127.0.0." + std::to_string(address)), wrong);
  EXPECT_EQ(consent(world::kSampleWeChatPassword, "127.0.0.3"), tooMany);
  // A fresh address gets a person's few tries, no more.
  for (int i = 0; i < world::kWrongConsentPasswordsOnceBusy; ++i) EXPECT_EQ(consent("guess", "127.0.1.1"), wrong);
  EXPECT_EQ(consent("guess", "127.0.1.1"), tooMany);

  // The holder's password still consents, at the holder's address; another account's
  // holder is untouched even at the guessers'.
  EXPECT_TRUE(consented(consent(world::kSampleWeChatPassword, "127.0.1.2")));
  // At her own address the holder keeps the bound of one address, as before the
  // guessing: a few mistypes, then her password consents; no more than any address.
  for (int i = 0; i < world::kWrongConsentPasswordsPerAddress - 1; ++i) EXPECT_EQ(consent("typo", holder), wrong) << i;
  EXPECT_TRUE(consented(consent(world::kSampleWeChatPassword, holder)));
  EXPECT_EQ(consent("typo", holder), wrong);
  EXPECT_EQ(consent(world::kSampleWeChatPassword, holder), tooMany);
  EXPECT_TRUE(consented(post(s->baseURL() + "/connect/oauth2/authorize?appid=wxapp&state=s&openid=" + world::kOtherWeChatOpenId,
                             {"Content-Type: application/x-www-form-urlencoded"},
                             std::string("password=") + world::kOtherWeChatPassword, "127.0.0.2")));
}

// ---------------------------------------------------------------- WeChat binding

TEST(WorldVendorBinding, OnlyAnAccountWhoseHolderConsentedBindsAndOnlyOnce) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string qing = phoneSignIn(*s, "13800000011");
  ASSERT_FALSE(qing.empty());
  auto bind = [&](const std::string& openId, const std::string& unionId) {
    return call(*s, "score.boundWechat", {{"uid", "10002"}, {"openId", openId}, {"unionId", unionId}}, "10002", qing);
  };
  auto accounts = world::accountsOf(*s);
  // Attack: the free account (and the demo user's, after his consent) named without
  // the unionid its consent gave, or with a unionid made from the openid.
  weChatConsent(*s, world::kSampleWeChatOpenId);
  const std::pair<std::string, std::string> attacks[] = {
      {world::kSampleFreeWeChatOpenId, ""},
      {world::kSampleFreeWeChatOpenId, std::string("union-") + world::kSampleFreeWeChatOpenId},
      {world::kSampleWeChatOpenId, std::string("union-") + world::kSampleWeChatOpenId},
  };
  for (const auto& [openId, unionId] : attacks) {
    SCOPED_TRACE(openId + " " + unionId);
    auto reply = bind(openId, unionId);
    EXPECT_FALSE(reply.get("state").toBool());
    EXPECT_EQ(reply.get("msg").plainText(), "微信授权失败");
  }
  EXPECT_EQ(accounts->user("10002")->vendorNumber, world::kOtherWeChatOpenId);
  EXPECT_EQ(accounts->user(world::kDemoUid)->vendorNumber, world::kSampleWeChatOpenId);

  // The holder's consent binds, once; its unionid does not stand in for a new consent.
  auto consent = weChatConsent(*s, world::kSampleFreeWeChatOpenId);
  const std::string unionId = consent.get("unionid").plainText();
  EXPECT_EQ(bind(world::kSampleFreeWeChatOpenId, "union-other").get("msg").plainText(), "微信授权失败");
  EXPECT_EQ(bind(world::kSampleFreeWeChatOpenId, unionId).get("result").plainText(), "绑定成功");
  EXPECT_EQ(accounts->user("10002")->boundVendors, (std::map<int, std::string>{{1, world::kSampleFreeWeChatOpenId}}));
  EXPECT_EQ(accounts->user("10002")->vendorNumber, world::kOtherWeChatOpenId) << "beside her own";
  EXPECT_EQ(bind(world::kSampleFreeWeChatOpenId, unionId).get("msg").plainText(), "微信授权失败");
  // The consent used by the binding signs no one in.
  EXPECT_FALSE(vendorSignIn(*s, 1, world::kSampleFreeWeChatOpenId, consent.get("access_token").plainText())
                   .get("state").toBool());
}

// With her password a thief binds his own WeChat to her account (the app's binding
// asks nothing more); her reset by a text code takes it back each time: his WeChat
// then signs in as no one (a first sign-in asks its name) and never ends her session,
// the session that bound it cannot bind again, her own vendor account still signs her
// in, and the reset's answer names what it released.
TEST(WorldVendorBinding, HerResetReleasesTheWeChatAThiefBoundAndKeepsHerOwnVendor) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  auto accounts = world::accountsOf(*s);
  // 阿杰: a phone account whose own vendor account is the sample QQ one.
  const std::string phone = "13800000012", uid = "10003", his = world::kSampleFreeWeChatOpenId;
  auto now = std::make_shared<std::atomic<double>>(1'000'000);
  accounts->clock = [now] { return now->load(); };
  auto reset = [&](const std::string& pwd) {
    *now = *now + world::Accounts::kTextCountdownSeconds;
    EXPECT_TRUE(call(*s, "user.phone", {{"type", 7}, {"number", phone}}).get("state").toBool());
    auto code = accounts->lastCodeFor(phone);
    return code ? call(*s, "user.password", {{"type", 1}, {"number", phone}, {"checkCode", *code}, {"pwd", pwd}})
                : os::Dictionary{};
  };
  auto bindHis = [&](const std::string& key) {
    auto consent = weChatConsent(*s, his);
    return call(*s, "score.boundWechat", {{"uid", uid}, {"openId", his}, {"unionId", consent.get("unionid")}}, uid, key);
  };
  auto hisWeChatSignIn = [&] {
    return vendorSignIn(*s, 1, his, weChatConsent(*s, his).get("access_token").plainText());
  };
  auto uidOf = [](const os::Dictionary& reply) { return reply.get("user").dict().get("uid").plainText(); };

  std::string password = "123456";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("reset " + std::to_string(round));
    // He knows her password (again) and binds his WeChat with it.
    const std::string thief = phoneSignIn(*s, phone, password);
    ASSERT_FALSE(thief.empty());
    ASSERT_EQ(bindHis(thief).get("result").plainText(), "绑定成功");
    ASSERT_EQ(uidOf(hisWeChatSignIn()), uid) << "before her reset his WeChat is a way in";

    password = "reset" + std::to_string(round) + "ab";
    auto answer = reset(password);
    ASSERT_TRUE(answer.get("state").toBool()) << json(answer);
    EXPECT_EQ(os::json::write(answer.get("unboundSrcTypes")).text, "[1]") << "WeChat released";

    const std::string hers = phoneSignIn(*s, phone, password);
    ASSERT_FALSE(hers.empty());
    auto tried = hisWeChatSignIn();
    EXPECT_FALSE(tried.get("state").toBool()) << json(tried);
    EXPECT_EQ(tried.get("result").toInt(), 727) << "a WeChat nobody has: asked its name";
    EXPECT_TRUE(sessionHolds(*s, uid, hers)) << "his WeChat did not sign her out";
    EXPECT_EQ(bindHis(thief).get("msg").plainText(), "登录已失效，请重新登录");
    // The binding reads its session in the same step as it binds: a binding whose
    // session ended after the command's check binds nothing.
    EXPECT_EQ(accounts->bindVendor(uid, thief, 1, his), world::Accounts::Binding::NotSignedIn);
    EXPECT_EQ(uidOf(vendorSignIn(*s, 2, world::kSampleQQOpenId, qqToken(*s))), uid) << "her own QQ stays";
  }
  // A reset that finds nothing bound names nothing.
  auto plain = reset("plain123");
  EXPECT_TRUE(plain.get("state").toBool());
  EXPECT_FALSE(plain.contains("unboundSrcTypes"));
}

// ---------------------------------------------------------------- sessions

TEST(WorldSessions, EachSignInHasAKeyOfItsOwnTheNewestStaysAndAPasswordResetEndsEveryOne) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string phone = "13800000012", uid = "10003";
  const std::string first = phoneSignIn(*s, phone), second = phoneSignIn(*s, phone);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // The newest sign-in stays: the older app is told it signed in elsewhere.
  EXPECT_FALSE(sessionHolds(*s, uid, first));
  EXPECT_TRUE(sessionHolds(*s, uid, second));
  auto check = call(*s, "user.loginCheck", {}, uid, first);
  EXPECT_FALSE(check.get("state").toBool());
  EXPECT_EQ(check.get("result").toInt(), world::Accounts::kSignedInElsewhereResult);
  EXPECT_EQ(check.get("msg").plainText(), "您的账号在另一台设备登录");
  // A sign-out ends its session, and is no sign-in elsewhere.
  call(*s, "user.loginOut", {{"uid", uid}}, uid, second);
  EXPECT_FALSE(sessionHolds(*s, uid, second));
  EXPECT_EQ(call(*s, "user.loginCheck", {}, uid, second).get("msg").plainText(), "登录已失效，请重新登录");
  // Keys are never handed out twice.
  std::vector<std::string> keys{first, second};
  for (int i = 0; i < 8; ++i) keys.push_back(phoneSignIn(*s, phone));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_FALSE(sessionHolds(*s, uid, keys[i])) << i;
  EXPECT_TRUE(sessionHolds(*s, uid, keys.back()));

  // Whoever signed in with the old password is signed out by a change of it: the
  // signed-in user's own change keeps its own session, a forgotten password's reset
  // (signed out) ends it.
  // The world's clock, moved past a text's countdown before each reset's text.
  auto now = std::make_shared<std::atomic<double>>(1'000'000);
  world::accountsOf(*s)->clock = [now] { return now->load(); };
  auto reset = [&](const std::string& pwd, const std::string& from) {
    *now = *now + world::Accounts::kTextCountdownSeconds;
    EXPECT_TRUE(call(*s, "user.phone", {{"type", 7}, {"number", phone}}).get("state").toBool());
    auto code = world::accountsOf(*s)->lastCodeFor(phone);
    if (!code) return false;
    return call(*s, "user.password", {{"type", 1}, {"number", phone}, {"checkCode", *code}, {"pwd", pwd}},
                from.empty() ? "" : uid, from)
        .get("state")
        .toBool();
  };
  ASSERT_TRUE(reset("newpass1", keys.back()));
  EXPECT_TRUE(sessionHolds(*s, uid, keys.back()));
  ASSERT_TRUE(reset("newpass2", ""));
  EXPECT_FALSE(sessionHolds(*s, uid, keys.back()));
  EXPECT_TRUE(phoneSignIn(*s, phone, "newpass1").empty());
  EXPECT_TRUE(sessionHolds(*s, uid, phoneSignIn(*s, phone, "newpass2")));
}

// ---------------------------------------------------------------- accounts and storage

// A phone registration as the app makes it, from `from`; the new account's uid and key.
std::pair<std::string, std::string> registerPhone(devserver::DevServer& s, const std::string& phone,
                                                  const std::string& from = "127.0.0.1") {
  call(s, "user.phone", {{"type", 1}, {"number", phone}}, "", "", from);
  auto code = world::accountsOf(s)->lastCodeFor(phone);
  if (!code) return {};
  call(s, "user.phone", {{"type", 3}, {"number", phone}, {"checkCode", *code}}, "", "", from);
  auto reply = call(s, "user.register",
                    {{"number", phone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", "新人"}, {"gender", 1}}, "",
                    "", from);
  if (!reply.get("state").toBool()) return {};
  return {reply.get("user").dict().get("uid").plainText(), keyOf(reply)};
}

TEST(WorldStorage, AnAddressMakesAFewAccountsAndTheirFilesLeaveRoomForHeadsAndChatPictures) {
  devserver::Options o;
  o.storage.maxBytesPerUser = 256 * 1024;
  o.storage.maxBytesTotal = 1024 * 1024;
  o.storage.headRoomBytes = 128 * 1024;
  o.storage.headRoomPerUser = 32 * 1024;
  o.storage.chatPictureRoomBytes = 128 * 1024;
  o.storage.chatPictureRoomPerUser = 32 * 1024;
  px::test::LiveDevServer s(o, /*knownSessionKeys=*/false);
  auto upload = [&](const std::string& uid, const std::string& key, const char* type, std::size_t bytes) {
    auto t = call(*s, "qiniu.getToken", {{"uid", uid}, {"type", type}}, uid, key);
    return httpRequest(s->uploadURL(), {},
                       {{"token", t.get("uptoken").plainText()}, {"key", t.get("key").plainText() + t.get("fileName").plainText()},
                        {"x:type", type}, {"x:uid", uid}, {"x:loginKey", key}, {"file", px::test::pictureOfSize(bytes)}})
        .status;
  };

  // Attack: one address makes account after account, each filling its storage with
  // files (feedback pictures) until the storage refuses.
  std::vector<std::pair<std::string, std::string>> made;
  for (int i = 0; i < 8; ++i) {
    auto account = registerPhone(*s, "1390000010" + std::to_string(i));
    if (account.first.empty()) break;
    made.push_back(account);
  }
  EXPECT_EQ(made.size(), world::Accounts::kNewAccountsPerAddress);
  for (const auto& [uid, key] : made)
    for (int i = 0; i < 3; ++i) upload(uid, key, "100", 64 * 1024);
  // Another address still makes an account.
  EXPECT_FALSE(registerPhone(*s, "13900000200", "127.0.0.2").first.empty());

  // An honest head fits; a head of the attacker's past its share of the room does not.
  const std::string demo = phoneSignIn(*s, world::kDemoPhone);
  EXPECT_EQ(upload(world::kDemoUid, demo, "30", 20 * 1024), 200);
  EXPECT_EQ(upload(made[0].first, made[0].second, "30", 40 * 1024), 507);
  // So with chat pictures: the attackers' fill no more than their shares of their
  // room, and an honest one fits after them.
  for (const auto& [uid, key] : made) {
    EXPECT_EQ(upload(uid, key, "102", 20 * 1024), 200);
    EXPECT_EQ(upload(uid, key, "102", 20 * 1024), 507);
  }
  EXPECT_EQ(upload(world::kDemoUid, demo, "102", 20 * 1024), 200);
  EXPECT_EQ(upload(world::kDemoUid, demo, "100", 20 * 1024), 507) << "the rooms are for their own kinds";
}

// ---------------------------------------------------------------- receipts

TEST(WorldReceipts, OnlyAReceiptTheStoreSignedCredits) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string demo = phoneSignIn(*s, world::kDemoPhone);
  ASSERT_FALSE(demo.empty());
  auto& wallet = world::walletOf(*s);
  const long long before = wallet.diamonds(world::kDemoUid);
  auto send = [&](const std::string& file) {
    return call(*s, "mobileApplepayback",
                {{"uid", world::kDemoUid}, {"loginKey", demo},
                 {"transactionReceipt", devserver::RequestCipher::base64Encode(file)}},
                world::kDemoUid, demo);
  };
  auto purchase = [](const char* id) {
    return os::Dictionary{{"transactionIdentifier", id}, {"productIdentifier", "Pexora6"}, {"quantity", 10}};
  };

  // Attack: receipts signed with the secret the app once carried, by a key of the
  // attacker's own, and a store's receipt with its purchases changed.
  std::string payload = json(os::Dictionary{{"purchases", os::Array{purchase("minted-1")}}});
  std::string withAppSecret =
      json(os::Dictionary{{"payload", payload}, {"signature", imsign::hmacHex("pexora-store-dev-secret", payload)}});
  world::Store attackers;
  auto changed = os::json::parse(world::storeOf(*s)->receiptOf(os::Array{purchase("minted-3")})).value.dict();
  std::string text = changed.get("payload").plainText();
  text.replace(text.find("minted-3"), 8, "minted-4");
  changed.set("payload", text);
  for (const std::string& file :
       {withAppSecret, attackers.receiptOf(os::Array{purchase("minted-2")}), json(changed)}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(send(file).get("msg").plainText(), "充值凭证无效");
  }
  EXPECT_EQ(wallet.diamonds(world::kDemoUid), before);

  // The app's road: the store makes the purchase and its receipt; the receipt credits
  // once.
  std::string sold = post(s->baseURL() + "/store/purchase", {"Content-Type: application/json"},
                          json(os::Dictionary{{"productIdentifier", "Pexora2"}, {"quantity", 1},
                                              {"applicationUsername", world::kDemoUid}, {"receipt", ""}}));
  std::string receipt = os::json::parse(sold).value.dict().get("receipt").plainText();
  ASSERT_FALSE(receipt.empty()) << sold;
  EXPECT_TRUE(send(receipt).get("state").toBool());
  EXPECT_FALSE(send(receipt).get("state").toBool());
  EXPECT_EQ(wallet.diamonds(world::kDemoUid), before + 60);
}

}  // namespace world_proofs_test
