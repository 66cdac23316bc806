// The home feeds: the hot list (lives and replays, paged), the follow list, the
// newest list and its counters, the banners, the user search and the city upload.
// Covers, heads and banners are small pictures the devserver itself serves, so the
// cards load real pictures through the image loader.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/SamplePictures.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Room.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

constexpr long long kPageSize = 6;
// A user's lives list, 10 to a page.
constexpr long long kLivesPageSize = 10;

// A PNG of one colour with a lighter band across its middle.
std::string makePng(int w, int h, int r, int g, int b) {
  return samplePng(w, h, [=](int, int y) {
    bool band = y > h * 2 / 5 && y < h * 3 / 5;
    return band ? std::array<int, 3>{(r + 255) / 2, (g + 255) / 2, (b + 255) / 2} : std::array<int, 3>{r, g, b};
  });
}

constexpr std::array<std::array<int, 3>, 6> kColours{{{232, 84, 84}, {84, 160, 232}, {90, 200, 120},
                                                      {240, 180, 60}, {160, 100, 220}, {60, 190, 190}}};

std::string base(const CallRecord& call) {
  auto it = call.headers.find("host");
  return "http://" + (it == call.headers.end() ? std::string("127.0.0.1") : it->second);
}

struct FeedAnchor {
  const char* uid;
  const char* name;
  const char* city;
  long long level;
};

// The first four are the anchors of the sample world's rooms (Room.h), under the
// same names, so a room's anchor and the same user's home page agree. An anchor is on
// the air in one room at most: the lives of the lists that run are each an anchor's
// of her own (the ones after the first eight), and the first eight have a running
// live of the lists only where they run no sample room.
constexpr std::array<FeedAnchor, 24> kAnchors{{{"20001", "夜猫主播", "杭州", 33},
                                               {"20002", "私房小厨", "成都", 18},
                                               {"20003", "球赛解说", "广州", 41},
                                               {"20004", "钢琴夜话", "上海", 66},
                                               {"20005", "大熊", "北京", 31},
                                               {"20006", "米粒", "广州", 16},
                                               {"20007", "橙子", "深圳", 9},
                                               {"20008", "南风", "西安", 21},
                                               {"20009", "小鹿", "南京", 12},
                                               {"20010", "阿宝", "武汉", 27},
                                               {"20011", "星星", "重庆", 8},
                                               {"20012", "木木", "苏州", 19},
                                               {"20013", "大白", "天津", 35},
                                               {"20014", "柚子", "长沙", 14},
                                               {"20015", "老王", "青岛", 44},
                                               {"20016", "糖糖", "厦门", 11},
                                               {"20017", "阿飞", "昆明", 23},
                                               {"20018", "果果", "合肥", 6},
                                               {"20019", "小满", "福州", 17},
                                               {"20020", "大海", "大连", 38},
                                               {"20021", "七七", "济南", 13},
                                               {"20022", "阿云", "贵阳", 25},
                                               {"20023", "豆豆", "郑州", 10},
                                               {"20024", "北北", "沈阳", 29}}};
// The drawn covers (resources/sample/covers): a live shows its anchor's scene.
constexpr std::size_t kCovers = 8;

// The feed anchor of a uid, when it is one of them: a live shows its anchor's cover
// scene and face.
std::optional<std::size_t> anchorIndex(const std::string& uid) {
  for (std::size_t i = 0; i < kAnchors.size(); ++i)
    if (uid == kAnchors[i].uid) return i;
  return std::nullopt;
}

// The lives of the lists: 100-113 (every third one a replay) and the newest, 200-209.
bool feedLiveRuns(long long id) { return id >= 200 || (id - 100) % 3 != 2; }

