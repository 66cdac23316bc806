// Administrators and silences in the sample world's rooms (see Moderation.h).
#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace moderation_world {

// Keeps who administers an anchor's rooms and who is silenced in a live, answers the calls that
// change or show this, and tells the room. One Moderation per server holds the state; the handlers
// share ownership of it, while a registry finds it again by server address. A change is checked
// and made under the state's mutex, then passed to the relay and announced after the mutex is
// released. Installing comes first: linking a relay, adding a room or appointing an administrator
// does nothing while the server has no state.
struct ModeratedRoom {
  std::string anchorUid;
  // Empty when a call names no live; announce and the relay's silencing are then skipped for this
  // room.
  std::string conversationId;
};

// Administrators are kept by anchor, so an appointment holds in all of that anchor's lives; a
// silence is kept by live and does not follow the user into another one.
struct Moderation {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> admins;  // anchor -> administrators, in order
  std::set<std::pair<long long, std::string>> silenced;    // (live, uid)
  std::map<long long, ModeratedRoom> extraRooms;
  // Not owned, and null until linkModerationRelay runs; the relay must outlive its use by the
  // handlers.
  ImRelay* relay = nullptr;

  // Takes no lock itself: the caller must hold the mutex. Looks up with find, so asking about an
  // unknown anchor adds no empty list. The anchor does not count as her own administrator unless
  // listed.
  bool isAdmin(const std::string& anchor, const std::string& uid) {
    auto it = admins.find(anchor);
    return it != admins.end() && std::find(it->second.begin(), it->second.end(), uid) != it->second.end();
  }
};

// Guards the registry, not the states in it. It is released before a state's own mutex is taken,
// so the two are not held together here.
std::mutex gModerationMutex;
// Held weakly: the state lives as long as the server's handlers that hold it, so a
// later server at the same address never finds an old one's state.
std::vector<std::pair<const DevServer*, std::weak_ptr<Moderation>>>& moderationRegistry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<Moderation>>> r;
  return r;
}

std::shared_ptr<Moderation> moderationOf(const DevServer& server) {
  std::lock_guard lock(gModerationMutex);
  // An entry whose state is gone fails to lock and is passed over, so an old entry at the same
  // address does not end the search.
  for (auto& [s, m] : moderationRegistry())
    if (s == &server)
      if (auto alive = m.lock()) return alive;
  return nullptr;
}


// Takes the state's mutex itself, so call it without holding it: std::mutex is not recursive. The
// first source that knows the live wins, and the room is returned as a copy, usable after the lock
// is gone.
std::optional<ModeratedRoom> roomOf(const DevServer& server, Moderation& m, long long liveId) {
  {
    std::lock_guard lock(m.mutex);
    auto it = m.extraRooms.find(liveId);
    if (it != m.extraRooms.end()) return it->second;
  }
  // Every room a person can enter: the anchors' own lives (started from the app),
  // the listed ones and the sample lives, then the sample lives that are not on the air.
  if (auto r = enterableLiveRoom(server, liveId)) return ModeratedRoom{r->room.anchor.uid, r->room.conversationId};
  for (const auto& r : sampleLiveRooms("", LiveOptions{}))
    if (r.room.liveId == liveId) return ModeratedRoom{r.room.anchor.uid, r.room.conversationId};
  // Last resort: an account may be live under this id without being in the room lists. The
  // conversation is then built from the id, so live 1001 gives "room-1001".
  if (auto accounts = accountsOf(server))
    if (std::string uid = accounts->anchorOfLiveNow(liveId); !uid.empty())
      return ModeratedRoom{uid, "room-" + std::to_string(liveId)};
  return std::nullopt;
}

// The rooms the anchor is live in now, by live.
std::vector<std::pair<long long, ModeratedRoom>> liveRoomsOf(const DevServer& server, Moderation& m,
                                                             const std::string& anchor) {
  std::vector<std::pair<long long, ModeratedRoom>> out;
  {
    std::lock_guard lock(m.mutex);
    for (const auto& [liveId, room] : m.extraRooms)
      if (room.anchorUid == anchor) out.push_back({liveId, room});
  }
  // Rooms added by hand are already in the list and are skipped by live id, so that one room does
  // not hear the same change twice.
  for (const auto& r : enterableLiveRooms(server))
    if (r.room.status && r.room.anchor.uid == anchor &&
        std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == r.room.liveId; }))
      out.push_back({r.room.liveId, ModeratedRoom{anchor, r.room.conversationId}});
  return out;
}

