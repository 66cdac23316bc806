// The gifts of the sample world: the catalogue and its pictures, sending with the
// wallet and the room's gift event, and the contribution rankings.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SamplePictures.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

// ---- the world's state ----

void GiftsWorld::addContribution(const std::string& anchor, long long liveId, const std::string& giver,
                                 long long kernix) {
  std::lock_guard lock(mutex_);
  byLive_[{anchor, liveId}][giver] += kernix;
}

// byLive_ is keyed by anchor first: an anchor's lives lie together, from the first of
// hers on, and her income or ranking looks at hers alone.
long long GiftsWorld::incomeAll(const std::string& anchor) const {
  std::lock_guard lock(mutex_);
  long long sum = 0;
  for (auto it = byLive_.lower_bound({anchor, std::numeric_limits<long long>::min()});
       it != byLive_.end() && it->first.first == anchor; ++it)
    for (const auto& [g, k] : it->second) sum += k;
  return sum;
}

long long GiftsWorld::income(const std::string& anchor, long long liveId) const {
  std::lock_guard lock(mutex_);
  auto it = byLive_.find({anchor, liveId});
  long long sum = 0;
  if (it != byLive_.end())
    for (const auto& [g, k] : it->second) sum += k;
  return sum;
}

std::vector<GiftsWorld::Giver> GiftsWorld::ranking(const std::string& anchor, long long liveId) const {
  std::map<std::string, long long> sums;
  {
    std::lock_guard lock(mutex_);
    for (auto it = byLive_.lower_bound({anchor, std::numeric_limits<long long>::min()});
         it != byLive_.end() && it->first.first == anchor; ++it)
      if (liveId == 0 || it->first.second == liveId)
        for (const auto& [g, k] : it->second) sums[g] += k;
  }
  std::vector<Giver> rows;
  for (const auto& [g, k] : sums) rows.push_back({g, k});
  std::stable_sort(rows.begin(), rows.end(), [](const Giver& a, const Giver& b) { return a.kernix > b.kernix; });
  return rows;
}

long long GiftsWorld::comboStart(const std::string& from, const std::string& to, long long giftCode, bool continues,
                                 long long count) {
  std::lock_guard lock(mutex_);
  long long& running = combos_[{from, to, giftCode}];
  if (!continues) running = 0;
  long long start = running;
  running += count;
  return start;
}

void GiftsWorld::setRelay(ImRelay* relay) {
  std::lock_guard lock(mutex_);
  relay_ = relay;
}

ImRelay* GiftsWorld::relay() const {
  std::lock_guard lock(mutex_);
  return relay_;
}

namespace {

std::mutex gGiftsRegistryMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<GiftsWorld>>>& giftsRegistry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<GiftsWorld>>> r;
  return r;
}

// ---- pictures, encoded by hand (the devserver has zlib but no picture library) ----

// A PNG of one colour with a lighter disc in the middle.
std::string giftPng(int w, int h, int r, int g, int b) {
  double cx = w / 2.0, cy = h / 2.0, rad = std::min(w, h) / 3.0;
  return samplePng(w, h, [=](int x, int y) {
    bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < rad * rad;
    return disc ? std::array<int, 3>{(r + 255) / 2, (g + 255) / 2, (b + 255) / 2} : std::array<int, 3>{r, g, b};
  });
}