// The anchor of a live of the lists. A replay is any anchor's earlier live; a running
// live is its anchor's only room on the air.
std::size_t feedAnchorOf(long long id) {
  const std::size_t byId = static_cast<std::size_t>(id) % 8;
  if (!feedLiveRuns(id)) return byId;
  // 100, 101, 103 and 110 keep the free anchors of the first eight (20005-20008).
  switch (id) {
    case 100: return 4;
    case 101: return 5;
    case 103: return 7;
    case 110: return 6;
    default: break;
  }
  // The other running ones, each an anchor of her own: 104, 106, 107, 109, 112 and
  // 113, then 200-209.
  const long long others[] = {104, 106, 107, 109, 112, 113};
  for (std::size_t i = 0; i < std::size(others); ++i)
    if (others[i] == id) return 8 + i;
  return 8 + std::size(others) + static_cast<std::size_t>(id - 200);
}

// The newest lives (200 to 209) are where people come and go: each one's crowd moves
// by kCrowdStep people every kCrowdBeatSeconds of the rooms' clock, kCrowdBeats beats
// up and as many down again, each live in a phase of its own. Every list and room
// shows the same crowd at the same moment, whoever asks and however often, and it
// stays within kCrowdStep * kCrowdBeats of its size.
constexpr long long kCrowdStep = 7;
constexpr long long kCrowdBeats = 20;
constexpr double kCrowdBeatSeconds = 30;

long long newestCrowdMove(const DevServer& server, long long id) {
  const long long beat = static_cast<long long>(std::floor(roomClock(server) / kCrowdBeatSeconds)) + id;
  const long long at = (beat % (2 * kCrowdBeats) + 2 * kCrowdBeats) % (2 * kCrowdBeats);
  return kCrowdStep * (at <= kCrowdBeats ? at : 2 * kCrowdBeats - at);
}

// A live of the lists beside the sample world's rooms; a running one plays the
// world's filler clip (stream "feed<id>").
SampleLive feedLive(const DevServer& server, const std::string& host, const LiveOptions& options, long long id) {
  const std::size_t anchor = feedAnchorOf(id);
  const FeedAnchor& a = kAnchors[anchor];
  const long long status = feedLiveRuns(id) ? 1 : 0;
  SampleLive l;
  l.id = id;
  l.anchor.uid = a.uid;
  l.anchor.name = a.name;
  l.anchor.city = a.city;
  l.anchor.level = a.level;
  l.anchor.head = host + "/feeds/head/" + std::to_string(anchor) + ".png";
  l.title = (id % 5 == 4) ? "" : "今晚一起聊天 #" + std::to_string(id);
  l.cover = host + "/feeds/cover/" + std::to_string(anchor % kCovers) + ".png";
  l.startTime = "2026-12-13 12:00:00";
  l.status = status;
  l.type = (id % 7 == 3) ? 2 : 1;
  l.watchCount = (id * 37813) % 260000 + (id >= 200 && id < 210 ? newestCrowdMove(server, id) : 0);
  l.enterFee = (id % 9 == 8) ? 10 : 0;
  if (status) l.url = l.httpUrl = livePlayURL(host, options, "feed" + std::to_string(id));
  // A replay plays its recording from the world's recordings (Room.h).
  else l.url = host + "/replay/r" + std::to_string(id) + ".flv";
  return l;
}

// A room's live as the feeds' cards show it: a feed anchor with her cover scene and
// face; any other anchor (a user of the world live from the app) with her own
// picture, large as the cover.
SampleLive withFeedPictures(const std::string& host, SampleLive l) {
  if (auto anchor = anchorIndex(l.anchor.uid)) {
    l.cover = host + "/feeds/cover/" + std::to_string(*anchor % kCovers) + ".png";
    l.anchor.head = host + "/feeds/head/" + std::to_string(*anchor) + ".png";
  } else if (l.cover.empty()) {
    l.cover = l.anchor.headHD.empty() ? l.anchor.head : l.anchor.headHD;
  }
  return l;
}

