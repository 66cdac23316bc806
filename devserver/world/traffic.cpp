// Life in the sample world's running lives (see Traffic.h).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>

#include <pthread.h>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/Traffic.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

// Named, not anonymous: the sources compile in batches.
namespace traffic_world {

// The sample users who talk in the rooms (the demo user, who is the person at the
// app, and the banned account stay quiet).
const char* const kSpeakers[] = {"10002", "10003", "10004", "10006"};

const char* const kLines[] = {
    "主播晚上好！", "来了来了", "这个声音好好听", "666", "今天状态不错呀", "从杭州来看你",
    "哈哈哈哈", "点个关注不迷路", "再来一首吧", "画面好清楚", "打卡", "大家晚上好",
};

// Who gave on the anchors' earlier lives (their replays), and how many Kernix points:
// other givers and other amounts than tonight's cheap gifts, so an anchor's total
// ranking is not the same as the ranking of the live on the air.
struct PastGift {
  const char* uid;
  long long kernix;
};
const PastGift kPastGifts[] = {{"10003", 1314}, {"10006", 520}, {"10002", 99}};

}  // namespace traffic_world

RoomTraffic::RoomTraffic(DevServer& server, ImRelay& relay, TrafficOptions options)
    : server_(server), relay_(relay), options_(options), rng_(options.seed) {
  if (!options_.clock)
    options_.clock = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  startedAt_ = now();
  seedEarlierLives();
  if (options_.liveEnds <= 0) return;
  // The hook outlives the traffic (the server keeps it): it holds only the shared state
  // and a copy of the clock.
  std::weak_ptr<LiveEnd> weak = liveEnd_;
  long long lid = options_.liveEnds;
  double after = std::max(0.0, options_.liveEndsAfter);
  onRoomEntry(server_, [weak, lid](const std::string&, long long liveId, os::Dictionary&) {
    auto end = weak.lock();
    if (!end || liveId != lid) return;
    std::lock_guard lock(end->mutex);
    end->entered = true;
  });
  // The time counts from the viewer's join of the room, not from the entry: the end
  // is a room message, and a viewer whose app is slow to join (a loaded machine)
  // would otherwise miss it. The join signature comes right before the join.
  server_.wrapHandler("im.getChatSign", [weak, room = roomConversationOf(lid), after,
                                         clock = options_.clock](CommandHandler sign) -> CommandHandler {
    return [weak, room, after, clock, sign](const CallRecord& call) {
      if (!sign) return Reply::json(os::Dictionary{{"state", false}});
      Reply reply = sign(call);
      os::Dictionary p = call.params.dict();
      if (p.get("type").toInt() != 2 || p.get("conv_id").plainText() != room ||
          p.get("action").plainText() != imsign::kJoinAction)
        return reply;
      auto end = weak.lock();
      if (!end) return reply;
      std::lock_guard lock(end->mutex);
      if (end->entered && !end->joined) {
        end->joined = true;
        end->due = clock() + after;
      }
      return reply;
    };
  });
}

RoomTraffic::~RoomTraffic() { stop(); }

double RoomTraffic::now() const { return options_.clock(); }

int RoomTraffic::tick() {
  int beats = 0;
  const double interval = std::max(options_.interval, 1e-3);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!nextBeat_) nextBeat_ = now();
      if (now() < *nextBeat_) break;
      *nextBeat_ += interval;
      // Beats that fell behind (a busy machine) are made once, not caught up on.
      if (*nextBeat_ <= now()) *nextBeat_ = now() + interval;
    }
    beat();
    ++beats;
  }
  endLiveWhenDue();
  return beats;
}

void RoomTraffic::seedEarlierLives() {
  auto gifts = giftsOf(server_);
  if (!gifts) return;
  for (const auto& r : sampleLiveRooms(server_.baseURL(), liveOptionsOf(server_))) {
    if (r.live.status != 0) continue;  // a replay: a live that is over
    for (const auto& g : traffic_world::kPastGifts) gifts->addContribution(r.live.anchor.uid, r.live.id, g.uid, g.kernix);
  }
  // A sample user's own past live: the givers its home page and me tab name, where
  // they are users of the world, are the givers of its ranking too.
  auto accounts = accountsOf(server_);
  if (!accounts) return;
  std::map<std::string, std::string> uidByName;
  for (const auto& uid : accounts->uids())
    if (auto a = accounts->user(uid)) uidByName[a->name] = uid;
  for (const auto& uid : accounts->uids()) {
    auto a = accounts->user(uid);
    if (!a) continue;
    auto past = std::find_if(a->lives.begin(), a->lives.end(), [](const SampleLive& l) { return l.status == 0; });
    if (past == a->lives.end()) continue;
    for (const os::Value& v : a->giftTop) {
      auto giver = uidByName.find(v.dict().get("name").plainText());
      if (giver != uidByName.end()) gifts->addContribution(uid, past->id, giver->second, v.dict().get("value").toInt());
    }
  }
}

