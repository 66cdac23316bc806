// Elves: receivable elves, each user's elves and eggs with their hatching end times,
// advancing and sublimation, the backpack, the shop with its stock and daily limits
// per item, and the carried elf's slogans. The state lives with the server (one per
// DevServer) and is kept per uid; times come from elvesClock (real time unless a
// test hands in its manual clock).
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/SamplePictures.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"

namespace devserver::world {

namespace {

// Guards gClock, which is shared by the whole process rather than kept per server. nowSeconds runs
// the clock function while holding this lock, so a test clock must not call setElvesClock or
// nowSeconds itself, or it would deadlock.
std::mutex gClockMutex;
std::function<double()> gClock;

double nowSeconds() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  if (gClock) return gClock();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One elf or egg. hatchEnd has a meaning just while status is 1, and it is an absolute time on the
// nowSeconds scale, so remaining time is derived when asked for and not stored.
struct Elf {
  long long id = 0;
  long long kind = 0;  // receivable kind it came from
  std::string nick, ico, remark, upTwoNick, upTwoIco;
  long long status = 0;  // 0 egg, 1 hatching, 2 grown
  long long hatchLength = 2 * 3600;
  double hatchEnd = 0;
  long long needJewel = 20;
  long long level = 1, exp = 0;
  long long rareId = 1, attr = 1;
  // The value 2 also occurs: advanced, but still below kAscendLevel. updateCanUp derives 0 to 3
  // from level and advanced, while 4 is set by doPetAscend.
  long long canUp = 0;  // 0 below the advance level, 1 can advance, 3 can sublimate, 4 done
  bool isShow = false;
  bool advanced = false;
  double expIncrease = 0, profitIncrease = 0, buyIncrease = 0;
};

// Items are built with positional initialisers, so the order of these fields matters: id, name,
// ico, remark, type, num, expPlus, petKind.
struct Item {
  long long id = 0;
  std::string name, ico, remark;
  long long type = 1;  // 1 plain, 2 pieces of an elf, 3 plain, 4 food
  long long num = 0;
  long long expPlus = 0;
  long long petKind = 0;  // pieces: the elf kind they belong to
};

// Also filled by position in World's constructor. openStock and openUserStock are switches: stock
// counts just when openStock is nonzero, and dailyLimit just when openUserStock is nonzero.
struct ShopItem {
  long long id = 0;
  std::string name, ico, remark;
  long long price = 0, type = 1;
  long long openStock = 0, stock = 0;
  long long openUserStock = 0, dailyLimit = 0;
  long long backId = 0;  // the backpack item a purchase adds to
  long long expPlus = 0, petKind = 0;
};

struct Slogan {
  long long id = 0;
  std::string text;
  long long type = 1, seq = 1, isOpen = 1;
};

// One user's whole state. universalPieces can stand in for pieces of any kind, and advancing and
// composing draw on them after the kind's own pieces.
struct UserElves {
  std::vector<Elf> elves;
  std::map<long long, Item> items;  // backpack by id
  long long universalPieces = 2;
  std::map<long long, long long> boughtToday;  // shop item id -> units
  std::vector<Slogan> slogans;
  bool received = false;
};

// Indexed by the current level: the experience needed to leave it. Index 0 is a filler because
// levels start at 1, and the 0 at level 7 marks the top. Three foods give 300, which is 100 for
// level 1 plus 200 for level 2, so a new elf lands exactly on level 3.
constexpr long long kNextLevelExp[] = {0, 100, 200, 300, 400, 500, 600, 0};
constexpr long long kTopLevel = 7;
constexpr long long kUpLevel = 3;
constexpr long long kAscendLevel = 5;
constexpr long long kAscendJewel = 150;
constexpr long long kUpNeedProp = 1;
constexpr long long kUpNeedPieces = 4;
constexpr long long kAdvanceItemId = 901;  // the advancing item in the backpack
// A received elf reaches the advancing level on the three foods a backpack starts with.
constexpr long long kFoodExp = 100;
constexpr const char* kFoodRemark = "给精灵增加100经验";
// An egg hatches in whole hours, so its card's hours and its countdown agree.
constexpr long long kEggHatchSeconds = 2 * 3600;

std::vector<Slogan> defaultSlogans() {
  return {{1, "欢迎来到直播间", 1, 1, 1}, {2, "点个关注吧", 1, 2, 1}, {3, "谢谢你的礼物", 2, 1, 1},
          {4, "今天也要开心", 2, 2, 0},   {5, "一起来玩吧", 3, 1, 1},   {6, "精灵陪你看直播", 3, 2, 0}};
}

// Builds a catalogue entry, whose id equals its kind; elfPicture recognises it by that. Code that
// puts the result in a user's list must give it another id. The kind must be at least 1, since 0
// would index names at -1; callers holding an elf or item with kind 0 pass 1 instead.
Elf receivable(long long kind) {
  static const char* names[] = {"焰宝", "芽芽", "泡泡"};
  Elf e;
  e.kind = kind;
  e.id = kind;
  e.nick = names[(kind - 1) % 3];
  e.remark = std::string(e.nick) + "是一只可爱的精灵";
  e.attr = kind;
  e.rareId = kind;
  e.upTwoNick = std::string("超级") + e.nick;
  return e;
}

// Users, shop and nextId are guarded by mutex. The methods do not lock: the handlers take the
// mutex and keep it until they return, because they work through references and pointers into this
// state.
struct World {
  std::mutex mutex;
  std::map<std::string, UserElves> users;
  std::vector<ShopItem> shop;
  long long nextId = 1000;
  Wallet* wallet = nullptr;  // the server's one wallet: elf purchases spend its diamonds
  const DevServer* server = nullptr;
  // Takes the diamonds from the caller, who must be signed in as the user it names.
  bool spend(const CallRecord& call, const std::string& uid, long long amount) {
    // The identity check comes first and short-circuits, so a caller signed in as someone else
    // causes no withdrawal. Callers change elves or items after this returns true.
    return signedInCaller(*server, call) == uid && wallet->spendDiamonds(uid, amount);
  }