// Where page `page` (from 1) of a list, `size` to a page, begins: past any list's end
// for a page too far to count.
std::size_t pageStart(long long page, long long size) {
  const auto p = static_cast<std::size_t>(std::max<long long>(1, page) - 1), n = static_cast<std::size_t>(size);
  return p > std::numeric_limits<std::size_t>::max() / n ? std::numeric_limits<std::size_t>::max() : p * n;
}

// Lives as the lists send them.
os::Array listEntries(const DevServer& server, const std::vector<SampleLive>& lives) {
  os::Array list;
  for (const SampleLive& l : lives) list.add(liveListEntry(server, l));
  return list;
}

// Page `page` of a list's lives, `size` to a page (a feed's 6), as the lists send them.
os::Array feedPage(const DevServer& server, const std::vector<SampleLive>& all, long long page,
                   long long size = kPageSize) {
  std::vector<SampleLive> shown;
  for (std::size_t i = pageStart(page, size); i < all.size() && shown.size() < static_cast<std::size_t>(size); ++i)
    shown.push_back(all[i]);
  return listEntries(server, shown);
}

// The hot list, 6 to a page: first the sample world's rooms (the anchors' lives on the
// air, newest first, then the sample's lives that can be entered and their replays),
// with pictures of this feed, then 8 lives and replays that only list. With
// hotLivesOnly, the sample world's running lives alone. Only the page asked is built.
os::Array hotPage(const DevServer& server, const std::string& host, long long page) {
  const bool livesOnly = server.options().world.hotLivesOnly;
  const std::size_t from = pageStart(page, kPageSize), size = static_cast<std::size_t>(kPageSize);
  const LiveRoomsStretch rooms = sampleLiveRoomsStretch(server, livesOnly, from, size);
  std::vector<SampleLive> shown;
  for (const auto& r : rooms.rooms) shown.push_back(withFeedPictures(host, r.live));
  for (std::size_t i = 0; i < 8 && !livesOnly && shown.size() < size; ++i)
    if (rooms.total + i >= from) shown.push_back(feedLive(server, host, liveOptionsOf(server), 100 + static_cast<long long>(i)));
  return listEntries(server, shown);
}

// Page `page` of the follow feed: the lives of the anchors `followed` names that are
// on the air now, then the replays of their lives that are over, as the world's rooms
// have them: the world's replays of theirs, then anchor by anchor (in order of uid)
// the lives she ended from the app, newest first, and the ended ones of her account's
// list; each live once. An anchor's lives from the app are counted, not built, but
// where the page shows them.
os::Array followedLivesPage(const DevServer& server, const std::string& host, const std::vector<std::string>& followed,
                            long long page) {
  const std::set<std::string> anchors(followed.begin(), followed.end());
  std::vector<SampleLive> first, replays;
  std::set<long long> listed;
  for (const auto& r : enterableLiveRooms(server)) {
    if (!anchors.count(r.room.anchor.uid) || !listed.insert(r.live.id).second) continue;
    (r.room.status ? first : replays).push_back(withFeedPictures(host, r.live));
  }
  first.insert(first.end(), replays.begin(), replays.end());
  // Each anchor's part: her lives from the app (how many), then her account's.
  struct Part {
    std::string uid;
    std::size_t fromTheApp = 0;
    std::vector<SampleLive> earlier;
  };
  std::vector<Part> parts;
  for (const std::string& uid : anchors) {
    Part part{uid, 0, {}};
    for (SampleLive& l : anchorListedEndedLives(server, uid)) {
      // Listed already: as one of hers from the app, or an anchor's before her.
      const std::string endedBy = anchorOfEndedLive(server, l.id);
      if (endedBy == uid || (anchors.count(endedBy) && endedBy < uid)) continue;
      if (listed.insert(l.id).second) part.earlier.push_back(withFeedPictures(host, std::move(l)));
    }
    parts.push_back(std::move(part));
  }
  for (Part& part : parts) part.fromTheApp = anchorEndedLivesAmong(server, part.uid, {}, listed, 0, 0).total;

  std::vector<SampleLive> shown;
  const std::size_t size = static_cast<std::size_t>(kPageSize);
  std::size_t skip = pageStart(page, kPageSize);
  auto take = [&](const std::vector<SampleLive>& lives) {
    for (const SampleLive& l : lives) {
      if (shown.size() == size) return;
      if (skip > 0) --skip;
      else shown.push_back(l);
    }
  };
  take(first);
  for (const Part& part : parts) {
    if (shown.size() == size) break;
    if (skip >= part.fromTheApp) skip -= part.fromTheApp;
    else {
      for (SampleLive& l : anchorEndedLivesAmong(server, part.uid, {}, listed, skip, size - shown.size()).lives)
        shown.push_back(withFeedPictures(host, std::move(l)));
      skip = 0;
    }
    take(part.earlier);
  }
  return listEntries(server, shown);
}