// A user as the card and the administrator list show it; nothing for a stranger.
std::optional<os::Dictionary> userDictionary(const DevServer& server, const std::string& uid) {
  long long number = 0;
  try {
    // Throws for an empty text, one that starts with no number, or one too large; all mean a
    // stranger. Trailing letters pass, but the lookups below compare the whole text, so "12ab" is
    // not taken for user 12.
    number = std::stoll(uid);
  } catch (...) {
    return std::nullopt;
  }
  if (auto accounts = accountsOf(server))
    if (auto u = accounts->user(uid)) {
      os::Dictionary d{{"uid", number}, {"name", u->name}, {"level", static_cast<long long>(u->level)},
                       {"gender", static_cast<long long>(u->gender)}};
      // The user's picture, or the drawn face of a user without one.
      if (std::string head = accounts->headOf(*u); !head.empty()) d.set("head", head);
      if (std::string head = accounts->headOf(*u, true); !head.empty()) d.set("headHD", head);
      if (!u->city.empty()) d.set("city", u->city);
      if (!u->about.empty()) d.set("about", u->about);
      return d;
    }
  // An anchor of the sample lives may have no account; the card is then filled from the live's own
  // anchor data.
  for (const auto& r : sampleLiveRooms("", LiveOptions{}))
    if (r.room.anchor.uid == uid)
      return os::Dictionary{{"uid", number}, {"name", r.room.anchor.name}, {"level", r.room.anchor.level},
                            {"city", r.room.anchor.city}, {"gender", 1LL}};
  return std::nullopt;
}

std::string nameOf(const DevServer& server, const std::string& uid) {
  auto d = userDictionary(server, uid);
  return d ? d->get("name").plainText() : uid;
}

// The room hears of a change as a room message about the user acted on.
void announce(const DevServer& server, Moderation& m, const ModeratedRoom& room, long long liveId, int type,
              const std::string& uid, const std::string& body) {
  // Copied under the lock and used after it, so that the user lookup and the publishing do not
  // hold up other calls.
  ImRelay* relay;
  {
    std::lock_guard lock(m.mutex);
    relay = m.relay;
  }
  if (!relay || room.conversationId.empty()) return;
  auto user = userDictionary(server, uid);
  os::Dictionary message{{"type", type},          {"uid", uid},   {"roomId", liveId},
                         {"body", body},          {"time", timeText()},
                         {"conversationId", room.conversationId}};
  // A user who cannot be found is named by uid, and the message then carries no level or picture.
  message.set("name", user ? user->get("name") : os::Value(uid));
  if (user) {
    message.set("level", user->get("level"));
    if (user->contains("head")) message.set("head", user->get("head"));
  }
  // The message about the change travels inside an outer one of type 30; the inner type, 31 to 34,
  // tells which change it was.
  os::Dictionary envelope{{"type", 30}, {"body", message}};
  relay->publishToRoom(room.conversationId, os::json::write(os::Value(envelope)).text);
}

Reply moderationRefusal(const std::string& msg) { return Reply::json(refused(msg)); }