// An animated GIF of `frames` frames (a firework: sparks of gold, pink and white
// flying out from the middle over a transparent background), each shown for
// `delayCs` hundredths of a second, looping. The LZW data is sent as 3-bit literal
// codes with a clear code after every two, which every decoder reads and which needs
// no dictionary on this side.
std::string giftGif(int w, int h, int frames, int delayCs) {
  std::string out = "GIF89a";
  auto le16 = [&out](int v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  le16(w);
  le16(h);
  out.push_back(static_cast<char>(0xF1));  // global table of 4 colours
  out.push_back(0);
  out.push_back(0);
  const unsigned char palette[12] = {0, 0, 0, 255, 200, 0, 255, 80, 130, 255, 255, 255};  // 0 transparent
  out.append(reinterpret_cast<const char*>(palette), sizeof palette);
  out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (int f = 0; f < frames; ++f) {
    out += std::string("\x21\xF9\x04\x09", 4);  // restore to background, index 0 transparent
    le16(delayCs);
    out += std::string("\x00\x00", 2);
    out.push_back(0x2C);
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    out.push_back(0);
    out.push_back(2);  // minimum code size
    std::vector<int> codes{4};
    // Twelve sparks on rays from the middle, further out each frame, with a short
    // trail; the colours turn from ray to ray.
    double cx = w / 2.0, cy = h / 2.0, reach = std::min(w, h) * 0.46;
    double head = reach * (f + 1) / frames, spark = std::max(1.5, std::min(w, h) / 32.0);
    int pixels = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int colour = 0;
        for (int ray = 0; ray < 12 && !colour; ++ray) {
          double a = ray * M_PI / 6, dx = std::cos(a), dy = std::sin(a);
          double along = (x + 0.5 - cx) * dx + (y + 0.5 - cy) * dy;
          double across = std::abs((x + 0.5 - cx) * dy - (y + 0.5 - cy) * dx);
          if (across <= spark && along <= head && along >= head - reach * 0.35) colour = 1 + ray % 3;
        }
        codes.push_back(colour);
        if (++pixels % 2 == 0) codes.push_back(4);
      }
    codes.push_back(5);
    std::string data;
    unsigned acc = 0;
    int bits = 0;
    for (int c : codes) {
      acc |= static_cast<unsigned>(c) << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(static_cast<char>(acc & 0xff));
        acc >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) data.push_back(static_cast<char>(acc & 0xff));
    for (std::size_t at = 0; at < data.size(); at += 255) {
      std::size_t n = std::min<std::size_t>(255, data.size() - at);
      out.push_back(static_cast<char>(n));
      out.append(data, at, n);
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

// ---- the catalogue ----

struct SampleGift {
  long long code;
  const char* name;
  long long price;
  long long exp;
  bool isMore;
  long long type;  // 1 banner, 2 GIF, 3 car, -2 sports car, 4 red pocket
  std::array<int, 3> colour;
};

const std::vector<SampleGift>& sampleGifts() {
  static const std::vector<SampleGift> gifts = {
      {1, "棒棒糖", 1, 1, true, 1, {230, 90, 140}},
      {2, "玫瑰", 0, 0, true, 1, {220, 40, 60}},
      {3, "么么哒", 10, 10, true, 1, {250, 120, 160}},
      {4, "啤酒", 5, 5, true, 1, {240, 190, 40}},
      {5, "蛋糕", 20, 20, false, 1, {250, 210, 160}},
      {6, "烟花", 100, 100, false, 2, {90, 60, 200}},
      {7, "跑车", 500, 500, false, 3, {40, 40, 40}},
      {8, "兰博基尼", 1314, 1314, false, -2, {250, 180, 0}},
      {9, "钻戒", 50, 50, true, 1, {120, 200, 250}},
      {10, "飞吻", 2, 2, true, 1, {250, 100, 100}},
      {11, "红包", 0, 0, false, 4, {220, 30, 30}},
  };
  return gifts;
}

const SampleGift* findGift(long long code) {
  for (const auto& g : sampleGifts())
    if (g.code == code) return &g;
  return nullptr;
}

// What the GIF stage shows a type-2 gift for (milliseconds).
constexpr double kGifTimeMs = 3000;

os::Dictionary catalogueEntry(const SampleGift& g, const std::string& host) {
  return os::Dictionary{{"giftCode", g.code},
                        {"giftIcon", host + "/gifts/icon/" + std::to_string(g.code) + ".png"},
                        {"giftName", g.name},
                        {"isMore", g.isMore},
                        {"price", g.price},
                        {"exp", g.exp},
                        {"giftType", g.type}};
}

struct GiftsPerson {
  std::string name, head;
  long long level = 1;
  long long gender = 0;
};

GiftsPerson giftsPerson(const DevServer& server, const std::string& uid) {
  GiftsPerson p;
  p.name = uid;
  if (auto accounts = accountsOf(server))
    if (auto u = accounts->user(uid)) {
      if (!u->name.empty()) p.name = u->name;
      p.head = accounts->headOf(*u);  // a drawn face when the user has no picture
      p.level = u->level;
      p.gender = u->gender;
    }
  return p;
}

// Someone the world knows: an account, or the anchor of one of its rooms.
bool knownPerson(const DevServer& server, const std::string& uid) {
  if (auto accounts = accountsOf(server); accounts && accounts->user(uid)) return true;
  for (const auto& r : enterableLiveRooms(server))
    if (r.room.anchor.uid == uid) return true;
  return false;
}

}  // namespace

std::shared_ptr<GiftsWorld> giftsOf(const DevServer& server) {
  std::lock_guard<std::mutex> lock(gGiftsRegistryMutex);
  for (auto& [s, w] : giftsRegistry())
    if (s == &server) return w.lock();
  return nullptr;
}

void linkGiftsRelay(DevServer& server, ImRelay& relay) {
  if (auto world = giftsOf(server)) world->setRelay(&relay);
}

void installGifts(DevServer& server) {
  auto world = std::make_shared<GiftsWorld>();
  DevServer* raw = &server;
  for (const auto& g : sampleGifts()) {
    std::string code = std::to_string(g.code);
    // The drawn picture of the gift when the artwork has one, else a plain disc.
    std::string icon = sampleArtwork("gifts/" + code + ".png");
    if (icon.empty()) icon = giftPng(60, 60, g.colour[0], g.colour[1], g.colour[2]);
    server.addStaticFile("/gifts/icon/" + code + ".png", std::move(icon), "image/png");
    if (g.type == 2) server.addStaticFile("/gifts/gif/" + code + ".gif", giftGif(96, 96, 10, 8), "image/gif");
    if (g.type == 3)
      for (const char* frame : {"-1", "-2"}) {
        std::string car = sampleArtwork("gifts/car-" + code + frame + ".png");
        if (car.empty()) car = giftPng(120, 60, 200, 30, 30);
        server.addStaticFile("/gifts/car/" + code + frame + ".png", std::move(car), "image/png");
      }
  }

  // The catalogue is the same for everyone; the balance only for its own user (a
  // caller without a session of that user gets 0).
  server.setHandler("gift.giftList", [raw](const CallRecord& call) {
    std::string host = raw->baseURL();
    os::Array gifts;
    for (const auto& g : sampleGifts()) gifts.push_back(catalogueEntry(g, host));
    std::string caller = signedInCaller(*raw, call);
    std::string uid = call.params.dict().get("uid").plainText();
    long long balance = !caller.empty() && caller == uid ? walletOf(*raw).diamonds(uid) : 0;
    return Reply::json(ok({{"balance", balance}, {"gifts", gifts}}));
  });

  // Parameters "fromUid", "toUid", "lid", "giftCode", "giftNum", "flag" (1: a combo
  // press that goes on counting). Only the signed-in sender may send as itself, to a
  // user who is not banned, in a live on the air, to its anchor, when the room lets it
  // put paid lines into it (paidLineRefusal); the gift is charged and credited only
  // once its line reached the room.
  server.setHandler("gift.sendGift", [raw, world](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string from = p.get("fromUid").plainText();
    std::string to = p.get("toUid").plainText();
    long long lid = p.get("lid").toInt();
    long long num = p.get("giftNum").toInt();
    bool combo = p.get("flag").toInt() == 1;
    if (from.empty() || signedInCaller(*raw, call) != from) return Reply::json(refused("登录已失效，请重新登录"));
    const SampleGift* gift = findGift(p.get("giftCode").toInt());
    if (!gift || gift->type == 4 || to.empty() || num < 1 || num > 100000)
      return Reply::json(refused("礼物不存在"));
    if (to == from) return Reply::json(refused("不能给自己送礼物"));
    if (!knownPerson(*raw, to)) return Reply::json(refused("用户不存在"));
    // A banned account receives nothing, and a gift is given in a room on the air (a
    // replay is no room): neither costs the sender anything.
    if (auto accounts = accountsOf(*raw))
      if (auto account = accounts->user(to); account && account->valid != 0)
        return Reply::json(refused("该用户违规操作被封号"));
    // A gift is given in a room on the air (a replay is no room), to its anchor, by
    // someone the room lets put lines into it: nothing else costs the sender anything.
    auto onTheAir = runningRoomOfLive(*raw, lid);
    if (!onTheAir) return Reply::json(refused("直播不存在"));
    if (to != onTheAir->room.anchor.uid) return Reply::json(refused(GiftsWorld::kNotTheAnchorText));
    if (auto why = paidLineRefusal(*raw, call, from, lid)) return Reply::json(refused(*why));
    Wallet& wallet = walletOf(*raw);
    long long cost = gift->price * num;
    ImRelay* relay = world->relay();
    const std::string room = roomConversationOf(lid);
    // The room's line of the gift, with the count it starts from and the live's income
    // after it.
    auto line = [&](long long start, long long total) {
      std::string host = raw->baseURL();
      std::string code = std::to_string(gift->code);
      GiftsPerson sender = giftsPerson(*raw, from), anchor = giftsPerson(*raw, to);
      os::Dictionary event{{"fromUid", from},
                           {"fromHead", sender.head},
                           {"fromName", sender.name},
                           {"toUid", to},
                           {"toName", anchor.name},
                           {"level", sender.level},
                           {"name", gift->name},
                           {"icon", host + "/gifts/icon/" + code + ".png"},
                           {"iconUrl", host + "/gifts/icon/" + code + ".png"},
                           {"price", gift->price},
                           {"total", total},
                           {"giftStartNum", start},
                           {"giftNum", num},
                           {"giftCode", gift->code},
                           {"unit", "个"},
                           {"giftType", gift->type}};
      if (gift->type == 2) {
        event.set("gifUrl", host + "/gifts/gif/" + code + ".gif");
        event.set("gifTime", kGifTimeMs);
      }
      if (gift->type == 3) {
        event.set("png1Url", host + "/gifts/car/" + code + "-1.png");
        event.set("png2Url", host + "/gifts/car/" + code + "-2.png");
      }
      os::Dictionary message{{"type", 10},
                             {"uid", from},
                             {"name", sender.name},
                             {"head", sender.head},
                             {"level", sender.level},
                             {"roomId", lid},
                             {"conversationId", room},
                             {"body", os::json::write(os::Value(event)).text}};
      return roomEnvelope(message);
    };
    // No line is longer than one with the widest numbers: one the room could not take
    // is refused before anything is charged.
    constexpr long long widest = std::numeric_limits<long long>::max();
    if (relay && !ImRelay::fitsRoom(line(widest, widest))) return Reply::json(refused(kNotDeliveredText));
    if (!wallet.spendDiamonds(from, cost))
      return Reply::json(os::Dictionary{{"state", false},
                                        {"result", GiftsWorld::kResultNoBalance},
                                        {"msg", GiftsWorld::kNoBalanceText}});
    long long start = world->comboStart(from, to, gift->code, combo, num);
    // The anchor is credited once the room has the gift; one it did not get is given back.
    if (relay && !relay->deliverToRoom(room, line(start, world->income(to, lid) + cost))) {
      wallet.addDiamonds(from, cost);
      return Reply::json(refused(kNotDeliveredText));
    }
    wallet.addKernix(to, cost);
    wallet.recordGift(from, cost);
    world->addContribution(to, lid, from, cost);
    long long balance = wallet.diamonds(from);
    return Reply::json(ok({{"balance", balance}}));
  });

  // "type" 1: an anchor's total ranking (with "id" also this live's income), 2: one
  // live's ranking, 3: the room counter's amount (this live's income as "incomeAll").
  server.setHandler("gift.giftTop", [raw, world](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string anchor = p.get("uid").plainText();
    long long type = p.get("type").toInt();
    long long lid = p.get("id").toInt();
    long long page = std::max<long long>(1, p.get("pageIndex").toInt());
    if (type == 3) return Reply::json(ok({{"incomeAll", world->income(anchor, lid)}}));
    if (type != 1 && type != 2) return Reply::json(refused("参数错误"));
    if (type == 2 && lid == 0) return Reply::json(ok({{"list", os::Array{}}, {"incomeAll", 0LL}, {"income", 0LL}}));
    auto rows = world->ranking(anchor, type == 2 ? lid : 0);
    os::Array list;
    std::size_t from = static_cast<std::size_t>((page - 1) * GiftsWorld::kTopPageSize);
    for (std::size_t i = from; i < rows.size() && i < from + GiftsWorld::kTopPageSize; ++i) {
      GiftsPerson giver = giftsPerson(*raw, rows[i].uid);
      list.push_back(os::Dictionary{{"uid", rows[i].uid},
                                    {"head", giver.head},
                                    {"name", giver.name},
                                    {"value", rows[i].kernix},
                                    {"level", giver.level},
                                    {"gender", giver.gender}});
    }
    return Reply::json(ok({{"list", list},
                           {"incomeAll", world->incomeAll(anchor)},
                           {"income", lid != 0 ? world->income(anchor, lid) : 0LL}}));
  });

  std::lock_guard<std::mutex> lock(gGiftsRegistryMutex);
  auto& r = giftsRegistry();
  r.erase(std::remove_if(r.begin(), r.end(), [&](auto& e) { return e.first == raw || e.second.expired(); }), r.end());
  r.push_back({raw, world});
}

}  // namespace devserver::world
