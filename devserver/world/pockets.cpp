// The sample world's red pockets (see Pockets.h).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

// Named, not anonymous: the sources compile in batches.
namespace pockets_world {

std::string plainText(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNumber()) return std::to_string(v.toInt());
  return "";
}

// Decimal digits only (ids and amounts as the client sends them).
std::optional<long long> decimal(const os::Value& v) {
  std::string s = plainText(v);
  if (s.empty() || s.size() > 12) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(s);
}

struct Person {
  std::string uid, name, head;
  long long level = 1;
};

struct Grab {
  Person who;
  long long jewel = 0;
  double time = 0;
};

struct Pocket {
  long long id = 0;
  long long liveId = 0;
  Person sender;
  long long jewel = 0;
  std::vector<long long> shares;  // still to be grabbed, in order
  long long num = 0;
  std::vector<Grab> grabs;
  double timeStart = 0;
  double timeEnd = 0;  // when the last share went (0: not yet)
  bool returned = false;  // timed out, and what was left went back to the sender
  // Who gets back what nobody grabbed, when another than the sender paid (unset: the
  // sender's wallet).
  std::function<void(long long)> refund;

  bool empty() const { return shares.empty(); }
  long long remaining() const {
    long long r = 0;
    for (long long s : shares) r += s;
    return r;
  }
  const Grab* grabOf(const std::string& uid) const {
    for (const auto& g : grabs)
      if (g.who.uid == uid) return &g;
    return nullptr;
  }
  long long endSec() const { return timeEnd > 0 ? static_cast<long long>(timeEnd - timeStart) : 0; }

  os::Dictionary dictionary() const {
    return os::Dictionary{{"id", id},
                          {"liveId", liveId},
                          {"uid", sender.uid},
                          {"name", sender.name},
                          {"head", sender.head},
                          {"tid", 0},
                          {"type", 0},
                          {"state", empty() ? "2" : "1"},
                          {"jewel", jewel},
                          {"jewelRemain", remaining()},
                          {"num", num},
                          {"numRemain", static_cast<long long>(shares.size())},
                          {"timeStart", static_cast<long long>(timeStart)},
                          {"timeEnd", static_cast<long long>(timeEnd)},
                          {"supportUser", ""}};
  }
};

// `total` diamonds in `n` shares of at least 1 each, the luck of the draw deciding
// the rest; the shares add up to the total.
std::vector<long long> split(long long total, long long n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<long long> out;
  long long left = total;
  for (long long i = n; i > 1; --i) {
    long long most = std::max<long long>(1, 2 * left / i);  // twice the fair share, at most
    most = std::min(most, left - (i - 1));
    long long share = std::uniform_int_distribution<long long>(1, std::max<long long>(1, most))(rng);
    out.push_back(share);
    left -= share;
  }
  out.push_back(left);
  return out;
}

class PocketsWorld final : public Pockets {
 public:
  explicit PocketsWorld(DevServer& server) : server_(server) {}

  void setClock(std::function<double()> clock) override {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
  }
  void setRelay(ImRelay* relay) override {
    std::lock_guard lock(mutex_);
    relay_ = relay;
  }
  void paidBy(long long packetId, std::function<void(long long)> refund) override {
    std::lock_guard lock(mutex_);
    if (auto it = pockets_.find(packetId); it != pockets_.end()) it->second.refund = std::move(refund);
  }