// Types 1 and 2 appoint and remove an administrator, 3 and 4 silence and lift a silence. Checks
// that need no shared state come first, then the rights and the change under one lock, then the
// relay and the announcements.
Reply adminOperate(const DevServer& server, Moderation& m, const CallRecord& call) {
  std::string caller = signedInCaller(server, call);
  os::Dictionary p = call.params.dict();
  // The uid sent must be the signed-in caller's own, so nobody acts in another user's name.
  if (caller.empty() || p.get("uid").plainText() != caller) return moderationRefusal("登录已失效，请重新登录");
  long long type = p.get("type").toInt();
  std::string tid = p.get("tid").plainText();
  if (type < 1 || type > 4) return moderationRefusal("操作类型错误");
  if (tid.empty() || !userDictionary(server, tid)) return moderationRefusal("用户不存在");
  bool inRoom = p.contains("lid");
  long long liveId = inRoom ? p.get("lid").toInt() : 0;
  // Without a live the caller stands as the anchor, so a removal works on the caller's own list.
  // The other types need a live and are refused below.
  ModeratedRoom room{caller, {}};
  if (inRoom) {
    auto found = roomOf(server, m, liveId);
    if (!found) return moderationRefusal("直播不存在");
    room = *found;
  } else if (type != 2) {
    return moderationRefusal("直播不存在");
  }
  if (tid == caller) return moderationRefusal("不能对自己操作");
  if (tid == room.anchorUid) return moderationRefusal("不能对主播操作");

  std::string result;
  int announcement = 0;
  std::string body;
  std::string name = nameOf(server, tid);
  {
    // The rights, the limit and the change share one lock: two appointments at once cannot both
    // take the last place. The block ends before the announcements, which lock the same mutex
    // again.
    std::lock_guard lock(m.mutex);
    bool isAnchor = caller == room.anchorUid;
    if (type <= 2 && !isAnchor) return moderationRefusal("只有主播可以设置管理员");
    // Silencing is open to the anchor and to her administrators; appointing and removing, checked
    // above, to the anchor alone.
    if (type >= 3 && !isAnchor && !m.isAdmin(room.anchorUid, caller)) return moderationRefusal("您没有管理权限");
    auto& list = m.admins[room.anchorUid];
    auto at = std::find(list.begin(), list.end(), tid);
    switch (type) {
      case 1:
        if (at != list.end()) return moderationRefusal("该用户已是管理员");
        if (static_cast<int>(list.size()) >= kMaxAdmins) return moderationRefusal("管理员人数已达上限");
        list.push_back(tid);
        result = "设置管理员成功";
        body = name + "被主播设为管理员";
        break;
      case 2:
        if (at == list.end()) return moderationRefusal("该用户不是管理员");
        list.erase(at);
        result = "撤销管理员成功";
        body = name + "被主播撤销管理员";
        break;
      case 3:
        // The insert is also the check: it reports false when the pair is already there, and
        // nothing changes.
        if (!m.silenced.insert({liveId, tid}).second) return moderationRefusal("该用户已被禁言");
        result = "禁言成功";
        body = name + "被禁言";
        break;
      default:
        if (!m.silenced.erase({liveId, tid})) return moderationRefusal("该用户未被禁言");
        result = "解除禁言成功";
        body = name + "被解除禁言";
        break;
    }
    // Appointing gives 31, removing 32, silencing 33 and lifting a silence 34.
    announcement = 30 + static_cast<int>(type);
  }
  if (announcement == 33 || announcement == 34) {
    // The broker refuses a silenced member's lines too, not only the member's app.
    ImRelay* relay;
    {
      std::lock_guard lock(m.mutex);
      relay = m.relay;
    }
    if (relay && !room.conversationId.empty()) relay->setSilenced(room.conversationId, tid, announcement == 33);
  }
  if (inRoom) {
    announce(server, m, room, liveId, announcement, tid, body);
  } else {
    // A removal from the administrator list names no live: the anchor's rooms on the
    // air hear it, so a removed administrator there loses the manage menu at once.
    for (const auto& [live, onAir] : liveRoomsOf(server, m, caller)) announce(server, m, onAir, live, announcement, tid, body);
  }
  return Reply::json(ok({{"result", result}}));
}

Reply adminList(const DevServer& server, Moderation& m, const CallRecord& call) {
  std::string caller = signedInCaller(server, call);
  if (caller.empty() || call.params.dict().get("uid").plainText() != caller) return moderationRefusal("登录已失效，请重新登录");
  std::vector<std::string> uids;
  {
    std::lock_guard lock(m.mutex);
    // Copied so that the user lookups below run without the lock.
    uids = m.admins[caller];
  }
  os::Array list;
  for (const auto& uid : uids) {
    auto d = userDictionary(server, uid);
    if (!d) continue;
    d->set("uid", uid);  // the list's uids are texts
    list.push_back(*d);
  }
  // "num" is the limit of administrators, not how many are listed.
  return Reply::json(ok({{"list", list}, {"num", static_cast<long long>(kMaxAdmins)}}));
}

// Open to a caller who is not signed in, who gets no follow and no blacklist relation. The lookups
// in accounts and wallet are done before the moderation lock is taken.
Reply userCard(const DevServer& server, Wallet& wallet, Moderation& m, const CallRecord& call) {
  std::string caller = signedInCaller(server, call);
  os::Dictionary p = call.params.dict();
  std::string tid = p.get("tid").plainText();
  auto user = userDictionary(server, tid);
  if (!user) return moderationRefusal("用户不存在");
  std::string anchor = p.get("anchorId").plainText();
  long long liveId = p.get("liveId").toInt();
  auto accounts = accountsOf(server);
  bool follows = accounts && !caller.empty() && accounts->follows(caller, tid);
  long long black = 0;
  // The two directions add up: 1 for caller to user, 2 for user to caller, so 3 means both and 0
  // neither.
  if (accounts && !caller.empty())
    black = (accounts->isBlacklisted(caller, tid) ? 1 : 0) + (accounts->isBlacklisted(tid, caller) ? 2 : 0);
  os::Dictionary counters{{"fansNum", 0LL}, {"scoreReceive", 0LL}, {"jewelSend", 0LL}};
  if (accounts)
    if (auto u = accounts->user(tid)) {
      counters.set("fansNum", static_cast<long long>(accounts->fansOf(tid).size()));
      // What the user received and sent in gifts, as the home page counts it.
      counters.set("scoreReceive", static_cast<long long>(u->scoreReceive));
      counters.set("jewelSend", static_cast<long long>(u->jewelSend));
      // Runs last because it takes the counters set above and its answer replaces them.
      counters = wallet.giftCounters(tid, counters);
    }
  std::lock_guard lock(m.mutex);
  return Reply::json(ok({{"user", *user},
                         {"userValue", counters},
                         {"relation", follows},
                         {"relationBlack", black},
                         {"relationAdmin", m.isAdmin(anchor, tid)},
                         {"forbid", m.silenced.count({liveId, tid}) > 0}}));
}

}  // namespace moderation_world

