// Messaging commands of the sample world.
#include <ctime>
#include <random>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

namespace {

std::string plain(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNil()) return {};
  return v.description();
}

std::string nonce() {
  static std::mutex m;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard lock(m);
  static const char* hex = "0123456789abcdef";
  std::string s;
  std::uint64_t v = rng();
  for (int i = 0; i < 16; ++i) s += hex[(v >> (i * 4)) & 15];
  return s;
}

}  // namespace

std::string sampleLoginKeyFor(const std::string& uid) { return "demo-login-key-" + uid; }

void installMessaging(DevServer& server) {
  const std::string secret = server.options().imSignSecret;
  // Parameters: "type" 1 (a user's own connection or private conversation) or 2 (a
  // room), "uid", "self_id", optional "watch_ids" (member ids), and for rooms
  // "conv_id", "client_id", "action". The signature is issued only to the signed-in
  // user for itself: anything else would let one user connect as another.
  server.setHandler("im.getChatSign", [secret](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string self = plain(p.get("self_id"));
    std::string uid = plain(call.common.get("uid"));
    std::string key = plain(call.common.get("loginKey"));
    if (self.empty() || self != uid || plain(p.get("uid")) != self || key != sampleLoginKeyFor(uid))
      return Reply::json(os::Dictionary{{"state", false}, {"msg", "登录已失效，请重新登录"}});
    std::vector<std::string> members;
    os::Value watch = p.get("watch_ids");
    if (watch.isArray())
      for (const os::Value& m : watch.array()) members.push_back(plain(m));
    else if (!watch.isNil())
      members.push_back(plain(watch));
    std::string conversation, action;
    if (p.get("type").toInt() == 2) {
      conversation = plain(p.get("conv_id"));
      action = plain(p.get("action"));
    }
    std::int64_t timestamp = static_cast<std::int64_t>(std::time(nullptr));
    std::string n = nonce();
    std::string sign = imsign::sign(secret, self, conversation, action, members, timestamp, n);
    return Reply::json(os::Dictionary{
        {"state", true},
        {"sign", os::Dictionary{{"sign", sign}, {"timestamp", static_cast<long long>(timestamp)}, {"nonce", n}}}});
  });
  server.setHandler("im.sendRoomMsg", [](const CallRecord&) { return Reply::json(os::Dictionary{{"state", true}}); });
  server.setHandler("msg.appNum", [](const CallRecord&) { return Reply::json(os::Dictionary{{"state", true}}); });
}

}  // namespace devserver::world