  Reply answer(const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    long long type = p.get("type").toInt();
    returnTimedOut();
    auto liveId = decimal(p.get("liveId"));
    if (!liveId) return Reply::json(refused("参数错误"));
    if (type == 1) return Reply::json(terms());
    // Every other kind is about the signed-in user.
    std::string uid = signedInCaller(server_, call);
    if (uid.empty() || plainText(p.get("uid")) != uid) return Reply::json(refused("登录已失效，请重新登录"));
    // A room's red pockets are for its members: only those let into it send, list,
    // look at or grab them (and a member silenced there sends none).
    if (type >= 2 && type <= 5 && !speaksInRoom(server_, call, uid, *liveId)) {
      // A pocket for a live that is not on the air says so first, as it always did.
      if (type == 2 && !isRunningLive(server_, *liveId)) return Reply::json(refused("直播不存在"));
      return Reply::json(refused(kNotInRoomText));
    }
    switch (type) {
      case 2:
        return Reply::json(send(*liveId, person(uid), p.get("jewel"), paidLineRefusal(server_, call, uid, *liveId)));
      case 3: {
        auto packetId = decimal(p.get("packetId"));
        if (!packetId) return Reply::json(refused("红包不存在"));
        if (p.contains("currPage")) return Reply::json(records(*liveId, *packetId, p.get("currPage").toInt()));
        return Reply::json(state(*liveId, *packetId, uid));
      }
      case 4: {
        auto packetId = decimal(p.get("packetId"));
        if (!packetId) return Reply::json(refused("红包不存在"));
        return Reply::json(grab(*liveId, *packetId, person(uid)));
      }
      case 5:
        return Reply::json(list(*liveId, uid));
      default:
        return Reply::json(refused("操作失败"));
    }
  }

 private:
  double now() const { return clock_ ? clock_() : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }
  bool timedOut(const Pocket& k) const { return !k.empty() && now() - k.timeStart >= kLifetime; }

