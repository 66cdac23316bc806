// The vendor sign-in of the sample world (Vendor.h).
#include "devserver/world/Vendor.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

// The accounts' srcType of a vendor's account.
constexpr int kWeChat = 1, kQQ = 2, kWeibo = 3;

struct VendorWorld {
  std::mutex mutex;
  struct Issued {
    std::string appId, openId;
  };
  std::map<std::string, Issued> codes;  // code -> what it was issued for (until used)
  unsigned long counter = 0;
};

std::string unionIdOf(const std::string& openId) { return "union-" + openId; }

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

Reply jsonText(const os::Dictionary& d) { return Reply::text(os::json::write(os::Value(d)).text, 200, "application/json"); }

bool isSampleAccount(const std::string& openId) {
  return openId == kSampleWeChatOpenId || openId == kOtherWeChatOpenId || openId == kSampleFreeWeChatOpenId;
}

// Only a plain application id or key can become the scheme of an answer address.
bool plainId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); });
}

Reply answerAddress(const std::string& address) { return Reply::text(address, 200, "text/plain; charset=utf-8"); }

}  // namespace

void installVendor(DevServer& server, bool newcomer) {
  auto world = std::make_shared<VendorWorld>();
  if (auto accounts = accountsOf(server))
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
    if (req.method != "GET" || appId.empty()) return Reply::empty(400);
    // Only a plain application id can become the scheme of the answer address.
    if (!plainId(appId)) return Reply::empty(400);
    if (!isSampleAccount(openId))
      return Reply::text(appId + "://oauth?code=&state=" + state + "&errCode=-4", 200, "text/plain; charset=utf-8");
    std::string code;
    {
      std::lock_guard lock(world->mutex);
      code = "wxcode-" + std::to_string(++world->counter);
      world->codes[code] = {appId, openId};
    }
    return Reply::text(appId + "://oauth?code=" + code + "&state=" + state + "&errCode=0", 200,
                       "text/plain; charset=utf-8");
  });

  server.setPathHandler("/sns/oauth2/access_token", [world](const HttpRequest& req) {
    std::string appId = queryValue(req, "appid"), code = queryValue(req, "code");
    if (req.method != "GET") return Reply::empty(405);
    std::lock_guard lock(world->mutex);
    auto it = world->codes.find(code);
    // A code works once, for the application it was issued to, with its secret given.
    if (it == world->codes.end() || it->second.appId != appId || queryValue(req, "secret").empty() ||
        queryValue(req, "grant_type") != "authorization_code")
      return jsonText(os::Dictionary{{"errcode", 40029}, {"errmsg", "invalid code"}});
    std::string openId = it->second.openId;
    world->codes.erase(it);
    std::string n = std::to_string(++world->counter);
    return jsonText(os::Dictionary{{"access_token", "wxtoken-" + n},
                                   {"expires_in", 7200},
                                   {"refresh_token", "wxrefresh-" + n},
                                   {"openid", openId},
                                   {"scope", "snsapi_userinfo"},
                                   {"unionid", unionIdOf(openId)}});
  });

  // QQ's consent: the sample QQ account (or `openid`) signs in with a fresh token.
  server.setPathHandler("/oauth2.0/authorize", [world](const HttpRequest& req) {
    std::string appId = queryValue(req, "client_id"), openId = queryValue(req, "openid");
    if (openId.empty()) openId = kSampleQQOpenId;
    if (req.method != "GET" || !plainId(appId)) return Reply::empty(400);
    std::string scheme = "tencent" + appId + "://auth?";
    if (openId != kSampleQQOpenId) return answerAddress(scheme + "ret=fail");
    std::string n;
    {
      std::lock_guard lock(world->mutex);
      n = std::to_string(++world->counter);
    }
    return answerAddress(scheme + "ret=0&openid=" + percentEncoded(openId) + "&access_token=qqtoken-" + n +
                         "&expires_in=7776000");
  });

  // Weibo's consent to the request `request_id`: the sample Weibo account (or `uid`).
  server.setPathHandler("/oauth2/authorize", [world](const HttpRequest& req) {
    std::string appKey = queryValue(req, "client_id"), requestId = queryValue(req, "request_id");
    std::string uid = queryValue(req, "uid");
    if (uid.empty()) uid = kSampleWeiboUid;
    if (req.method != "GET" || !plainId(appKey) || requestId.empty() ||
        !std::all_of(requestId.begin(), requestId.end(), [](unsigned char c) { return std::isdigit(c); }))
      return Reply::empty(400);
    std::string scheme = "wb" + appKey + "://response?type=auth&requestId=" + requestId;
    if (uid != kSampleWeiboUid) return answerAddress(scheme + "&statusCode=-3");
    std::string n;
    {
      std::lock_guard lock(world->mutex);
      n = std::to_string(++world->counter);
    }
    return answerAddress(scheme + "&statusCode=0&uid=" + percentEncoded(uid) + "&access_token=wbtoken-" + n +
                         "&expires_in=157679999");
  });

  const DevServer* raw = &server;
  server.setHandler("score.boundWechat", [raw](const CallRecord& call) {
    std::string uid = signedInCaller(*raw, call);
    os::Dictionary p = call.params.dict();
    if (uid.empty() || (p.contains("uid") && p.get("uid").plainText() != uid))
      return Reply::json(refused("登录已失效，请重新登录"));
    std::string openId = p.get("openId").plainText();
    if (openId.empty()) return Reply::json(refused("微信授权失败"));
    auto accounts = accountsOf(*raw);
    auto me = accounts ? accounts->user(uid) : std::nullopt;
    if (!me) return Reply::json(refused("登录已失效，请重新登录"));
    for (const auto& other : accounts->uids()) {
      auto u = accounts->user(other);
      if (u && u->uid != uid && u->srcType == kWeChat && u->vendorNumber == openId)
        return Reply::json(refused("该微信已绑定其他账号"));
    }
    if (me->srcType == kWeChat && me->vendorNumber == openId) return Reply::json(ok({{"result", "已绑定该微信"}}));
    me->withVendor(kWeChat, openId);
    accounts->addUser(*me);
    return Reply::json(ok({{"result", "绑定成功"}}));
  });
}

}  // namespace devserver::world