void RoomTraffic::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void RoomTraffic::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RoomTraffic::run() {
  // The process's stop signals are for its main thread.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Between two beats the live's end is looked at often, so that it comes on time.
  const double look = options_.liveEnds > 0 ? std::min(0.1, options_.interval) : options_.interval;
  const auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(look, 1e-3)));
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    tick();
    lock.lock();
    cv_.wait_for(lock, pause, [this] { return stopping_; });
  }
}

bool RoomTraffic::endLiveWhenDue() {
  {
    std::lock_guard lock(liveEnd_->mutex);
    if (!liveEnd_->joined || liveEnd_->ended || now() < liveEnd_->due) return false;
    liveEnd_->ended = true;
  }
  long long lid = options_.liveEnds;
  auto rooms = runningRooms();
  auto room = std::find_if(rooms.begin(), rooms.end(), [lid](const Room& r) { return r.liveId == lid; });
  if (room == rooms.end()) return false;
  // The counts an anchor's "live.startStop" sends its room: the watchers, the Kernix
  // the live earned (what the room's counter showed), and how long the live ran
  // (since the world started).
  long long seconds = static_cast<long long>(now() - startedAt_);
  auto gifts = giftsOf(server_);
  os::Dictionary counts{{"watchCount", room->watchCount},
                        {"income", gifts ? gifts->income(room->anchorUid, lid) : 0LL},
                        {"timeLong", seconds}};
  publishRoomMessage(relay_, roomConversationOf(lid),
                     os::Dictionary{{"type", 9}, {"roomId", lid}, {"body", os::json::write(os::Value(counts)).text}});
  return true;
}

RoomTraffic::Stats RoomTraffic::stats() const {
  std::lock_guard lock(mutex_);
  Stats out = stats_;
  out.returned = returned_->load();
  return out;
}

std::vector<RoomTraffic::Room> RoomTraffic::runningRooms() const {
  // Every room of the world on the air but the lives people run from the app.
  std::vector<long long> fromTheApp;
  for (const auto& r : anchorLiveRooms(server_.baseURL())) fromTheApp.push_back(r.live.id);
  std::vector<Room> rooms;
  for (const auto& r : enterableLiveRooms(server_))
    if (r.room.status && std::find(fromTheApp.begin(), fromTheApp.end(), r.live.id) == fromTheApp.end())
      rooms.push_back(Room{r.room.liveId, r.room.anchor.uid, roomWatchCount(server_, r.live)});
  return rooms;
}

std::vector<RoomTraffic::Speaker> RoomTraffic::speakers() const {
  std::vector<Speaker> out;
  auto accounts = accountsOf(server_);
  if (!accounts) return out;
  // A sample account a person has signed in as is that person's: the traffic neither
  // speaks nor spends for it while the session lasts.
  for (const char* uid : traffic_world::kSpeakers)
    if (auto a = accounts->user(uid); a && a->valid == 0 && a->loginKeys.empty())
      out.push_back(Speaker{a->uid, a->name.empty() ? a->uid : a->name, accounts->headOf(*a), a->level});
  return out;
}