using namespace moderation_world;

void installModeration(DevServer& server) {
  // Installing again (after the lives were installed anew) keeps what was decided.
  auto m = moderationOf(server);
  // The local pointer keeps a found state alive while the handlers that held it are replaced
  // below.
  if (!m) {
    m = std::make_shared<Moderation>();
    std::lock_guard lock(gModerationMutex);
    auto& r = moderationRegistry();
    // Drops this address's old entry along with the expired ones, so a server has one entry at
    // most.
    r.erase(std::remove_if(r.begin(), r.end(), [&](auto& e) { return e.first == &server || e.second.expired(); }),
            r.end());
    r.push_back({&server, m});
  }
  const DevServer* raw = &server;
  server.setHandler("admin.operate", [raw, m](const CallRecord& call) { return adminOperate(*raw, *m, call); });
  server.setHandler("admin.list", [raw, m](const CallRecord& call) { return adminList(*raw, *m, call); });
  Wallet* wallet = &walletOf(server);
  // Type 3 is answered here; the other types go to the handler that was there before, or are
  // refused when there was none.
  server.wrapHandler("user.infoFree", [raw, wallet, m](CommandHandler others) -> CommandHandler {
    return [raw, wallet, m, others](const CallRecord& call) {
      if (call.params.dict().get("type").toInt() == 3) return userCard(*raw, *wallet, *m, call);
      return others ? others(call) : Reply::json(refused("不支持的类型"));
    };
  });
  onRoomEntry(server, [raw, m](const std::string& caller, long long liveId, os::Dictionary& answer) {
    // Must come before the lock, since roomOf takes the same mutex. With no room found the entrant
    // is no administrator, but a silence is still looked up by live.
    auto room = roomOf(*raw, *m, liveId);
    std::lock_guard lock(m->mutex);
    answer.set("admin", room && m->isAdmin(room->anchorUid, caller) ? 1LL : 0LL);
    answer.set("forbid", m->silenced.count({liveId, caller}) > 0);
  });
  server.setHandler("live.petlive", [](const CallRecord& call) {
    if (call.params.dict().get("action").plainText() != "loadLivePet") return Reply::json(refused("不支持的操作"));
    // No anchor of the sample world carries an elf into a room.
    return Reply::json(ok({{"result", 1LL}}));
  });
}

void linkModerationRelay(DevServer& server, ImRelay& relay) {
  if (auto m = moderationOf(server)) {
    std::lock_guard lock(m->mutex);
    m->relay = &relay;
  }
}

// Adding the same live again replaces its room. roomOf asks these rooms first, so one added here
// hides a listed room of the same id.
void addModeratedRoom(DevServer& server, long long liveId, const std::string& anchorUid,
                      const std::string& conversationId) {
  if (auto m = moderationOf(server)) {
    std::lock_guard lock(m->mutex);
    m->extraRooms[liveId] = ModeratedRoom{anchorUid, conversationId};
  }
}

// Appoints directly: no limit is checked and no room is told. A user already on the list is not
// added twice.
void appointAdministrator(DevServer& server, const std::string& anchorUid, const std::string& uid) {
  if (auto m = moderationOf(server)) {
    std::lock_guard lock(m->mutex);
    auto& list = m->admins[anchorUid];
    if (std::find(list.begin(), list.end(), uid) == list.end()) list.push_back(uid);
  }
}

bool isAdminOf(DevServer& server, const std::string& anchorUid, const std::string& uid) {
  auto m = moderationOf(server);
  if (!m) return false;
  std::lock_guard lock(m->mutex);
  return m->isAdmin(anchorUid, uid);
}

// Answers for this one live; false too when moderation was not installed.
bool isSilenced(DevServer& server, long long liveId, const std::string& uid) {
  auto m = moderationOf(server);
  if (!m) return false;
  std::lock_guard lock(m->mutex);
  return m->silenced.count({liveId, uid}) > 0;
}

}  // namespace devserver::world
