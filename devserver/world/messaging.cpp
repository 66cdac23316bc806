// Messaging commands of the sample world.
#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "broker/ChatSign.h"
#include "broker/RoomLine.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "os/core/Json.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"

namespace devserver::world {

namespace {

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

// Who may join the rooms of lives with a password or a price: the users whose entry
// ("live.enterLeave") succeeded, and the live's anchor. Kept once the relay is linked.
struct RoomAccess {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> admitted;  // (uid, room conversation)
};

std::mutex gRoomAccessMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<RoomAccess>>>& roomAccessRegistry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<RoomAccess>>> r;
  return r;
}

std::shared_ptr<RoomAccess> roomAccessOf(const DevServer& server) {
  std::lock_guard lock(gRoomAccessMutex);
  for (auto& [s, a] : roomAccessRegistry())
    if (s == &server) return a.lock();
  return nullptr;
}

}  // namespace

// The lives are read when the join is signed: a live started since (an anchor going
// live with a password or a price) is guarded like the sample's, and a room no live
// on the air has is no room to join.
bool mayJoinRoom(const DevServer& server, const std::string& uid, const std::string& room) {
  auto access = roomAccessOf(server);
  if (!access) return true;
  auto mayJoin = [&](const SampleLiveRoom& r) {
    if (!r.room.status) return false;  // a recording plays without a room
    if (!(r.room.hasPwd || r.room.cost > 0)) return true;
    if (!r.live.anchor.uid.empty() && r.live.anchor.uid == uid) return true;
    std::lock_guard lock(access->mutex);
    return access->admitted.count({uid, room}) > 0;
  };
  auto conversationOf = [](const SampleLiveRoom& r) {
    return r.room.conversationId.empty() ? roomConversationOf(r.live.id) : r.room.conversationId;
  };
  // A room's conversation is named after its live ("room-<id>"): that room alone is
  // built, as every danmaku and join asks this.
  if (auto id = liveIdNamed(room, "room-")) {
    auto r = enterableLiveRoom(server, *id);
    return r && conversationOf(*r) == room && mayJoin(*r);
  }
  // A room the world set up under a name of its own: every room a viewer may enter (the
  // sample's, those of lives started since, and the lives the lists add).
  for (const auto& r : enterableLiveRooms(server))
    if (conversationOf(r) == room) return mayJoin(r);
  return false;
}

namespace {

void guardRooms(DevServer& server) {
  auto access = std::make_shared<RoomAccess>();
  onRoomEntry(server, [access](const std::string& uid, long long liveId, os::Dictionary& answer) {
    std::string room = answer.get("conversationId").plainText();
    std::lock_guard lock(access->mutex);
    access->admitted.insert({uid, room.empty() ? roomConversationOf(liveId) : room});
  });
  // The entry's handler holds the state; the registry only finds it.
  std::lock_guard lock(gRoomAccessMutex);
  auto& r = roomAccessRegistry();
  r.erase(std::remove_if(r.begin(), r.end(), [&](auto& e) { return e.first == &server || e.second.expired(); }),
          r.end());
  r.push_back({&server, access});
}

// A room's join carries the member as the world knows it: the broker shows that with
// the member's lines. A uid the world does not know gets none (its lines show no name).
std::string joinNonceFor(const DevServer& server, const std::string& uid, const std::string& signIn) {
  auto accounts = accountsOf(server);
  auto account = accounts ? accounts->user(uid) : std::nullopt;
  const std::string random = imsign::signInNonce(nonce(), signIn);
  if (!account) return random;
  // Within what the broker reads: a picture address too long for it is left out.
  for (const std::string& head : {account->head, std::string()}) {
    std::string n = imsign::joinNonce(random, pxbroker::profileText({account->name, account->level, head}));
    if (n.size() <= imsign::kMaxJoinNonce) return n;
  }
  return random;
}

}  // namespace

std::string sampleLoginKeyFor(const std::string& uid) { return "demo-login-key-" + uid; }