// The newest lives the newest feed lists: those on the air it can enter as it enters
// every row, on the free path (no fee, no password).
std::vector<SampleLive> newestLives(const DevServer& server, const std::string& host) {
  std::vector<SampleLive> lives;
  for (long long id = 200; id < 210; ++id) {
    SampleLive l = feedLive(server, host, liveOptionsOf(server), id);
    if (l.status == 1 && l.enterFee == 0 && l.pwd == 0) lives.push_back(l);
  }
  return lives;
}

}  // namespace

void installFeeds(DevServer& server) {
  // A cover is the anchor's drawn scene and a banner is drawn with its words (the
  // artwork's pictures); a plain colour only where the artwork has none.
  auto picture = [](const std::string& artwork, int w, int h, const std::array<int, 3>& c) {
    std::string png = sampleArtwork(artwork);
    return png.empty() ? makePng(w, h, c[0], c[1], c[2]) : png;
  };
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    const auto& c = kColours[i];
    server.addStaticFile("/feeds/banner/" + std::to_string(i) + ".png",
                         picture("banners/" + std::to_string(i) + ".png", 160, 50, {c[2], c[0], c[1]}), "image/png");
  }
  for (std::size_t i = 0; i < kAnchors.size(); ++i) {
    const auto& c = kColours[i % kColours.size()];
    if (i < kCovers)
      server.addStaticFile("/feeds/cover/" + std::to_string(i) + ".png",
                           picture("covers/" + std::to_string(i) + ".png", 96, 96, c), "image/png");
    server.addStaticFile("/feeds/head/" + std::to_string(i) + ".png", sampleFacePng(kAnchors[i].uid, kAnchors[i].name),
                         "image/png");
  }

  // The feed anchors are users of the world's accounts: they can be found, followed
  // and recommended to someone who follows nobody.
  DevServer* raw = &server;
  if (auto accounts = accountsOf(server))
    for (std::size_t i = 0; i < kAnchors.size(); ++i) {
      const auto& a = kAnchors[i];
      SampleAccount user(a.uid);
      user.named(a.name);
      user.level = static_cast<int>(a.level);
      user.city = a.city;
      user.gender = static_cast<int>(i % 2 + 1);
      user.about = "来看我直播";
      user.liveType = 1;
      // The replays of the anchor's sample rooms are its past lives (a replay opens
      // through "live.payInfo", whose answer holds the address to play).
      for (const auto& r : sampleLiveRooms("", LiveOptions{}))
        if (!r.live.status && r.live.anchor.uid == a.uid) user.withLive(r.live);
      accounts->addUser(user);
    }

  // The lives of the lists can be entered, and play the world's filler clip; so do
  // the lives the world's users are on the air in (their home pages show them), while
  // the user is not live from the app instead.
  // Asked for one anchor's, only hers are looked at and made; asked for one live, only
  // that one.
  addListedLives(server, [raw](const ListedLivesAsked& asked) {
    const std::string* anchorUid = asked.anchorUid;
    std::vector<SampleLive> lives;
    LiveOptions options = liveOptionsOf(*raw);
    if (auto accounts = accountsOf(*raw)) {
      std::vector<SampleLive> listed;
      if (asked.liveId) {
        if (auto l = accounts->listedLiveOnTheAir(*asked.liveId)) listed.push_back(std::move(*l));
      } else {
        listed = anchorUid ? accounts->listedLivesOnTheAir(*anchorUid) : accounts->listedLivesOnTheAir();
      }
      for (SampleLive l : listed) {
        // Not while she is on the air from the app instead.
        if (!anchorLiveRoomsOf(raw->baseURL(), l.anchor.uid).empty()) continue;
        if (l.cover.empty()) l.cover = l.anchor.headHD;
        l.url = l.httpUrl = livePlayURL(raw->baseURL(), options, "feed" + std::to_string(l.id));
        lives.push_back(std::move(l));
      }
    }
    auto add = [&](long long id) {
      if ((!anchorUid || *anchorUid == kAnchors[feedAnchorOf(id)].uid) && (!asked.liveId || *asked.liveId == id))
        lives.push_back(feedLive(*raw, raw->baseURL(), options, id));
    };
    for (long long id = 100; id < 114; ++id) add(id);
    for (long long id = 200; id < 210; ++id) add(id);
    return lives;
  });

  // "type" 1 the hot list, 3 the lives and replays of the anchors the user follows
  // (as the world's accounts have it).
  server.setHandler("live.liveList", [raw](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string host = base(call);
    long long page = std::max<long long>(1, p["pageIndex"].toInt());
    if (p["type"].toInt() == 3) {
      auto accounts = accountsOf(*raw);
      std::vector<std::string> followed = accounts ? accounts->followsOf(p["uid"].str()) : std::vector<std::string>{};
      return Reply::json(ok({{"list", followedLivesPage(*raw, host, followed, page)}, {"hasFocus", !followed.empty()}}));
    }
    return Reply::json(ok({{"list", hotPage(*raw, host, page)}, {"hasNew", true}}));
  });

  server.setHandler("mobile.getBanner", [raw](const CallRecord& call) {
    std::string host = base(call);
    os::Array result;
    const char* names[] = {"新人主播", "年度盛典", "邀请有礼"};
    for (int i = 0; i < (raw->options().world.oneBanner ? 1 : 3); ++i)
      result.add(os::Dictionary{{"photoUrl", host + "/feeds/banner/" + std::to_string(i) + ".png"},
                                 {"bannerType", i == 2 ? 3 : i + 1},
                                 {"linkUrl", i == 1 ? std::string("20003") : host + "/feeds/page" + std::to_string(i)},
                                 {"name", names[i]},
                                 {"shareCode", i == 0 ? "INV100" : ""}});
    return Reply::json(ok({{"result", result}}));
  });

  // The newest lives, 6 to a page, and their current watch counts.
  server.setHandler("live.newList", [raw](const CallRecord& call) {
    long long page = std::max<long long>(1, call.params.dict()["pageIndex"].toInt());
    return Reply::json(ok({{"list", feedPage(*raw, newestLives(*raw, base(call)), page)}}));
  });
  // The current watch counts and covers of the newest lives asked for ("lids": ids
  // joined by ","); other ids are left out.
  server.setHandler("live.refresh", [raw](const CallRecord& call) {
    std::string host = base(call);
    const std::vector<SampleLive> newest = newestLives(*raw, host);
    os::Array list;
    std::string lids = call.params.dict()["lids"].str();
    std::size_t at = 0;
    while (at <= lids.size() && !lids.empty()) {
      std::size_t comma = lids.find(',', at);
      std::string one = lids.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      char* end = nullptr;
      long long id = std::strtoll(one.c_str(), &end, 10);
      auto l = std::find_if(newest.begin(), newest.end(), [id](const SampleLive& n) { return n.id == id; });
      if (!one.empty() && end && *end == '\0' && l != newest.end())
        list.add(os::Dictionary{{"lid", id}, {"watchCount", liveListEntry(*raw, *l).get("watchCount")}, {"cover", l->cover}});
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return Reply::json(ok({{"list", list}}));
  });

  // "type" 1 finds users by number or nickname, "type" 4 takes the user's city; the
  // user card of the rooms (type 3) stays with the rooms, the other types are the
  // accounts' own.
  server.wrapHandler("user.infoFree", [raw](CommandHandler rooms) -> CommandHandler {
    return [raw, rooms](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    auto accounts = accountsOf(*raw);
    long long type = p["type"].toInt();
    if (type == 4) return Reply::json(ok());
    if (type == 3 && rooms) return rooms(call);
    if (type == 2 && accounts) {
      // A user's lives as the world's rooms have them: the live she is on the air in
      // now first, and none listed as on the air that is not.
      os::Value answer = accounts->answer(call);  // the caller's session, and the user
      if (!answer.isDictionary() || !answer.dict().get("state").toBool()) return Reply::json(answer);
      const long long page = std::max<long long>(1, p["page"].toInt());
      const auto lives = livesOf(*raw, p["tid"].plainText(), pageStart(page, kLivesPageSize), kLivesPageSize);
      return Reply::json(ok({{"result", listEntries(*raw, lives.lives)}}));
    }
    if (type != 1) return Reply::json(accounts ? accounts->answer(call) : os::Value(ok()));
    std::string name = p["name"].str();
    std::string me = p["uid"].str();
    std::string host = base(call);
    os::Array result;
    // Every user of the world can be found by a part of the number or of the nickname;
    // the feed anchors keep the pictures of the feeds.
    if (p["page"].toInt() <= 1 && accounts && !name.empty())
      for (const auto& uid : accounts->uids()) {
        auto u = accounts->user(uid);
        if (!u || (u->uid.find(name) == std::string::npos && u->name.find(name) == std::string::npos)) continue;
        auto anchor = std::find_if(kAnchors.begin(), kAnchors.end(), [&](const FeedAnchor& a) { return a.uid == uid; });
        std::string head = anchor == kAnchors.end()
                               ? accounts->headOf(*u)
                               : host + "/feeds/head/" + std::to_string(anchor - kAnchors.begin()) + ".png";
        bool followed = accounts->follows(me, uid);
        result.add(os::Dictionary{{"uid", uid}, {"name", u->name}, {"level", static_cast<long long>(u->level)},
                                   {"head", head}, {"gender", static_cast<long long>(u->gender)},
                                   {"value", followed ? 1 : 0}, {"result", 2}, {"about", u->about},
                                   {"live", liveTypeOnTheAir(*raw, uid)}});
      }
    return Reply::json(ok({{"result", result}}));
    };
  });

  // The rows of the follow and fans lists (and the anchors recommended beside them)
  // badge a user as live while her room is on the air, and only then.
  server.wrapHandler("mobile.getRelations", [raw](CommandHandler relations) -> CommandHandler {
    return [raw, relations](const CallRecord& call) {
      if (!relations) return Reply::json(refused("不支持的类型"));
      Reply answered = relations(call);
      auto parsed = os::json::parse(answered.body);
      if (!parsed.ok() || !parsed.value.isDictionary()) return answered;
      os::Dictionary reply = parsed.value.dict();
      for (const char* key : {"result", "recommendList"}) {
        if (!reply.get(key).isArray()) continue;
        os::Array rows;
        for (const auto& row : reply.get(key).array()) {
          if (!row.isDictionary()) {
            rows.push_back(row);
            continue;
          }
          os::Dictionary d = row.dict().copy();
          d.set("live", liveTypeOnTheAir(*raw, d.get("uid").plainText()));
          rows.push_back(d);
        }
        reply.set(key, rows);
      }
      return Reply::json(reply, answered.status);
    };
  });
}

}  // namespace devserver::world
