// The me area's part of the sample world: live-notice choices per followed anchor,
// feedback received, each user's experience and level, the mounts each user owns and
// the one in use, invitation codes and who bound whose code (the inviter earns
// diamonds in the shared wallet), and the share templates. Every command checks the
// caller's session (the request's uid and login key); state lives with the server.
#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "devserver/world/SamplePictures.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

using os::Array;
using os::Dictionary;
using os::Value;

constexpr std::size_t kMePageSize = 20;
// Diamonds an inviter earns when a new user binds the inviter's code.
constexpr long long kInviteReward = 10;
constexpr std::size_t kMaxFeedbackChars = 1000;
// The most minutes one report of watching counts: a day.
constexpr long long kMostWatchMinutes = 24 * 60;

// A person's time in the rooms of lives, by the rooms' clock: what a report of
// minutes watched can credit. Her rooms count her by stretches (Room.h); time in two
// rooms at once is one time.
struct Stays {
  std::set<long long> open;  // the lives whose rooms she is in
  // The stretches her stays that ended since her last report were counted, none
  // overlapping another, in order (her kKeptStretches latest).
  std::vector<CountedStretch> closed;
  std::optional<double> reportedAt;  // her last report
};

// `s` joins `stretches` (in order, none overlapping): the time either counts.
void addStretch(std::vector<CountedStretch>& stretches, CountedStretch s) {
  auto at = std::lower_bound(stretches.begin(), stretches.end(), s.from,
                             [](const CountedStretch& e, double from) { return e.to < from; });
  auto last = at;
  while (last != stretches.end() && last->from <= s.to) {
    s.from = std::min(s.from, last->from);
    s.to = std::max(s.to, last->to);
    ++last;
  }
  at = stretches.erase(at, last);
  stretches.insert(at, s);
  if (stretches.size() > kKeptStretches) stretches.erase(stretches.begin());
}