void RoomTraffic::beat() {
  // A viewer whose app fell silent leaves the count of her room, a live from the app
  // included, though nobody asks about it.
  noticeSilentViewers(server_);
  auto rooms = runningRooms();
  auto people = speakers();
  if (rooms.empty() || people.empty()) return;
  std::uint64_t n = beats_++;
  auto turn = [n](int every, std::uint64_t first) { return every > 0 && n % std::uint64_t(every) == first % std::uint64_t(every); };
  bool giftTurn = turn(options_.giftEvery, 0);
  bool pocketTurn = turn(options_.pocketEvery, 2);
  bool noticeTurn = turn(options_.noticeEvery, 4);
  auto anyone = [&]() -> const Speaker& { return people[rng_() % people.size()]; };
  for (const Room& room : rooms) {
    // Anyone but the room's own anchor (a sample user on the air in it).
    auto other = [&]() -> const Speaker* {
      for (int tries = 0; tries < 8; ++tries)
        if (const Speaker& s = anyone(); s.uid != room.anchorUid) return &s;
      return nullptr;
    };
    // The room's watcher count as it is now, with those who came or left since the
    // last beat (types 7 and 8 say the same).
    publishRoomMessage(relay_, roomConversationOf(room.liveId),
                       os::Dictionary{{"uid", "10000"}, {"type", n % 2 ? 8 : 7}, {"roomId", room.liveId},
                                      {"roomNum", room.watchCount}, {"time", timeText()}});
    if (const Speaker* who = other()) chat(room, *who);
    if (const Speaker* who = other(); who && giftTurn) gift(room, *who);
    if (const Speaker* who = other(); who && pocketTurn) pocket(room, *who);
  }
  if (noticeTurn) notice(rooms);
}

void RoomTraffic::chat(const Room& room, const Speaker& who) {
  // A speaker silenced in the room says nothing there, as the broker would refuse it.
  if (isSilenced(server_, room.liveId, who.uid)) return;
  const auto& lines = traffic_world::kLines;
  std::string conversation = roomConversationOf(room.liveId);
  os::Dictionary line{{"uid", who.uid},
                      {"type", 1},
                      {"name", who.name},
                      {"level", who.level},
                      {"body", lines[rng_() % std::size(lines)]},
                      {"roomId", room.liveId},
                      {"time", timeText()},
                      {"conversationId", conversation}};
  if (!who.head.empty()) line.set("head", who.head);
  publishRoomMessage(relay_, conversation, line);
  std::lock_guard lock(mutex_);
  ++stats_.chatLines;
}

void RoomTraffic::gift(const Room& room, const Speaker& who) {
  if (catalogue_.empty()) {
    os::Dictionary reply = callAs("gift.giftList", who.uid, os::Dictionary{{"uid", who.uid}});
    for (const os::Value& g : reply.get("gifts").array())
      // Red pockets have a command of their own; free gifts announce nothing worth seeing.
      if (g.isDictionary() && g.dict().get("giftType").toInt() != 4 && g.dict().get("price").toInt() > 0)
        catalogue_.push_back(g);
  }
  if (catalogue_.empty()) return;
  // Mostly the cheap ones: two draws, the cheaper wins.
  const os::Dictionary a = catalogue_[rng_() % catalogue_.size()].dict();
  const os::Dictionary b = catalogue_[rng_() % catalogue_.size()].dict();
  const os::Dictionary& g = a.get("price").toInt() <= b.get("price").toInt() ? a : b;
  long long price = g.get("price").toInt();
  // The gift is paid with diamonds given for it, so the sender's own balance (what the
  // app shows whoever signs in as that account) stays as it was.
  Wallet& wallet = walletOf(server_);
  wallet.addDiamonds(who.uid, price);
  os::Dictionary reply = callAs("gift.sendGift", who.uid,
                                os::Dictionary{{"fromUid", who.uid},
                                               {"toUid", room.anchorUid},
                                               {"lid", room.liveId},
                                               {"giftCode", g.get("giftCode").toInt()},
                                               {"giftNum", 1},
                                               {"flag", 0}});
  bool sent = reply.get("state").toBool();
  if (!sent) wallet.spendDiamonds(who.uid, price);
  std::lock_guard lock(mutex_);
  ++(sent ? stats_.gifts : stats_.refused);
}

void RoomTraffic::pocket(const Room& room, const Speaker& who) {
  long long jewel = 100 * (1 + static_cast<long long>(rng_() % 5));
  Wallet& wallet = walletOf(server_);
  wallet.addDiamonds(who.uid, jewel);  // as for a gift
  os::Dictionary reply = callAs("live.packet", who.uid,
                                os::Dictionary{{"type", 2},
                                               {"liveId", std::to_string(room.liveId)},
                                               {"uid", who.uid},
                                               {"jewel", std::to_string(jewel)}});
  bool sent = reply.get("state").toBool();
  if (!sent) wallet.spendDiamonds(who.uid, jewel);
  // The pocket's diamonds were the traffic's: what nobody grabs comes back to it.
  if (auto pockets = pocketsOf(server_); sent && pockets)
    pockets->paidBy(reply.get("packet").dict().get("id").toInt(),
                    [returned = returned_](long long back) { *returned += static_cast<std::uint64_t>(back); });
  std::lock_guard lock(mutex_);
  ++(sent ? stats_.pockets : stats_.refused);
}

