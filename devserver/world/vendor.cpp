// The vendor sign-in of the sample world (Vendor.h).
#include "devserver/world/Vendor.h"


#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/world/AddressWindows.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

// The accounts' srcType of a vendor's account.
constexpr int kWeChat = 1, kQQ = 2, kWeibo = 3;

using Clock = std::chrono::steady_clock;

// How long a vendor's answers last, as each vendor says ("expires_in").
constexpr long long kWeChatCodeSeconds = 300, kWeChatTokenSeconds = 7200, kQQTokenSeconds = 7776000,
                    kWeiboTokenSeconds = 157679999;
// Unused codes and tokens one account holds at most: asking again gives up the oldest.
constexpr std::size_t kOpenPerAccount = 16;
// Addresses an account's holder consented from that are known as hers.
constexpr std::size_t kHolderAddressesKept = 8;

// What the vendors' sign-in services gave out and not yet seen used: WeChat's codes
// (exchanged once for a token) and every vendor's access tokens (a sign-in or a
// binding uses one up).
struct VendorWorld {
  std::mutex mutex;
  struct Code {
    std::string appId, openId;
    Clock::time_point expires;
  };
  std::map<std::string, Code> codes;
  struct Token {
    int srcType = 0;
    std::string number;
    Clock::time_point issued, expires;
  };
  std::map<std::string, Token> tokens;
  std::optional<double> tokenSeconds;  // tests: every token's lifetime
  // Wrong passwords typed on each sample account's consent page, by client address.
  std::map<std::pair<int, std::string>, AddressWindows> wrongPasswords;
  // The client addresses each sample account's holder has lately consented from (the
  // newest kHolderAddressesKept): her own, where her mistypes are held to the bound of
  // one address, whatever strangers have typed elsewhere.
  std::map<std::pair<int, std::string>, std::deque<std::string>> consentedFrom;
  // The unionid of a WeChat account is fixed for it but cannot be made from its openid.
  const std::string unionSecret = randomHex(32);

  long long lifetime(long long vendorSeconds) const {
    return tokenSeconds ? static_cast<long long>(*tokenSeconds) : vendorSeconds;
  }
  static Clock::time_point after(long long seconds) { return Clock::now() + std::chrono::seconds(seconds); }

  // Under the lock.
  std::string issueCode(const std::string& appId, const std::string& openId) {
    auto now = Clock::now();
    std::erase_if(codes, [&](const auto& e) { return e.second.expires <= now; });
    dropOldest(codes, [&](const Code& c) { return c.openId == openId; });
    std::string code = randomHex(16);
    codes[code] = {appId, openId, after(kWeChatCodeSeconds)};
    return code;
  }
  std::string issueToken(int srcType, const std::string& number, long long seconds) {
    auto now = Clock::now();
    std::erase_if(tokens, [&](const auto& e) { return e.second.expires <= now; });
    dropOldest(tokens, [&](const Token& t) { return t.srcType == srcType && t.number == number; });
    std::string token = randomHex(24);
    tokens[token] = {srcType, number, now, after(seconds)};
    return token;
  }
  // The oldest unused token for the account, or tokens.end().
  std::map<std::string, Token>::iterator oldestToken(int srcType, const std::string& number) {
    auto now = Clock::now();
    auto found = tokens.end();
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
      if (it->second.srcType == srcType && it->second.number == number && it->second.expires > now &&
          (found == tokens.end() || it->second.issued < found->second.issued))
        found = it;
    return found;
  }

  template <typename Map, typename Mine>
  static void dropOldest(Map& map, Mine mine) {
    std::vector<typename Map::iterator> held;
    for (auto it = map.begin(); it != map.end(); ++it)
      if (mine(it->second)) held.push_back(it);
    if (held.size() < kOpenPerAccount) return;
    map.erase(*std::min_element(held.begin(), held.end(),
                                [](auto a, auto b) { return a->second.expires < b->second.expires; }));
  }
};

std::string unionIdOf(const VendorWorld& world, const std::string& openId) {
  return "union-" + imsign::hmacHex(world.unionSecret, openId).substr(0, 24);
}

std::string queryValue(const HttpRequest& req, const std::string& name) { return req.queryValue(name); }