std::string meText(const Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

std::size_t utf8Chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Experience at which a level begins.
long long levelStart(long long level) { return 100 * (level - 1) * (level - 1); }

struct LevelState {
  long long level = 1;
  long long value = 0;  // experience reached
  long long today = 0, week = 0;
};

struct Mount {
  long long code = 0;
  std::string title, remark;
  long long rareId = 0;
  long long avaLevel = 1;
};

const std::vector<Mount>& sampleMounts() {
  static const std::vector<Mount> m{{101, "小毛驴", "慢悠悠地进场", 0, 1},
                                    {102, "白马", "潇洒入场", 1, 5},
                                    {103, "跑车", "轰鸣而至", 2, 16},
                                    {104, "火箭", "一飞冲天", 3, 30}};
  return m;
}

struct Feedback {
  std::string uid, content, contact;
};

struct MeWorld {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, int> notices;  // (uid, anchor) -> 0 on, 1 off
  std::vector<Feedback> feedback;
  std::map<std::string, LevelState> levels;
  std::map<std::string, long long> watchedMinutes;               // uid -> minutes watched here
  std::map<std::string, Stays> stays;                            // uid -> her time in rooms
  std::map<std::string, long long> mountInUse;                   // uid -> code (absent: none)
  std::map<std::string, std::string> inviterOf;                  // invitee -> inviter
  std::map<std::string, long long> contributed;                  // invitee -> diamonds earned by the inviter
};

class MeCommands {
 public:
  explicit MeCommands(DevServer& server) : server_(server) {}

  Value answer(const CallRecord& call) {
    Dictionary p = call.params.dict();
    auto accounts = accountsOf(server_);
    if (!accounts) return refused("服务不可用");
    std::string uid = meText(call.common.get("uid"));
    std::string key = meText(call.common.get("loginKey"));
    // The caller's own session: the uid (and a login key, when one is sent) of the
    // request must be the session's.
    if (!accounts->isSignedIn(uid, key)) return refused("登录已失效，请重新登录");
    if (p.contains("uid") && meText(p.get("uid")) != uid) return refused("登录已失效，请重新登录");
    if (p.contains("loginKey") && meText(p.get("loginKey")) != key) return refused("登录已失效，请重新登录");
    std::lock_guard<std::mutex> lock(world_.mutex);
    const std::string& cmd = call.command;
    if (cmd == "mobile.publishNotice") return publishNotice(*accounts, uid, p);
    if (cmd == "service.submitFeedback") return submitFeedback(uid, p);
    if (cmd == "user.level") return level(*accounts, uid, p);
    if (cmd == "live.mount") return mount(uid, p);
    if (cmd == "user.invite") return invite(*accounts, uid, p);
    if (cmd == "mobile.getShareInfo") return shareInfo(p);
    return refused("unknown command " + cmd);
  }

  // A gift `uid` sent was counted: her level follows at once, for everyone who asks.
  void giftRecorded(const std::string& uid) {
    auto accounts = accountsOf(server_);
    if (!accounts || !accounts->user(uid)) return;
    std::lock_guard<std::mutex> lock(world_.mutex);
    currentLevel(*accounts, uid);
  }

  // `uid` entered live `liveId`: once the room counts her, her stay there begins.
  void entered(const std::string& uid, long long liveId) {
    if (!inRoom(uid, liveId)) return;
    std::lock_guard<std::mutex> lock(world_.mutex);
    world_.stays[uid].open.insert(liveId);
  }

  // `uid` is leaving live `liveId`: her stay there ends, with the stretches the room
  // counted her (none while it had dropped her after a silence) since her last report.
  void leaving(const std::string& uid, long long liveId) {
    std::lock_guard<std::mutex> lock(world_.mutex);
    auto person = world_.stays.find(uid);
    if (person == world_.stays.end() || !person->second.open.erase(liveId)) return;
    Stays& stays = person->second;
    for (const CountedStretch& s : countedStretches(server_, liveId, uid, reportedAt(stays)))
      addStretch(stays.closed, s);
  }

  // The invitation row's detail for the signed-in caller's own "user.info".
  std::string ownInviteDescription(const CallRecord& call) {
    std::string uid = meText(call.common.get("uid"));
    std::string tid = meText(call.params.dict().get("tid"));
    if (uid.empty() || (!tid.empty() && tid != uid)) return std::string();
    auto accounts = accountsOf(server_);
    if (!accounts || !accounts->isSignedIn(uid, meText(call.common.get("loginKey")))) return std::string();
    return inviteDescription(uid);
  }

 private:
  Value publishNotice(Accounts& accounts, const std::string& uid, const Dictionary& p) {
    switch (p.get("type").toInt()) {
      case 1: {
        std::int64_t page = std::max<std::int64_t>(1, p.get("pageIndex").toInt());
        auto follows = accounts.followsOf(uid);
        Array rows;
        for (std::size_t i = static_cast<std::size_t>(page - 1) * kMePageSize; i < follows.size() && rows.size() < kMePageSize; ++i) {
          auto anchor = accounts.user(follows[i]);
          if (!anchor) continue;
          auto n = world_.notices.find({uid, anchor->uid});
          rows.push_back(Dictionary{{"uid", anchor->uid},
                                    {"name", anchor->name},
                                    {"head", accounts.headOf(*anchor)},
                                    {"gender", anchor->gender},
                                    {"notice", n == world_.notices.end() ? 0 : n->second}});
        }
        return ok({{"result", rows}});
      }
      case 2: {
        std::string tid = meText(p.get("tid"));
        if (!accounts.follows(uid, tid)) return refused("未关注该主播");
        std::int64_t status = p.get("status").toInt();
        if (status != 0 && status != 1) return refused("参数错误");
        world_.notices[{uid, tid}] = static_cast<int>(status);
        return ok();
      }
      default:
        return refused("不支持的类型");
    }
  }

  Value submitFeedback(const std::string& uid, const Dictionary& p) {
    std::string content = meText(p.get("content"));
    if (content.empty()) return refused("请描述一下您遇到的问题");
    if (utf8Chars(content) > kMaxFeedbackChars) return refused("问题描述最多1000字");
    world_.feedback.push_back({uid, content, meText(p.get("contact"))});
    return ok();
  }

  LevelState& levelOf(Accounts& accounts, const std::string& uid) {
    auto it = world_.levels.find(uid);
    if (it != world_.levels.end()) return it->second;
    LevelState s;
    auto u = accounts.user(uid);
    s.level = std::max(1, u ? u->level : 1);
    s.value = levelStart(s.level);
    // The world's own users watched and gave before: three quarters of the way
    // through their level, and some experience today and this week. An account made
    // here has only what it earned since.
    if (accounts.isSampleAccount(uid)) {
      s.value += (levelStart(s.level + 1) - levelStart(s.level)) * 3 / 4;
      s.today = 12;
      s.week = 86;
    }
    return world_.levels[uid] = s;
  }

  // As the level rule says: every minute watched and every diamond sent in gifts is a
  // point of experience, and the level follows. The account's level, which every
  // place that shows the person reads (room lines, strips, cards, lists, home pages,
  // the chats), is written here each time her experience grows (a gift counted, a
  // watch credited), so it is the rule's at every moment, whoever asks.
  LevelState currentLevel(Accounts& accounts, const std::string& uid) {
    LevelState s = levelOf(accounts, uid);
    auto watched = world_.watchedMinutes.find(uid);
    long long earned = walletOf(server_).diamondsSent(uid) + (watched == world_.watchedMinutes.end() ? 0 : watched->second);
    s.value += earned;
    s.today += earned;
    s.week += earned;
    while (s.value >= levelStart(s.level + 1)) ++s.level;
    if (auto u = accounts.user(uid); u && u->level < s.level) accounts.setLevel(uid, static_cast<int>(s.level));
    return s;
  }

  Value level(Accounts& accounts, const std::string& uid, const Dictionary& p) {
    if (p.get("type").toInt() == 3) return watched(uid, p);
    LevelState s = currentLevel(accounts, uid);
    switch (p.get("type").toInt()) {
      case 1:
        return ok({{"userLevel", Dictionary{{"level", s.level}, {"value", s.value}, {"today", s.today}, {"week", s.week}}},
                   {"valueNext", levelStart(s.level + 1)},
                   {"leadRate", std::min<long long>(99, 10 + s.level * 3)},
                   {"levelRule", "1. 观看直播每分钟获得1点经验\n2. 送出礼物每1钻石获得1点经验\n3. 经验达到下一等级所需时自动升级"}});
      default:
        return refused("不支持的类型");
    }
  }

  // The whole minutes a viewer watched a live, reported as she leaves its room. One
  // report is one stay in a room, and none lasts longer than a day: a larger figure is
  // no report of watching (nor can it carry the experience past what it can hold).
  // What is credited is at most the whole minutes she spent in rooms since her last
  // report: the time a room counted her (in the stays that ended, and in those going
  // on), a time she was in several rooms at once counted once.
  Value watched(const std::string& uid, const Dictionary& p) {
    const long long minutes = p.get("watchValue").toInt();
    if (minutes < 1 || minutes > kMostWatchMinutes) return refused("参数错误");
    Stays& stays = world_.stays[uid];
    const double now = roomClock(server_);
    std::vector<CountedStretch> counted = std::move(stays.closed);
    for (long long liveId : stays.open)
      for (const CountedStretch& s : countedStretches(server_, liveId, uid, reportedAt(stays))) addStretch(counted, s);
    double seconds = 0;
    for (const CountedStretch& s : counted) seconds += std::max(0.0, std::min(s.to, now) - s.from);
    stays.closed.clear();
    stays.reportedAt = now;
    const long long credited = std::min(minutes, static_cast<long long>(seconds / 60));
    if (credited < 1) return ok();
    world_.watchedMinutes[uid] += credited;
    if (auto accounts = accountsOf(server_)) currentLevel(*accounts, uid);
    return ok();
  }

  Value mount(const std::string& uid, const Dictionary& p) {
    std::string action = meText(p.get("action"));
    if (action == "loadMounts") {
      Array mounts;
      auto inUse = world_.mountInUse.find(uid);
      for (const auto& m : sampleMounts())
        mounts.push_back(Dictionary{{"code", m.code},
                                    {"title", m.title},
                                    {"remark", m.remark},
                                    {"ico", server_.baseURL() + "/mounts/" + std::to_string(m.code) + ".png"},
                                    {"rareId", m.rareId},
                                    {"avaLevel", m.avaLevel},
                                    {"fkId", m.code},
                                    {"uid", std::atoll(uid.c_str())},
                                    {"status", inUse != world_.mountInUse.end() && inUse->second == m.code ? 1 : 0}});
      return ok({{"mounts", mounts}});
    }
    if (action == "setMount") {
      long long code = p.get("code").toInt();
      bool owned = std::any_of(sampleMounts().begin(), sampleMounts().end(), [&](const Mount& m) { return m.code == code; });
      if (!owned) return refused("座驾不存在");
      world_.mountInUse[uid] = code;
      return ok();
    }
    return refused("不支持的操作");
  }

  // A user's invite code: the uid's digits.
  static long long inviteCodeOf(const std::string& uid) { return std::atoll(uid.c_str()); }

  // The invitation row's detail on the user's own page ("inviteDes" of "user.info").
  std::string inviteDescription(const std::string& uid) {
    std::lock_guard<std::mutex> lock(world_.mutex);
    long long earned = 0;
    for (const auto& [invitee, inviter] : world_.inviterOf)
      if (inviter == uid) earned += world_.contributed[invitee];
    return earned > 0 ? "已获得" + std::to_string(earned) + "钻石" : "邀请好友得" + std::to_string(kInviteReward) + "钻石";
  }

  Value invite(Accounts& accounts, const std::string& uid, const Dictionary& p) {
    switch (p.get("type").toInt()) {
      case 1: {
        long long earned = 0;
        for (const auto& [invitee, inviter] : world_.inviterOf)
          if (inviter == uid) earned += world_.contributed[invitee];
        bool bound = world_.inviterOf.count(uid) > 0;
        return ok({{"inviteJewel", earned},
                   {"inviteCanStr", bound ? "" : "填写邀请码"},
                   {"inviteCode", inviteCodeOf(uid)},
                   {"inviteRule", "<p>1. 好友填写你的邀请码，你即可获得<b>" + std::to_string(kInviteReward) +
                                      "钻石</b>奖励。</p><p>2. 每位用户只能填写一次邀请码。</p>"},
                   {"inviteUrl", server_.baseURL() + "/mobile/invate/invate_index.jsp?uid=" + uid}});
      }
      case 2: {
        if (world_.inviterOf.count(uid)) return refused("已经填写过邀请码");
        std::string inviter = std::to_string(p.get("inviteCode").toInt());
        if (inviter == uid) return refused("不能填写自己的邀请码");
        if (!accounts.user(inviter)) return refused("邀请码不存在");
        world_.inviterOf[uid] = inviter;
        world_.contributed[uid] = kInviteReward;
        walletOf(server_).addDiamonds(inviter, kInviteReward);
        return ok();
      }
      case 3: {
        std::int64_t page = std::max<std::int64_t>(1, p.get("page").toInt());
        std::vector<std::string> invited;
        for (const auto& [invitee, inviter] : world_.inviterOf)
          if (inviter == uid) invited.push_back(invitee);
        Array rows;
        for (std::size_t i = static_cast<std::size_t>(page - 1) * kMePageSize; i < invited.size() && rows.size() < kMePageSize; ++i) {
          auto u = accounts.user(invited[i]);
          if (!u) continue;
          rows.push_back(Dictionary{{"uid", std::atoll(u->uid.c_str())},
                                    {"name", u->name},
                                    {"head", u->head},
                                    {"gender", u->gender},
                                    {"level", u->level},
                                    {"about", u->about},
                                    {"live", u->live},
                                    {"value", world_.contributed[u->uid]}});
        }
        return ok({{"userList", rows}});
      }
      default:
        return refused("不支持的类型");
    }
  }

  Value shareInfo(const Dictionary& p) {
    std::string code = meText(p.get("code"));
    std::string base = server_.baseURL();
    Dictionary t{{"code", code}};
    if (code == "live_public" || code == "live_private") {
      t.set("id", code == "live_public" ? 1 : 2);
      t.set("title", "【Kelva直播】${name}正在直播");
      t.set("content", code == "live_public" ? "${name}正在直播，一起围观吧！" : "${name}想你了，来看看ta吧？");
      t.set("url", base + "/liveShare/liveBroadcast.html?");
    } else if (code == "pexora_invite") {
      t.set("id", 3);
      t.set("title", "Kelva直播");
      t.set("content", "${city}的${name}邀请你加入Kelva直播，一起体验私密直播的乐趣！");
      t.set("url", base + "/");
    } else if (code == "invite_code") {
      t.set("id", 4);
      t.set("title", "Kelva直播，首款私密直播神器");
      t.set("content", "${name}邀请你来Kelva直播，填写邀请码${inviteCode}领取奖励");
      t.set("url", base + "/mobile/invate/invate_index.jsp?");
    } else {
      return refused("没有这种分享");
    }
    return ok({{"result", t}});
  }

  // Since when her stays count: her last report (none yet: all of them).
  static double reportedAt(const Stays& stays) {
    return stays.reportedAt.value_or(-std::numeric_limits<double>::infinity());
  }

  // Whether the room of live `liveId` counts `uid` among its people now.
  bool inRoom(const std::string& uid, long long liveId) const {
    auto people = roomViewers(server_, liveId);
    return std::find(people.begin(), people.end(), uid) != people.end();
  }

  DevServer& server_;
  MeWorld world_;
};

}  // namespace