  // Everything advancing needs is for sale: the item, and the pieces of each kind a
  // user can receive. One limited item is sold out for the day.
  World() {
    shop = {{801, "精灵口粮", "", kFoodRemark, 10, 4, 0, 0, 0, 0, 801, kFoodExp, 0},
            {802, "焰宝碎片", "", "集齐碎片可合成焰宝", 50, 2, 1, 50, 1, 3, 802, 0, 1},
            {804, "精灵大礼包", "", "每日限量供应", 200, 1, 1, 0, 0, 0, 804, 0, 0},
            {805, "芽芽碎片", "", "集齐碎片可合成芽芽", 50, 2, 1, 50, 1, 3, 805, 0, 2},
            {806, "泡泡碎片", "", "集齐碎片可合成泡泡", 50, 2, 1, 50, 1, 3, 806, 0, 3},
            {803, "进阶石", "", "精灵进阶所需道具", 30, 1, 0, 0, 0, 0, kAdvanceItemId, 0, 0}};
  }

  // Finds a user's state or creates it with two eggs and a small backpack on first use. The
  // reference stays valid when other users are added, because std::map does not move its entries.
  UserElves& user(const std::string& uid) {
    auto it = users.find(uid);
    if (it != users.end()) return it->second;
    UserElves u;
    Elf egg1 = receivable(1);
    // Starter ids are the same for each user, so an elf id is unique within one user's list and
    // not across users. That is why a gifted egg gets a new id.
    egg1.id = 101;
    egg1.nick = "精灵蛋";
    egg1.status = 0;
    egg1.hatchLength = kEggHatchSeconds;
    Elf egg2 = receivable(2);
    egg2.id = 102;
    egg2.nick = "神秘精灵蛋";
    egg2.status = 0;
    egg2.hatchLength = 100 * 3600;
    egg2.needJewel = 500;
    u.elves = {egg1, egg2};
    u.items[801] = {801, "精灵口粮", "", kFoodRemark, 4, 3, kFoodExp, 0};
    u.items[801].type = 4;
    u.items[802] = {802, "焰宝碎片", "", "集齐碎片可合成焰宝", 2, 3, 0, 1};
    u.items[802].type = 2;
    // The entry exists with a count of 0, so loadBackProps hides it until a purchase of shop item
    // 803 raises the count.
    u.items[kAdvanceItemId] = {kAdvanceItemId, "进阶石", "", "精灵进阶所需道具", 1, 0, 0, 0};
    u.items[kAdvanceItemId].num = 0;
    u.slogans = defaultSlogans();
    if (uid == kElvesTrainerUid) raised(u);
    return users.emplace(uid, std::move(u)).first->second;
  }

  // An exp of 40 stays below what any level under the top one needs, so the elf is consistent with
  // its level.
  static Elf grown(long long id, long long kind, long long level) {
    Elf e = receivable(kind);
    e.id = id;
    e.status = 2;
    e.level = level;
    e.exp = 40;
    return e;
  }
  // Gives the trainer account an elf for each later stage: the two at level 3 get canUp 1 and the
  // advanced one at level 5 gets 3. One stone, three own pieces and one of the two universal
  // pieces cover exactly one advance of the carried elf.
  static void raised(UserElves& u) {
    Elf carried = grown(201, 1, kUpLevel);
    carried.isShow = true;
    Elf second = grown(203, 2, kUpLevel);
    Elf advanced = grown(202, 3, kAscendLevel);
    advanced.advanced = true;
    advanced.nick = advanced.upTwoNick;
    // Must run after the advanced flag is set and before the insert below, which copies the three
    // elves into the list.
    for (Elf* e : {&carried, &second, &advanced}) updateCanUp(*e);
    u.elves.insert(u.elves.begin(), {carried, advanced, second});
    u.items[kAdvanceItemId].num = 1;
    u.items[802].num = 3;
    u.items[802].petKind = 1;
  }