void RoomTraffic::notice(const std::vector<Room>& rooms) {
  auto envelope = [](int type, const os::Dictionary& body) {
    return os::json::write(os::Value(os::Dictionary{{"type", type}, {"body", body}})).text;
  };
  auto content = [](const std::string& text) {
    return os::json::write(os::Value(os::Dictionary{{"content", text}})).text;
  };
  const Room& room = rooms[rng_() % rooms.size()];
  std::uint64_t kind;
  {
    std::lock_guard lock(mutex_);
    kind = stats_.notices++ % 7;
  }
  switch (kind) {
    case 0:
      relay_.publishToUser(kDemoUid, envelope(50, os::Dictionary{{"uid", "10000"}, {"tid", kDemoUid}, {"type", 50},
                                                                 {"name", "系统消息"}, {"time", timeText()},
                                                                 {"body", content("今晚八点有新人主播开播，记得来看哦")}}));
      break;
    case 1: {
      // A followed anchor went live: the demo user's follow list and the home feeds refresh.
      auto accounts = accountsOf(server_);
      if (accounts && !accounts->follows(kDemoUid, room.anchorUid)) break;
      relay_.publishToUser(kDemoUid, envelope(55, os::Dictionary{{"uid", room.anchorUid}, {"tid", kDemoUid}, {"type", 55},
                                                                 {"time", timeText()}, {"body", std::to_string(room.liveId)}}));
      break;
    }
    case 2:
      relay_.publishToRoom(roomConversationOf(room.liveId),
                           envelope(58, os::Dictionary{{"uid", "10000"}, {"type", 58}, {"time", timeText()},
                                                       {"body", "请文明发言，共同维护直播间秩序"}}));
      break;
    case 3: {
      // The notice sends him to a live to look at: another anchor's, never his own.
      std::vector<const Room*> others;
      for (const Room& r : rooms)
        if (r.anchorUid != kDemoUid) others.push_back(&r);
      if (others.empty()) break;
      const Room& live = *others[rng_() % others.size()];
      relay_.publishToUser(kDemoUid, envelope(59, os::Dictionary{{"uid", "10000"}, {"tid", kDemoUid}, {"type", 59},
                                                                 {"name", "系统通知"}, {"time", timeText()},
                                                                 {"roomId", live.liveId},
                                                                 {"body", "主播正在直播中，快去看看吧"}}));
      break;
    }
    case 4:
      // A line with a gold body, and a notice the room shows as a toast.
      publishRoomMessage(relay_, roomConversationOf(room.liveId),
                         os::Dictionary{{"uid", "10000"}, {"name", "系统通知"}, {"type", 12}, {"roomId", room.liveId},
                                        {"body", "恭喜主播登上小时榜前十"}, {"time", timeText()}});
      break;
    case 5:
      publishRoomMessage(relay_, roomConversationOf(room.liveId),
                         os::Dictionary{{"uid", "10000"}, {"type", 14}, {"roomId", room.liveId},
                                        {"body", "主播即将开始抽奖，敬请期待"}, {"time", timeText()}});
      break;
    default:
      // The banned sample account hears of its ban; the person at the app never does.
      relay_.publishToUser("10005", envelope(120, os::Dictionary{{"uid", "10000"}, {"tid", "10005"}, {"type", 120},
                                                                 {"time", timeText()}, {"body", "该号已被封号"}}));
      break;
  }
}

os::Dictionary RoomTraffic::callAs(const std::string& command, const std::string& uid, const os::Dictionary& params) {
  CommandHandler handler = server_.handler(command);
  if (!handler) return os::Dictionary{};
  CallRecord call;
  call.path = "/call.do";
  call.command = command;
  call.method = "POST";
  call.hasBody = true;
  call.common = os::Dictionary{{"uid", uid}, {"loginKey", internalSessionKey(server_, uid)}};
  call.params = params;
  call.commonText = os::json::write(os::Value(call.common)).text;
  call.paramsText = os::json::write(os::Value(params)).text;
  Reply reply = handler(call);
  auto parsed = os::json::parse(reply.body);
  return parsed.ok() && parsed.value.isDictionary() ? parsed.value.dict() : os::Dictionary{};
}

}  // namespace devserver::world