void installMe(DevServer& server) {
  auto commands = std::make_shared<MeCommands>(server);
  walletOf(server).whenGiftRecorded([commands](const std::string& uid) { commands->giftRecorded(uid); });
  server.addStaticFile("/mobile/helper/contact.html",
                       "<html><head><meta charset=\"utf-8\"><title>联系我们</title></head>"
                       "<body><h1>联系我们</h1><p>示例世界的客服：service@pexora.app</p></body></html>",
                       "text/html; charset=utf-8");
  // The income screen's withdrawal explanation ("提现说明").
  server.addStaticFile("/mobile/helper/account/acount11.html",
                       "<html><head><meta charset=\"utf-8\"><title>提现说明</title></head><body><h1>提现说明</h1>"
                       "<p>1. 提现需先完成实名认证，并绑定微信。</p><p>2. 每日可提现金额以页面显示为准。</p>"
                       "<p>3. 提现申请将在三个工作日内处理完毕。</p></body></html>",
                       "text/html; charset=utf-8");
  // The mounts' drawn pictures (the artwork's resources/sample).
  for (const auto& m : sampleMounts())
    if (std::string png = sampleArtwork("mounts/" + std::to_string(m.code) + ".png"); !png.empty())
      server.addStaticFile("/mounts/" + std::to_string(m.code) + ".png", std::move(png), "image/png");
  // "user.level": the level summary (type 1) and the watch minutes a viewer reports as
  // she leaves a room (type 3).
  for (const char* command : {"mobile.publishNotice", "service.submitFeedback", "user.level", "live.mount", "user.invite",
                              "mobile.getShareInfo"})
    server.setHandler(command, [commands](const CallRecord& call) { return Reply::json(commands->answer(call)); });
  // Each signed-in viewer's entries and leaves: the stays her watch reports are
  // measured against.
  DevServer* raw = &server;
  server.wrapHandler("live.enterLeave", [commands, raw](CommandHandler enterLeave) -> CommandHandler {
    if (!enterLeave) return enterLeave;
    return [commands, raw, enterLeave](const CallRecord& call) {
      const std::string caller = signedInCaller(*raw, call);
      const Dictionary p = call.params.dict();
      const long long liveId = p.get("lid").toInt();
      const bool leaving = p.get("type").toInt() == 2;
      if (leaving && !caller.empty()) commands->leaving(caller, liveId);
      Reply reply = enterLeave(call);
      if (!leaving && !caller.empty()) commands->entered(caller, liveId);
      return reply;
    };
  });
  // A share the other application reported as sent is only counted by the server.
  server.setHandler("logs.shareInfo", [](const CallRecord&) { return Reply::json(ok()); });
  // The user's own page carries the invitation row's detail.
  server.wrapHandler("user.info", [commands](CommandHandler info) -> CommandHandler {
    if (!info) return info;
    return [commands, info](const CallRecord& call) {
      Reply reply = info(call);
      std::string detail = commands->ownInviteDescription(call);
      auto parsed = os::json::parse(reply.body);
      if (detail.empty() || !parsed.ok() || !parsed.value.isDictionary() || !parsed.value.dict().get("state").toBool())
        return reply;
      os::Dictionary d = parsed.value.dict();
      d.set("inviteDes", detail);
      return Reply::json(d, reply.status);
    };
  });
}

}  // namespace devserver::world