  // Returns a pointer into the elves vector, or null for an unknown id. Any insert or erase on
  // that vector invalidates it, so copy what is needed first.
  Elf* find(UserElves& u, long long id) {
    for (auto& e : u.elves)
      if (e.id == id) return &e;
    return nullptr;
  }

  // A hatching egg whose end time has passed is grown from then on.
  void settle(Elf& e) {
    // No timer runs: hatching completes when a handler next looks at the egg. A handler that
    // depends on status therefore settles first.
    if (e.status == 1 && nowSeconds() >= e.hatchEnd) grow(e);
  }
  // Shared by timed and paid hatching. The name is taken from the kind again, which drops egg
  // names such as 神秘精灵蛋.
  static void grow(Elf& e) {
    e.status = 2;
    e.nick = receivable(e.kind ? e.kind : 1).nick;
    e.level = 1;
    e.exp = 0;
  }
  static void updateCanUp(Elf& e) {
    if (e.status != 2) return;
    // 4 is final. Without this return a sublimated elf at level 5 or above would fall back to 3
    // and could be charged for sublimation again.
    if (e.canUp == 4) return;
    if (!e.advanced) e.canUp = e.level >= kUpLevel ? 1 : 0;
    else e.canUp = e.level >= kAscendLevel ? 3 : 2;
  }
};

// An egg not yet started reports its full length and a grown elf 0. Rounding up means 0.2 seconds
// left shows as 1, so a hatching egg reaches 0 exactly when settle would let it grow.
long long remainSeconds(const Elf& e) {
  if (e.status == 0) return e.hatchLength;
  if (e.status != 1) return 0;
  return std::max(0LL, static_cast<long long>(std::ceil(e.hatchEnd - nowSeconds())));
}

// The drawn pictures of elves, eggs and items (the artwork's resources/sample), served
// by the server that answers the call: its address is set for the call's duration.
thread_local std::string tPictures;

// Gives an empty string when no server address is set, and the dictionaries then leave the picture
// out. The kind is clamped to the three drawn ones; kind 2 with form "up-" ends in
// /elves/pic/up-2.png.
std::string elfPicture(long long kind, const char* form) {
  if (tPictures.empty()) return "";
  return tPictures + "/elves/pic/" + form + std::to_string(std::clamp(kind, 1LL, 3LL)) + ".png";
}
std::string upTwoPicture(const Elf& e) {
  if (!e.upTwoIco.empty()) return e.upTwoIco;
  return elfPicture(e.kind ? e.kind : 1, "up-");
}
// An elf's own ico wins over the drawn pictures. Otherwise egg 101 of kind 1 shows egg-1.png, the
// catalogue entry with id 1 shows 1.png although its status is also 0, and an advanced elf shows
// up-1.png.
std::string elfPicture(const Elf& e) {
  if (!e.ico.empty()) return e.ico;
  long long kind = e.kind ? e.kind : 1;
  // A kind of the receivable list (its id is the kind) shows the creature, not an egg.
  bool catalogue = e.id == e.kind;
  if (e.status != 2 && !catalogue) return elfPicture(kind, "egg-");
  return e.advanced ? upTwoPicture(e) : elfPicture(kind, "");
}
std::string itemPicture(long long id, const std::string& own) {
  if (!own.empty() || tPictures.empty()) return own;
  return tPictures + "/elves/item/" + std::to_string(id) + ".png";
}

os::Dictionary elfDict(const Elf& e) {
  // The level test keeps the index inside the table and yields 0 at the top level, which the rate
  // below turns into a full 100.
  long long next = e.level < kTopLevel ? kNextLevelExp[e.level] : 0;
  // Percent of the way to the next level, or -1 for anything not grown. Level 3 with 40 of 300
  // gives about 13.3.
  double rate = e.status != 2 ? -1 : (next ? 100.0 * e.exp / next : 100.0);
  long long remain = remainSeconds(e);
  os::Dictionary d{{"id", e.id},
                   {"userPetId", e.id},
                   {"nick", e.nick},
                   {"remark", e.remark},
                   {"status", e.status},
                   {"remainHatchLength", remain},
                   {"remainHatchHours", (remain + 3599) / 3600},
                   {"needJewel", e.needJewel},
                   {"currLevel", e.level},
                   {"currLevelExp", e.exp},
                   {"nextLevelExp", next},
                   {"rate", rate},
                   {"rareId", e.rareId},
                   {"attr", e.attr},
                   {"canUp", e.canUp},
                   {"isShow", e.isShow},
                   {"height", 0.42},
                   {"weight", 6.5},
                   {"upTwoNick", e.upTwoNick}};
  if (std::string ico = elfPicture(e); !ico.empty()) d.set("ico", ico);
  if (std::string up = upTwoPicture(e); !up.empty()) d.set("upTwoIco", up);
  return d;
}

// Level 2 for slogans is repeated in live.pet, which checks it before edits, and in petUseProp,
// which announces it. Change the three together.
os::Dictionary abilityDict(const Elf& e) {
  return os::Dictionary{{"userPetId", e.id},
                        {"hasSlogan", e.level >= 2},
                        {"hasMount", e.advanced},
                        {"expIncrease", e.expIncrease},
                        {"profitIncrease", e.profitIncrease},
                        {"buyIncrease", e.buyIncrease},
                        {"diySloganLevel", 2},
                        {"upLevel", kUpLevel},
                        {"ascendLevel", kAscendLevel},
                        {"expIncreaseLevel", kAscendLevel},
                        {"profitIncreaseLevel", kAscendLevel},
                        {"buyIncreaseLevel", kAscendLevel}};
}

// Takes the uid from the parameters, then from the common fields, then falls back to the demo
// user. It just names whose elves are meant; spend and petSend compare it with the signed-in
// caller before diamonds or eggs move.
std::string uidOf(const CallRecord& call) {
  os::Value v = call.params.dict().get("uid");
  if (v.isNil()) v = call.common.get("uid");
  if (v.isNil()) return kDemoUid;
  return v.isString() ? v.str() : v.description();
}

long long param(const CallRecord& call, const char* key) { return call.params.dict().get(key).toInt(); }

// currPatchNum is the user's universal pieces, not the count of this item. Items of type 2 also
// describe the elf they build, using kind 1 if none is set.
os::Dictionary itemDict(const Item& it, const UserElves& u) {
  os::Dictionary d{{"id", it.id}, {"num", it.num}, {"name", it.name}, {"remark", it.remark},
                   {"type", it.type}, {"expPlus", it.expPlus}, {"currPatchNum", u.universalPieces}};
  if (std::string ico = itemPicture(it.id, it.ico); !ico.empty()) d.set("ico", ico);
  if (it.type == 2) {
    Elf e = receivable(it.petKind ? it.petKind : 1);
    d.set("applyPet", elfDict(e));
    d.set("targePetName", e.nick);
  }
  return d;
}

}  // namespace

// Passing an empty function brings back real time. The change affects all servers in the process.
void setElvesClock(std::function<double()> clock) {
  std::lock_guard<std::mutex> lock(gClockMutex);
  gClock = std::move(clock);
}

void installElves(DevServer& server) {
  // The handlers share ownership of the world, so it lives as long as they do. The world holds
  // plain pointers to the server and its wallet, which must both outlive it.
  auto world = std::make_shared<World>();
  world->wallet = &walletOf(server);
  world->server = &server;
  for (const char* form : {"", "up-", "egg-"})
    for (int kind = 1; kind <= 3; ++kind) {
      // These names must match what elfPicture builds. A picture without sample artwork is not
      // registered.
      std::string name = form + std::to_string(kind) + ".png";
      if (std::string png = sampleArtwork("elves/" + name); !png.empty())
        server.addStaticFile("/elves/pic/" + name, std::move(png), "image/png");
    }
  // Pictures go by backpack id, not shop id, so the advancing stone sold as 803 is registered
  // under 901.
  for (long long id : {801LL, 802LL, 804LL, kAdvanceItemId})
    if (std::string png = sampleArtwork("items/" + std::to_string(id) + ".png"); !png.empty())
      server.addStaticFile("/elves/item/" + std::to_string(id) + ".png", std::move(png), "image/png");
  // Every answer names its pictures by this server's own address.
  auto setHandler = [&server](const std::string& command, auto handler) {
    // The address is read at call time and kept per thread, so two servers answering on different
    // threads do not mix their picture addresses.
    server.setHandler(command, [&server, handler](const CallRecord& call) {
      tPictures = server.baseURL();
      return handler(call);
    });
  };
  // The elf rules page the elf screens open ("精灵玩法").
  server.addStaticFile("/pet/rule.html",
                       "<html><head><meta charset=\"utf-8\"><title>精灵玩法</title></head><body><h1>精灵玩法</h1>"
                       "<p>1. 领取精灵蛋，孵化后得到精灵。</p><p>2. 喂养精灵获得经验，经验满后可进阶。</p>"
                       "<p>3. 进阶后的精灵达到等级后可花费钻石升华，获得专属能力。</p></body></html>",
                       "text/html; charset=utf-8");
  // live.pet
  setHandler("live.pet", [world, &server](const CallRecord& call) {
    const std::string action = call.params.dict().get("action").str();
    // A gift moves an egg out of one user's list: only that user's own session may.
    std::string sender = action == "petSend" ? signedInCaller(server, call) : std::string();
    // Looked up before the world is locked. It stays empty when the server has no accounts, and
    // petSend then refuses.
    std::optional<SampleAccount> target;
    if (action == "petSend") {
      auto accounts = accountsOf(server);
      std::string to = call.params.dict().get("targeId").plainText();
      if (accounts) target = accounts->user(to);
    }
    std::lock_guard<std::mutex> lock(world->mutex);
    UserElves& u = world->user(uidOf(call));
    if (action == "loadCanReces") {
      os::Array list;
      for (long long k = 1; k <= 3; ++k) list.push_back(elfDict(receivable(k)));
      return Reply::json(ok({{"canReces", list}}));
    }
    if (action == "petRece") {
      long long kind = param(call, "petId");
      if (kind < 1 || kind > 3) return Reply::json(refused("没有这只精灵"));
      // A user can receive one elf in total, whatever the kind. It arrives grown rather than as an
      // egg and replaces the one being carried.
      if (u.received) return Reply::json(refused("已领取过精灵"));
      Elf e = receivable(kind);
      e.id = ++world->nextId;
      e.status = 2;
      for (auto& other : u.elves) other.isShow = false;
      e.isShow = true;
      u.elves.insert(u.elves.begin(), e);
      u.received = true;
      return Reply::json(ok(elfDict(e)));
    }
    if (action == "loadUserPets") {
      os::Array list;
      for (auto& e : u.elves) {
        // Settling comes before the dictionary is built, so an egg whose time has run out is
        // already listed as grown.
        world->settle(e);
        list.push_back(elfDict(e));
      }
      return Reply::json(ok({{"userPets", list}}));
    }
    if (action == "loadUserPetInfo") {
      Elf* e = world->find(u, param(call, "userPetId"));
      if (!e) return Reply::json(refused("精灵不存在"));
      world->settle(*e);
      return Reply::json(ok({{"userPetInfo", elfDict(*e)}, {"petRarePrivilege", abilityDict(*e)}}));
    }
    if (action == "petSend") {
      // The sender must be signed in and also be the owner of the list u refers to, since the egg
      // is removed from that list.
      if (sender.empty() || sender != uidOf(call)) return Reply::json(refused("登录已失效，请重新登录"));
      if (!target || target->uid == sender) return Reply::json(refused("用户不存在"));
      Elf* e = world->find(u, param(call, "userPetId"));
      if (!e) return Reply::json(refused("精灵蛋不存在"));
      // Settling first means an egg that has just finished hatching is seen as grown and refused.
      // One still hatching is refused too.
      world->settle(*e);
      if (e->status != 0) return Reply::json(refused("只能赠送未孵化的精灵蛋"));
      // Copied before the erase below, after which e no longer points to this egg.
      Elf egg = *e;
      egg.isShow = false;
      egg.id = ++world->nextId;  // ids are the receiver's own from now on
      u.elves.erase(u.elves.begin() + (e - u.elves.data()));
      // A receiver who has no state yet gets the starter eggs and backpack here, and the gift is
      // added after them.
      world->user(target->uid).elves.push_back(egg);
      return Reply::json(ok());
    }
    if (action == "showPet") {
      Elf* e = world->find(u, param(call, "userPetId"));
      if (!e || e->status != 2) return Reply::json(refused("精灵不存在"));
      bool show = param(call, "isShow") != 0;
      // At most one elf is carried, so the flag is cleared on the whole list first. With isShow 0
      // the user ends up carrying none.
      for (auto& other : u.elves) other.isShow = false;
      e->isShow = show;
      return Reply::json(ok());
    }
    bool hasSlogan = false;
    // The ability belongs to the carried elf: a level 2 elf that is not shown does not unlock
    // slogans.
    for (auto& e : u.elves) hasSlogan = hasSlogan || (e.isShow && e.level >= 2);
    auto sloganList = [&] {
      os::Array a;
      for (auto& s : u.slogans)
        a.push_back(os::Dictionary{{"id", s.id}, {"slogan", s.text}, {"type", s.type}, {"seq", s.seq}, {"isOpen", s.isOpen}});
      return a;
    };
    if (action == "loadPetSlogan") return Reply::json(ok({{"hasSlogan", hasSlogan}, {"slogans", sloganList()}}));
    if (action == "setSlogan") {
      os::Array list = call.params.dict().get("slogans").array();
      for (const auto& v : list) {
        os::Dictionary s = v.dict();
        for (auto& mine : u.slogans) {
          if (mine.id != s.get("id").toInt()) continue;
          std::string text = s.get("slogan").str();
          // Without the ability a slogan can still be switched on or off, provided its text is
          // sent back unchanged.
          if (!hasSlogan && text != mine.text) return Reply::json(refused("携带的精灵拥有自定义标语能力时可编辑"));
          mine.text = text;
          // A missing isOpen keeps the current switch; any nonzero number is stored as 1.
          if (!s.get("isOpen").isNil()) mine.isOpen = s.get("isOpen").toInt() ? 1 : 0;
        }
      }
      return Reply::json(ok({{"msg", "保存成功"}}));
    }
    if (action == "resetSlogan") {
      u.slogans = defaultSlogans();
      return Reply::json(ok({{"slogans", sloganList()}}));
    }
    return Reply::json(refused("未知操作"));
  });

  // live.pethatch
  setHandler("live.pethatch", [world](const CallRecord& call) {
    std::lock_guard<std::mutex> lock(world->mutex);
    const std::string action = call.params.dict().get("action").str();
    UserElves& u = world->user(uidOf(call));
    Elf* e = world->find(u, param(call, "userPetId"));
    if (!e) return Reply::json(refused("精灵蛋不存在"));
    // Done before the actions, so an egg that finished in the meantime is grown and payHatch
    // refuses it instead of taking diamonds.
    world->settle(*e);
    if (action == "doHatch") {
      if (e->status != 0) return Reply::json(refused("精灵蛋已在孵化"));
      e->status = 1;
      e->hatchEnd = nowSeconds() + static_cast<double>(e->hatchLength);
      return Reply::json(ok({{"remainHatchLength", remainSeconds(*e)}, {"needJewel", e->needJewel}}));
    }
    if (action == "cancelHatch") {
      if (e->status != 1) return Reply::json(refused("精灵蛋未在孵化"));
      // The time already spent is lost: the next doHatch counts from the full hatchLength again.
      e->status = 0;
      return Reply::json(ok());
    }
    if (action == "payHatch") {
      if (e->status != 1) return Reply::json(refused("精灵蛋未在孵化"));
      // The diamonds are taken after the status check and before the egg grows, so a refused
      // payment leaves it hatching.
      if (!world->spend(call, uidOf(call), e->needJewel)) return Reply::json(refused("钻石不足"));
      World::grow(*e);
      return Reply::json(ok(elfDict(*e)));
    }
    return Reply::json(refused("未知操作"));
  });

  // live.petup
  setHandler("live.petup", [world](const CallRecord& call) {
    std::lock_guard<std::mutex> lock(world->mutex);
    const std::string action = call.params.dict().get("action").str();
    UserElves& u = world->user(uidOf(call));
    Elf* e = world->find(u, param(call, "userPetId"));
    if (!e || e->status != 2) return Reply::json(refused("精灵不存在"));
    // canUp is stored, so it is brought in line with the current level before the actions test it.
    World::updateCanUp(*e);
    long long ownPieces = 0;
    for (auto& [id, it] : u.items)
      if (it.type == 2 && it.petKind == e->kind) ownPieces += it.num;
    long long props = u.items.count(kAdvanceItemId) ? u.items[kAdvanceItemId].num : 0;
    // Own pieces are used first and universal ones fill the gap. With 3 own and 2 universal,
    // usePet is 3 and useUniversal is 1, which makes the 4 needed.
    long long usePet = std::min(ownPieces, kUpNeedPieces);
    long long useUniversal = std::min(u.universalPieces, kUpNeedPieces - usePet);
    bool enough = props >= kUpNeedProp && usePet + useUniversal >= kUpNeedPieces;
    if (action == "petUpInfo") {
      if (e->canUp != 1) return Reply::json(refused("精灵还不能进阶"));
      // A result of 0 means the materials suffice. petPatchNum and patchNum are what an advance
      // would use, while currPetPatchNum and currPatchNum are what the user holds.
      os::Dictionary d{{"result", enough ? 0 : 1}, {"userPetId", e->id}, {"needProp", kUpNeedProp},
                       {"currPropNum", props}, {"propName", "进阶石"}, {"petPatchNum", usePet},
                       {"currPetPatchNum", ownPieces}, {"totalNeedPatch", kUpNeedPieces},
                       {"pieceName", receivable(e->kind ? e->kind : 1).nick + "碎片"}, {"patchNum", useUniversal},
                       {"currPatchNum", u.universalPieces}, {"upTwoIco", upTwoPicture(*e)}};
      return Reply::json(ok(d));
    }
    if (action == "doPetUp") {
      if (e->canUp != 1) return Reply::json(refused("精灵还不能进阶"));
      if (!enough) return Reply::json(refused("进阶材料不足"));
      u.items[kAdvanceItemId].num -= kUpNeedProp;
      // Pieces of one kind may lie in several backpack entries, so they are taken in id order.
      // usePet never exceeds the total counted above, so left reaches 0.
      long long left = usePet;
      for (auto& [id, it] : u.items) {
        if (it.type != 2 || it.petKind != e->kind || left == 0) continue;
        long long take = std::min(it.num, left);
        it.num -= take;
        left -= take;
      }
      u.universalPieces -= useUniversal;
      e->advanced = true;
      e->nick = e->upTwoNick;
      // With advanced now set, canUp leaves 1 and a second doPetUp is refused. It becomes 2 at
      // level 3 or 4, and 3 from level 5 on.
      World::updateCanUp(*e);
      os::Dictionary d = elfDict(*e);
      d.set("upTwoIco", upTwoPicture(*e));
      d.set("privilege", 2);
      return Reply::json(ok(d));
    }
    if (action == "petAscendInfo") {
      // A preview that checks the balance without charging. Whether the elf can be sublimated is
      // tested in doPetAscend.
      if (world->wallet->diamonds(uidOf(call)) < kAscendJewel) return Reply::json(refused("钻石不足"));
      return Reply::json(ok({{"ascendNeedJewel", kAscendJewel}, {"privilegeNum", 2}}));
    }
    if (action == "doPetAscend") {
      if (e->canUp != 3) return Reply::json(refused("精灵还不能升华"));
      if (!world->spend(call, uidOf(call), kAscendJewel)) return Reply::json(refused("钻石不足"));
      // Marks the elf as done for good; updateCanUp leaves a 4 alone.
      e->canUp = 4;
      e->expIncrease = 5;
      e->buyIncrease = 3;
      os::Dictionary d = elfDict(*e);
      d.set("upTwoIco", upTwoPicture(*e));
      d.set("privilege", os::Dictionary{{"expIncrease", e->expIncrease}, {"profitIncrease", 0}, {"buyIncrease", e->buyIncrease}});
      return Reply::json(ok(d));
    }
    return Reply::json(refused("未知操作"));
  });

  // live.petbackpack
  setHandler("live.petbackpack", [world](const CallRecord& call) {
    std::lock_guard<std::mutex> lock(world->mutex);
    const std::string action = call.params.dict().get("action").str();
    UserElves& u = world->user(uidOf(call));
    // Handled before the item lookup below, because listing the backpack names no item.
    if (action == "loadBackProps") {
      os::Array list;
      for (auto& [id, it] : u.items)
        if (it.num > 0) list.push_back(itemDict(it, u));
      return Reply::json(ok({{"backProps", list}, {"currPatchNum", u.universalPieces}}));
    }
    auto found = u.items.find(param(call, "backPropId"));
    if (found == u.items.end() || found->second.num <= 0) return Reply::json(refused("道具不足"));
    Item& it = found->second;
    if (action == "petUseProp") {
      Elf* e = world->find(u, param(call, "userPetId"));
      if (!e || e->status != 2 || it.type != 4) return Reply::json(refused("不能使用"));
      it.num -= 1;
      e->exp += it.expPlus;
      // Kept so the code after the loop can tell whether this feeding crossed level 2, where
      // slogans unlock.
      long long before = e->level;
      // One feeding may raise several levels, and the surplus carries over: level 1 with 40 exp
      // plus 100 becomes level 2 with 40. At level 7 the loop stops and exp just adds up.
      while (e->level < kTopLevel && kNextLevelExp[e->level] && e->exp >= kNextLevelExp[e->level]) {
        e->exp -= kNextLevelExp[e->level];
        e->level += 1;
      }
      World::updateCanUp(*e);
      os::Dictionary d = elfDict(*e);
      if (before < 2 && e->level >= 2) {
        os::Dictionary schema = elfDict(*e);
        schema.set("privilege", 1);
        d.set("petUpSchema", schema);
      }
      return Reply::json(ok(d));
    }
    // Composing an egg takes 10 pieces, own ones first. The starting 3 pieces of kind 1 and 2
    // universal ones leave 5 missing.
    long long need = 10;
    long long usePet = std::min(it.num, need);
    long long useUniversal = std::min(u.universalPieces, need - usePet);
    long long missing = need - usePet - useUniversal;
    if (action == "petComposeInfo") {
      if (it.type != 2) return Reply::json(refused("不能合成"));
      os::Dictionary d = itemDict(it, u);
      d.set("totalNeedPatch", missing > 0 ? missing : need);
      d.set("petPatchNum", missing > 0 ? 0 : usePet);
      d.set("patchNum", missing > 0 ? 0 : useUniversal);
      // In this refusal totalNeedPatch is the number still missing, such as 5, whereas the
      // successful answer gives the full 10.
      if (missing > 0) return Reply::json(os::Dictionary{{"state", false}, {"totalNeedPatch", missing}, {"msg", "碎片不足"}});
      return Reply::json(ok(d));
    }
    if (action == "petDoCompose") {
      if (it.type != 2 || missing > 0) return Reply::json(refused("碎片不足"));
      it.num -= usePet;
      u.universalPieces -= useUniversal;
      Elf egg = receivable(it.petKind ? it.petKind : 1);
      // The fresh id is needed: with the catalogue id left in place, elfPicture would show the
      // creature instead of an egg, and two composed eggs of one kind would share an id.
      egg.id = ++world->nextId;
      egg.nick = egg.nick + "蛋";
      egg.status = 0;
      u.elves.push_back(egg);
      return Reply::json(ok(elfDict(egg)));
    }
    return Reply::json(refused("未知操作"));
  });

  // live.petshop
  setHandler("live.petshop", [world](const CallRecord& call) {
    std::lock_guard<std::mutex> lock(world->mutex);
    const std::string action = call.params.dict().get("action").str();
    auto shopDict = [&](const ShopItem& s) {
      os::Dictionary d{{"id", s.id}, {"name", s.name}, {"price", s.price}, {"type", s.type},
                       {"openStock", s.openStock}, {"stock", s.stock}, {"openUserStock", s.openUserStock},
                       {"remark", s.remark}};
      if (std::string ico = itemPicture(s.backId, s.ico); !ico.empty()) d.set("ico", ico);
      // An entry of type 2 must have a petKind of at least 1, since receivable is called here
      // without a fallback.
      if (s.type == 2) d.set("applyPet", os::Dictionary{{"attr", receivable(s.petKind).attr},
                                                         {"rareId", receivable(s.petKind).rareId},
                                                         {"ico", elfPicture(receivable(s.petKind))}});
      return d;
    };
    if (action == "propList") {
      // The whole shop fits on page 1, which is also the default. Later pages are empty.
      long long page = call.params.dict().get("currPage").isNil() ? 1 : param(call, "currPage");
      os::Array list;
      if (page <= 1)
        for (auto& s : world->shop) list.push_back(shopDict(s));
      return Reply::json(ok({{"props", list}}));
    }
    UserElves& u = world->user(uidOf(call));
    ShopItem* s = nullptr;
    for (auto& x : world->shop)
      if (x.id == param(call, "propId")) s = &x;
    if (!s) return Reply::json(refused("商品不存在"));
    // 9999 stands for no daily limit. Item 802 with 1 bought and 50 in stock gives 3 - 1 = 2,
    // while item 804 has no user limit but a stock of 0, so it gives 0.
    long long canBuy = s->openUserStock ? std::max(0LL, s->dailyLimit - u.boughtToday[s->id]) : 9999;
    if (s->openStock) canBuy = std::min(canBuy, std::max(0LL, s->stock));
    if (action == "loadCanBuyNums") return Reply::json(ok({{"canBuyNum", canBuy}, {"name", s->name}}));
    if (action == "propBuy") {
      long long n = param(call, "buyNum");
      if (n <= 0) return Reply::json(refused("购买数量有误"));
      // Besides the limits, this keeps n at 9999 or less, so the price multiplication below cannot
      // overflow.
      if (n > canBuy) return Reply::json(refused("今日可购买数剩余" + std::to_string(canBuy)));
      // Paying is the last step that can refuse. Stock, daily count and backpack change after it,
      // so a failed payment leaves them as they were.
      if (!world->spend(call, uidOf(call), n * s->price))
        return Reply::json(os::Dictionary{{"state", false}, {"result", 28}, {"msg", "钻石余额不足，请前往充值"}});
      if (s->openStock) s->stock -= n;
      u.boughtToday[s->id] += n;
      Item& it = u.items[s->backId];
      // The lookup above creates a blank entry with id 0 for an item the user has not owned. It is
      // filled from the shop entry with a count of 0, and the purchase is then added.
      if (it.id == 0) it = Item{s->backId, s->name, s->ico, s->remark, s->type, 0, s->expPlus, s->petKind};
      it.num += n;
      long long left = s->openUserStock ? std::max(0LL, s->dailyLimit - u.boughtToday[s->id]) : 9999;
      return Reply::json(ok({{"buyNum", n}, {"canBuyNum", left}, {"name", s->name}}));
    }
    return Reply::json(refused("未知操作"));
  });
}

}  // namespace devserver::world