std::string percentEncoded(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

Reply answerAddress(const std::string& address) { return Reply::text(address, 200, "text/plain; charset=utf-8"); }

Reply jsonText(const os::Dictionary& d) { return Reply::text(os::json::write(os::Value(d)).text, 200, "application/json"); }

// The vendor's sample accounts and their holders' passwords.
const std::map<std::pair<int, std::string>, std::string>& samplePasswords() {
  static const std::map<std::pair<int, std::string>, std::string> passwords{
      {{kWeChat, kSampleWeChatOpenId}, kSampleWeChatPassword},
      {{kWeChat, kOtherWeChatOpenId}, kOtherWeChatPassword},
      {{kWeChat, kSampleFreeWeChatOpenId}, kSampleFreeWeChatPassword},
      {{kQQ, kSampleQQOpenId}, kSampleQQPassword},
      {{kWeibo, kSampleWeiboUid}, kSampleWeiboPassword}};
  return passwords;
}

double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

Reply pageSays(const std::string& text, int status) { return Reply::text(text, status, "text/plain; charset=utf-8"); }

// The consent page's answer for the vendor's sample account: nothing when the holder
// consents (the password the page asked, sent in the POST's form body, is the
// account's); the vendor's refusal address (`refused`) when nobody consented (no
// password, an account the vendor does not have); and for a wrong password the
// page's own words, so the page says them and stays, as a vendor's page does.
std::optional<Reply> refusedConsent(VendorWorld& world, const HttpRequest& req, int srcType, const std::string& number,
                                    const std::string& refused) {
  auto it = samplePasswords().find({srcType, number});
  std::string password = req.formValue("password");
  if (it == samplePasswords().end() || req.method != "POST" || password.empty()) return answerAddress(refused);
  const std::string address = req.peerAddress();
  const double t = secondsNow();
  std::lock_guard lock(world.mutex);
  auto& wrong = world.wrongPasswords
                    .try_emplace({srcType, number}, AddressWindows::Bounds{.perAddress = kWrongConsentPasswordsPerAddress,
                                                                           .overall = kWrongConsentPasswordsOverall,
                                                                           .perAddressOnceBusy = kWrongConsentPasswordsOnceBusy,
                                                                           .seconds = kConsentPasswordWindowSeconds})
                    .first->second;
  // Strangers' guesses tighten the bound of an address that is not the holder's; at
  // an address she has consented from, she keeps the bound of one address.
  auto& holders = world.consentedFrom[{srcType, number}];
  const bool holdersOwn = std::find(holders.begin(), holders.end(), address) != holders.end();
  if (!wrong.admits(address, t, holdersOwn)) return pageSays("密码错误次数过多，请稍后再试", 429);
  if (password == it->second) {
    std::erase(holders, address);
    holders.push_back(address);
    if (holders.size() > kHolderAddressesKept) holders.pop_front();
    return std::nullopt;
  }
  wrong.count(address, t, holdersOwn);
  return pageSays("密码错误，请重新输入", 403);
}

// Only a plain application id or key can become the scheme of an answer address.
bool plainId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); });
}

}  // namespace

std::string sampleAccountPassword(const std::string& account) {
  for (const auto& [key, password] : samplePasswords())
    if (key.second == account) return password;
  return "";
}