void installMessaging(DevServer& server) {
  const std::string secret = server.options().imSignSecret;
  // Parameters: "type" 1 (a user's own connection or private conversation) or 2 (a
  // room), "uid", "self_id", optional "watch_ids" (member ids), and for rooms
  // "conv_id", "client_id", "action". The signature is issued only to the signed-in
  // user for itself: anything else would let one user connect as another.
  const DevServer* dev = &server;
  server.setHandler("im.getChatSign", [secret, dev](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string self = p.get("self_id").plainText();
    const std::string uid = call.common.get("uid").plainText();
    const std::string loginKey = call.common.get("loginKey").plainText();
    // What is signed names the sign-in it is issued under, read with the key's check
    // in one step (the world's mark for the world's own users' keys): the broker takes
    // none of it once that sign-in ends, and a key whose sign-in ended gets nothing.
    const std::optional<std::string> signIn = signatureSignIn(*dev, uid, loginKey);
    if (!signIn) return Reply::json(sessionRefusal(*dev, uid, loginKey));
    if (self.empty() || self != uid || p.get("uid").plainText() != self || self == imsign::kServerIdentity)
      return Reply::json(os::Dictionary{{"state", false}, {"msg", "登录已失效，请重新登录"}});
    std::vector<std::string> members;
    os::Value watch = p.get("watch_ids");
    if (watch.isArray())
      for (const os::Value& m : watch.array()) members.push_back(m.plainText());
    else if (!watch.isNil())
      members.push_back(watch.plainText());
    std::string conversation, action;
    if (p.get("type").toInt() == 2) {
      conversation = p.get("conv_id").plainText();
      action = p.get("action").plainText();
      // A room of a live with a password or a price only for those let in.
      if (!conversation.empty() && !mayJoinRoom(*dev, self, conversation))
        return Reply::json(os::Dictionary{{"state", false}});
    }
    std::int64_t timestamp = static_cast<std::int64_t>(std::time(nullptr));
    std::string n = p.get("type").toInt() == 2 && action == imsign::kJoinAction ? joinNonceFor(*dev, self, *signIn)
                                                                                 : imsign::signInNonce(nonce(), *signIn);
    std::string sign = imsign::sign(secret, self, conversation, action, members, timestamp, n);
    return Reply::json(os::Dictionary{
        {"state", true},
        {"sign", os::Dictionary{{"sign", sign}, {"timestamp", static_cast<long long>(timestamp)}, {"nonce", n}}}});
  });
  server.setHandler("im.sendRoomMsg", [](const CallRecord&) { return Reply::json(os::Dictionary{{"state", true}}); });
  server.setHandler("msg.appNum", [](const CallRecord&) { return Reply::json(os::Dictionary{{"state", true}}); });
}

namespace {

struct ChatWorld {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> deliveredPictures;  // (sender, mobileId)
};

std::string envelope(int type, const os::Dictionary& body) {
  return os::json::write(os::Value(os::Dictionary{{"type", type}, {"body", body}})).text;
}

// The writer of a private message as the world shows them to its recipient. The
// picture is the one the world shows for the user (a sample user without one of its
// own has its drawn face), so a chat shows the writer's picture, not a placeholder.
// Texts the relay passes on and the server's own messages from a user (a picture, an
// invitation) show the writer by it alike.
std::optional<ImProfile> chatProfileOf(const DevServer& server, const std::string& from, const std::string& to) {
  auto accounts = accountsOf(server);
  auto account = accounts ? accounts->user(from) : std::nullopt;
  if (!account) return std::nullopt;
  return ImProfile{account->name, account->level, accounts->headOf(*account), account->gender,
                   accounts->follows(to, from)};
}

}  // namespace

void linkMessagingRelay(DevServer& server, ImRelay& relay) {
  // Follows, the blacklist and the ban check are the accounts' own: the relay enforces
  // the accounts' blacklist and tells the partner of each change (type 60).
  relayBlacklist(server, relay);
  relaySignIns(server, relay);
  auto world = std::make_shared<ChatWorld>();
  ImRelay* r = &relay;
  DevServer* dev = &server;
  guardRooms(server);
  relay.setProfileLookup(
      [dev](const std::string& from, const std::string& to) { return chatProfileOf(*dev, from, to); });
  server.wrapHandler(kUploadCallbackCommand, [world, r, dev](CommandHandler stored) -> CommandHandler {
    return [world, r, dev, stored](const CallRecord& call) {
      os::Dictionary p = call.params.dict();
      if (p.get("x:type").plainText() != "102") return stored ? stored(call) : Reply::json(ok());
      std::string url = dev->baseURL() + "/" + p.get("key").plainText();
      std::string from = p.get("x:uid").plainText(), to = p.get("x:toUid").plainText(), mid = p.get("x:mid").plainText();
      // The picture goes out under the sender's name: only the signed-in sender may.
      if (from.empty() || !isSignedInSession(*dev, from, p.get("x:loginKey").plainText()) || to.empty() || mid.empty())
        return Reply::json(refused("上传失败"));
      auto accounts = accountsOf(*dev);
      if (r->isBlacklisted(to, from) || (accounts && accounts->isBlacklisted(to, from)))
        return Reply::json(refused(ImRelay::kRefusedText));
      {
        std::lock_guard lock(world->mutex);
        // A resend of a picture already delivered makes no second message.
        if (!world->deliveredPictures.insert({from, mid}).second) return Reply::json(ok());
      }
      os::Dictionary body{{"uid", from}, {"tid", to},       {"body", url}, {"type", 2},
                          {"mobileId", mid}, {"time", timeText()}, {"state", 1}};
      showWriter(body, chatProfileOf(*dev, from, to));
      r->publishToUser(to, envelope(2, body));
      return Reply::json(ok());
    };
  });
}

void publishPrivateLiveInvitation(const DevServer& server, ImRelay& relay, const std::string& anchorUid,
                                  const std::string& toUid, long long liveId, const std::string& password) {
  os::Dictionary body{{"uid", anchorUid}, {"tid", toUid}, {"type", 5}, {"time", timeText()}};
  showWriter(body, chatProfileOf(server, anchorUid, toUid));
  os::Dictionary invitation{{"title", "我发起了私密播"},
                            {"content", "密码：" + password},
                            {"picture", body.get("head").plainText()},
                            {"target", 1},
                            {"id", liveId}};
  // The invitation travels as the JSON text of the message's body.
  body.set("body", os::json::write(os::Value(invitation)).text);
  relay.publishToUser(toUid, envelope(5, body));
}

}  // namespace devserver::world