  // The diamonds nobody grabbed from a pocket past its lifetime go back to whoever
  // paid for it (its sender, unless another paid), once; looked at whenever the
  // pockets are asked about.
  void returnTimedOut() {
    std::vector<std::pair<std::function<void(long long)>, long long>> refunds;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, k] : pockets_) {
        if (k.returned || !timedOut(k)) continue;
        k.returned = true;
        std::function<void(long long)> back = k.refund;
        if (!back) back = [this, uid = k.sender.uid](long long jewel) { walletOf(server_).addDiamonds(uid, jewel); };
        refunds.emplace_back(std::move(back), k.remaining());
      }
    }
    for (const auto& [back, jewel] : refunds) back(jewel);
  }

  Person person(const std::string& uid) {
    Person who{uid, "用户" + uid, "", 1};
    if (auto accounts = accountsOf(server_))
      if (auto a = accounts->user(uid)) {
        if (!a->name.empty()) who.name = a->name;
        who.head = accounts->headOf(*a);  // a drawn face when the user has no picture
        who.level = a->level;
      }
    return who;
  }

  os::Dictionary terms() {
    return ok({{"minHilt", kMinHilt}, {"yesTop", 520}, {"userName", "小青"}});
  }

  // `refusal`: why the sender may not put paid lines into the live's room, if it may
  // not (paidLineRefusal). The pocket is kept and paid only once the room heard of it.
  os::Dictionary send(long long liveId, const Person& sender, const os::Value& jewelText,
                      const std::optional<std::string>& refusal) {
    auto jewel = decimal(jewelText);
    if (!jewel || *jewel < kMinHilt) return refused("金额不少于" + std::to_string(kMinHilt) + "钻");
    if (!isRunningLive(server_, liveId)) return refused("直播不存在");
    if (refusal) return refused(*refusal);
    Pocket k;
    k.liveId = liveId;
    k.sender = sender;
    k.jewel = *jewel;
    k.num = std::clamp(*jewel / kShareUnit, 1LL, kMostShares);
    // No line is longer than one with the widest id: one the room could not take is
    // refused before anything is charged.
    k.id = std::numeric_limits<long long>::max();
    if (!ImRelay::fitsRoom(roomEnvelope(line(k, 15)))) return refused(kNotDeliveredText);
    Wallet& wallet = walletOf(server_);
    if (!wallet.spendDiamonds(sender.uid, *jewel))
      return os::Dictionary{{"state", false}, {"result", -1}, {"msg", "钻石余额不足，请充值"}};
    ImRelay* relay;
    {
      std::lock_guard lock(mutex_);
      k.id = ++lastId_;
      k.shares = split(*jewel, k.num, static_cast<std::uint64_t>(k.id));
      k.timeStart = now();
      relay = relay_;
    }
    // Listed and grabbable only once the room has its line: until the broker took it
    // the pocket may yet fail, and then nobody may have grabbed from it.
    if (relay && !relay->deliverToRoom(roomConversationOf(liveId), roomEnvelope(line(k, 15)))) {
      {
        std::lock_guard lock(mutex_);
        withdrawn_[k.id] = liveId;
      }
      wallet.addDiamonds(sender.uid, *jewel);
      // The broker passes no line on after its deadline; should the word that it took
      // one just before have been lost on its way, the members hear next that the
      // pocket is gone, and one who taps its line is told.
      announceEmptied(relay, k);
      return refused(kNotDeliveredText);
    }
    {
      std::lock_guard lock(mutex_);
      pockets_[k.id] = k;
    }
    return os::Dictionary{{"state", true},
                          {"result", 1},
                          {"msg", "红包已发出"},
                          {"currJewel", os::Dictionary{{"jewel", wallet.diamonds(sender.uid)}}},
                          {"packet", k.dictionary()}};
  }

  os::Dictionary state(long long liveId, long long packetId, const std::string& uid) {
    std::lock_guard lock(mutex_);
    Pocket* k = find(liveId, packetId);
    // A pocket taken back is over for everybody, as one that timed out.
    if (!k && isWithdrawn(liveId, packetId))
      return ok({{"packetState", 3}, {"msg", kWithdrawnText}, {"packet", os::Dictionary{{"id", packetId}, {"liveId", liveId}}}});
    if (!k) return refused("红包不存在");
    os::Dictionary reply = terms();
    long long packetState;
    if (const Grab* g = k->grabOf(uid)) {
      packetState = 4;
      reply.set("myBonus", g->jewel);
    } else if (k->empty()) {
      packetState = 2;
      reply.set("endSec", k->endSec());
    } else if (timedOut(*k)) {
      packetState = 3;
      reply.set("msg", kTimedOutText);
    } else {
      packetState = 1;
    }
    reply.set("packetState", packetState);
    reply.set("packet", k->dictionary());
    return reply;
  }

  os::Dictionary records(long long liveId, long long packetId, long long page) {
    std::lock_guard lock(mutex_);
    Pocket* k = find(liveId, packetId);
    if (!k) return refused("红包不存在");
    if (page < 1) return refused("参数错误");
    os::Array list;
    long long most = 0;
    for (const auto& g : k->grabs) most = std::max(most, g.jewel);
    std::size_t from = static_cast<std::size_t>(page - 1) * kRecordsPerPage;
    for (std::size_t i = from; i < k->grabs.size() && i < from + kRecordsPerPage; ++i) {
      const Grab& g = k->grabs[i];
      list.push_back(os::Dictionary{{"packetId", k->id},
                                    {"uid", decimal(os::Value(g.who.uid)).value_or(0)},
                                    {"name", g.who.name},
                                    {"head", g.who.head},
                                    {"level", g.who.level},
                                    {"body", ""},
                                    {"jewel", g.jewel},
                                    {"jewelMost", g.jewel == most ? 1 : 0},
                                    {"time", timeText(static_cast<std::time_t>(g.time))}});
    }
    return ok({{"packetRecords", list}});
  }

  os::Dictionary grab(long long liveId, long long packetId, const Person& who) {
    Pocket copy;
    long long share = 0;
    ImRelay* relay;
    {
      std::lock_guard lock(mutex_);
      Pocket* k = find(liveId, packetId);
      if (!k) return refused(isWithdrawn(liveId, packetId) ? kWithdrawnText : "红包不存在");
      // A red pocket is for the others in the room.
      if (k->sender.uid == who.uid) return refused(kOwnPocketText);
      os::Dictionary reply = terms();
      reply.set("packet", k->dictionary());
      if (k->grabOf(who.uid)) return refused("你已经抢过这个红包了");
      if (k->empty()) {
        reply.set("state", false);
        reply.set("result", -2);
        reply.set("endSec", k->endSec());
        reply.set("msg", "红包已被抢光");
        return reply;
      }
      if (timedOut(*k)) return refused(kTimedOutText);
      share = k->shares.front();
      k->shares.erase(k->shares.begin());
      k->grabs.push_back(Grab{who, share, now()});
      if (k->empty()) k->timeEnd = now();
      copy = *k;
      relay = relay_;
    }
    walletOf(server_).addDiamonds(who.uid, share);
    if (copy.empty()) announceEmptied(relay, copy);
    os::Dictionary reply = terms();
    reply.set("result", 1);
    reply.set("jewelGet", share);
    reply.set("endSec", copy.endSec());
    reply.set("packet", copy.dictionary());
    return reply;
  }

  os::Dictionary list(long long liveId, const std::string& uid) {
    std::lock_guard lock(mutex_);
    os::Array packets;
    for (const auto& [id, k] : pockets_)
      if (k.liveId == liveId && !k.empty() && !timedOut(k) && !k.grabOf(uid)) packets.push_back(k.dictionary());
    return ok({{"packets", packets}});
  }

  Pocket* find(long long liveId, long long packetId) {
    auto it = pockets_.find(packetId);
    return it == pockets_.end() || it->second.liveId != liveId ? nullptr : &it->second;
  }
  bool isWithdrawn(long long liveId, long long packetId) const {
    auto it = withdrawn_.find(packetId);
    return it != withdrawn_.end() && it->second == liveId;
  }

  // Room message 16: the pocket was emptied, on the room's server topic.
  void announceEmptied(ImRelay* relay, const Pocket& k) {
    if (relay) publishRoomMessage(*relay, roomConversationOf(k.liveId), line(k, 16));
  }

  // Room message 15 (a new red pocket, from its sender) or 16 (emptied).
  os::Dictionary line(const Pocket& k, int type) {
    std::string room = roomConversationOf(k.liveId);
    os::Dictionary message{{"type", type},
                           {"body", std::to_string(k.id)},
                           {"roomId", k.liveId},
                           {"uid", type == 15 ? k.sender.uid : std::string("10000")},
                           {"name", type == 15 ? k.sender.name : std::string("系统通知")},
                           {"level", type == 15 ? k.sender.level : 0},
                           {"time", timeText(static_cast<std::time_t>(now()))},
                           {"conversationId", room}};
    if (type == 15 && !k.sender.head.empty()) message.set("head", k.sender.head);
    return message;
  }

  DevServer& server_;
  std::mutex mutex_;
  std::function<double()> clock_;
  ImRelay* relay_ = nullptr;
  long long lastId_ = 0;
  std::map<long long, Pocket> pockets_;
  // Pockets whose line the room did not take in time, by id: their live.
  std::map<long long, long long> withdrawn_;
};

std::mutex gPocketsMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<PocketsWorld>>>& pocketRegistry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<PocketsWorld>>> r;
  return r;
}

}  // namespace pockets_world

using pockets_world::PocketsWorld;
using pockets_world::gPocketsMutex;
using pockets_world::pocketRegistry;

void installPockets(DevServer& server) {
  auto world = std::make_shared<PocketsWorld>(server);
  {
    std::lock_guard lock(gPocketsMutex);
    auto& r = pocketRegistry();
    std::erase_if(r, [&](const auto& e) { return e.first == &server || e.second.expired(); });
    r.emplace_back(&server, world);
  }
  server.setHandler("live.packet", [world](const CallRecord& call) { return world->answer(call); });
}

std::shared_ptr<Pockets> pocketsOf(const DevServer& server) {
  std::lock_guard lock(gPocketsMutex);
  for (auto& [s, w] : pocketRegistry())
    if (s == &server) return w.lock();
  return nullptr;
}

void linkPocketsRelay(const DevServer& server, ImRelay& relay) {
  if (auto w = pocketsOf(server)) w->setRelay(&relay);
}

}  // namespace devserver::world