void installVendor(DevServer& server, bool newcomer) {
  auto world = std::make_shared<VendorWorld>();
  world->tokenSeconds = server.options().world.vendorTokenSeconds;
  auto accounts = accountsOf(server);
  if (accounts) {
    std::weak_ptr<VendorWorld> weak = world;
    accounts->vendorConsent = [weak](int srcType, const std::string& number, const std::string& token, bool use) {
      auto world = weak.lock();
      if (!world) return false;
      std::lock_guard lock(world->mutex);
      auto it = world->tokens.find(token);
      if (it == world->tokens.end()) return false;
      if (it->second.expires <= Clock::now()) {
        world->tokens.erase(it);
        return false;
      }
      if (it->second.srcType != srcType || it->second.number != number) return false;
      if (use) world->tokens.erase(it);
      return true;
    };
  }
  if (accounts)
    for (auto [uid, src, number] :
         {std::tuple{kDemoUid, kWeChat, kSampleWeChatOpenId}, std::tuple{"10002", kWeChat, kOtherWeChatOpenId},
          std::tuple{"10003", kQQ, kSampleQQOpenId}, std::tuple{"10004", kWeibo, kSampleWeiboUid}})
      if (auto user = accounts->user(uid)) {
        user->withVendor(src, number);
        accounts->addUser(*user);
      }

  server.setPathHandler("/connect/oauth2/authorize", [world, newcomer](const HttpRequest& req) {
    std::string appId = queryValue(req, "appid"), state = percentEncoded(queryValue(req, "state"));
    std::string openId = queryValue(req, "openid");
    if (openId.empty()) openId = newcomer ? kSampleFreeWeChatOpenId : kSampleWeChatOpenId;
    if ((req.method != "GET" && req.method != "POST") || appId.empty()) return Reply::empty(400);
    // Only a plain application id can become the scheme of the answer address.
    if (!plainId(appId)) return Reply::empty(400);
    if (auto refused = refusedConsent(*world, req, kWeChat, openId, appId + "://oauth?code=&state=" + state + "&errCode=-4"))
      return *refused;
    std::string code;
    {
      std::lock_guard lock(world->mutex);
      code = world->issueCode(appId, openId);
    }
    return Reply::text(appId + "://oauth?code=" + code + "&state=" + state + "&errCode=0", 200,
                       "text/plain; charset=utf-8");
  });

  const auto apps = server.options().world.weChatApps;
  server.setPathHandler("/sns/oauth2/access_token", [world, apps](const HttpRequest& req) {
    std::string appId = queryValue(req, "appid"), code = queryValue(req, "code");
    if (req.method != "GET") return Reply::empty(405);
    std::lock_guard lock(world->mutex);
    auto it = world->codes.find(code);
    // A code works once, for the application it was issued to, with that
    // application's secret, while it lasts.
    auto app = apps.find(appId);
    if (it == world->codes.end() || it->second.appId != appId || it->second.expires <= Clock::now() ||
        app == apps.end() || app->second.empty() || queryValue(req, "secret") != app->second ||
        queryValue(req, "grant_type") != "authorization_code")
      return jsonText(os::Dictionary{{"errcode", 40029}, {"errmsg", "invalid code"}});
    std::string openId = it->second.openId;
    world->codes.erase(it);
    long long seconds = world->lifetime(kWeChatTokenSeconds);
    return jsonText(os::Dictionary{{"access_token", world->issueToken(kWeChat, openId, seconds)},
                                   {"expires_in", seconds},
                                   {"refresh_token", randomHex(24)},
                                   {"openid", openId},
                                   {"scope", "snsapi_userinfo"},
                                   {"unionid", unionIdOf(*world, openId)}});
  });

  // QQ's consent: the sample QQ account (or `openid`) signs in with a fresh token.
  server.setPathHandler("/oauth2.0/authorize", [world](const HttpRequest& req) {
    std::string appId = queryValue(req, "client_id"), openId = queryValue(req, "openid");
    if (openId.empty()) openId = kSampleQQOpenId;
    if ((req.method != "GET" && req.method != "POST") || !plainId(appId)) return Reply::empty(400);
    std::string scheme = "tencent" + appId + "://auth?";
    if (auto refused = refusedConsent(*world, req, kQQ, openId, scheme + "ret=fail")) return *refused;
    std::string token;
    long long seconds = world->lifetime(kQQTokenSeconds);
    {
      std::lock_guard lock(world->mutex);
      token = world->issueToken(kQQ, openId, seconds);
    }
    return answerAddress(scheme + "ret=0&openid=" + percentEncoded(openId) + "&access_token=" + token +
                         "&expires_in=" + std::to_string(seconds));
  });

  // Weibo's consent to the request `request_id`: the sample Weibo account (or `uid`).
  server.setPathHandler("/oauth2/authorize", [world](const HttpRequest& req) {
    std::string appKey = queryValue(req, "client_id"), requestId = queryValue(req, "request_id");
    std::string uid = queryValue(req, "uid");
    if (uid.empty()) uid = kSampleWeiboUid;
    if ((req.method != "GET" && req.method != "POST") || !plainId(appKey) || requestId.empty() ||
        !std::all_of(requestId.begin(), requestId.end(), [](unsigned char c) { return std::isdigit(c); }))
      return Reply::empty(400);
    std::string scheme = "wb" + appKey + "://response?type=auth&requestId=" + requestId;
    if (auto refused = refusedConsent(*world, req, kWeibo, uid, scheme + "&statusCode=-3")) return *refused;
    std::string token;
    long long seconds = world->lifetime(kWeiboTokenSeconds);
    {
      std::lock_guard lock(world->mutex);
      token = world->issueToken(kWeibo, uid, seconds);
    }
    return answerAddress(scheme + "&statusCode=0&uid=" + percentEncoded(uid) + "&access_token=" + token +
                         "&expires_in=" + std::to_string(seconds));
  });

  const DevServer* raw = &server;
  server.setHandler("score.boundWechat", [raw, world](const CallRecord& call) {
    std::string uid = signedInCaller(*raw, call);
    os::Dictionary p = call.params.dict();
    if (uid.empty() || (p.contains("uid") && p.get("uid").plainText() != uid))
      return Reply::json(refused("登录已失效，请重新登录"));
    std::string openId = p.get("openId").plainText();
    // The binding carries the account's openid and unionid, as the code exchange gave
    // them: only an account whose holder consented lately binds. The unionid cannot be
    // made from the openid, and the consent is used up by the binding (an access token
    // of that account, unexpired and not used by a sign-in or another binding).
    bool consented = false;
    if (!openId.empty() && p.get("unionId").plainText() == unionIdOf(*world, openId)) {
      std::lock_guard lock(world->mutex);
      if (auto it = world->oldestToken(kWeChat, openId); it != world->tokens.end()) {
        world->tokens.erase(it);
        consented = true;
      }
    }
    if (!consented) return Reply::json(refused("微信授权失败"));
    auto accounts = accountsOf(*raw);
    switch (accounts ? accounts->bindVendor(uid, call.common.get("loginKey").plainText(), kWeChat, openId)
                     : Accounts::Binding::NotSignedIn) {
      case Accounts::Binding::Bound:
        return Reply::json(ok({{"result", "绑定成功"}}));
      case Accounts::Binding::AlreadyYours:
        return Reply::json(ok({{"result", "已绑定该微信"}}));
      case Accounts::Binding::TakenByOther:
        return Reply::json(refused("该微信已绑定其他账号"));
      case Accounts::Binding::NotSignedIn:
        break;
    }
    return Reply::json(refused("登录已失效，请重新登录"));
  });
}

}  // namespace devserver::world
