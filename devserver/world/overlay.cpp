// The sample world's room overlay: watchers, likes and picture packs.
#include "devserver/world/Overlay.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Room.h"
#include "devserver/world/accounts.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SamplePictures.h"
#include "devserver/world/ZipArchive.h"

namespace devserver::world {

namespace {

void pngChunk(std::string& out, const char* type, const std::string& data) {
  auto put32 = [&out](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

os::Dictionary watcher(const std::string& uid, const std::string& name, long long level, long long value = 0) {
  os::Dictionary d{{"uid", uid}, {"name", name}, {"level", level}, {"head", ""}};
  if (value) d.set("value", value);
  return d;
}

struct RoomLikes {
  std::mutex mutex;
  ImRelay* relay = nullptr;
  std::set<std::pair<long long, std::string>> liked;  // (live, user) who liked already
};
std::mutex gLikesMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<RoomLikes>>>& likesRegistry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<RoomLikes>>> r;
  return r;
}

// The strip of a room: on the first page the live's top three givers, as its ranking
// has them, and on every page its people: who is in it now, then as many of the
// world's crowd as its listed crowd counts (an anchor's own live has none). The strip
// shows the givers first and then the watchers, so a giver listed among the watchers
// too would show twice; the anchor is neither her own giver nor her own viewer.
os::Dictionary roomWatchers(const DevServer& server, const SampleLiveRoom& room, const SampleWatchers& crowd,
                            long long page) {
  auto accounts = accountsOf(server);
  const std::string& anchor = room.room.anchor.uid;
  auto entry = [&](const std::string& uid, long long value) {
    os::Dictionary d = watcher(uid, uid, 1, value);
    return accounts ? accounts->personEntry(uid, d) : d;
  };
  std::vector<std::string> top;
  if (auto gifts = giftsOf(server))
    for (const auto& g : gifts->ranking(anchor, room.live.id))
      if (g.uid != anchor && top.size() < 3) top.push_back(g.uid);
  std::vector<std::string> people = roomViewers(server, room.live.id);
  const std::size_t crowdShown = static_cast<std::size_t>(std::clamp<long long>(room.live.watchCount, 0, static_cast<long long>(crowd.viewers.size())));
  for (std::size_t i = 0; i < crowdShown; ++i) people.push_back(crowd.viewers[i].get("uid").plainText());
  std::erase_if(people, [&](const std::string& uid) {
    return uid == anchor || std::find(top.begin(), top.end(), uid) != top.end();
  });
  os::Array viewers;
  std::size_t from = static_cast<std::size_t>(page - 1) * kWatchersPageSize;
  for (std::size_t i = from; i < people.size() && i < from + kWatchersPageSize; ++i) viewers.push_back(entry(people[i], 0));
  os::Dictionary reply = ok({{"watchers", viewers}});
  if (page == 1) {
    os::Array givers;
    for (std::size_t i = 0; i < top.size(); ++i) givers.push_back(entry(top[i], static_cast<long long>(i + 1)));
    reply.set("userGifts", givers);
  }
  return reply;
}

}  // namespace

void linkOverlayRelay(DevServer& server, ImRelay& relay) {
  std::lock_guard lock(gLikesMutex);
  for (auto& [s, w] : likesRegistry())
    if (s == &server)
      if (auto likes = w.lock()) {
        std::lock_guard l(likes->mutex);
        likes->relay = &relay;
      }
}

std::string solidPng(int width, int height, unsigned rgba) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < width; ++x)
      for (int s = 24; s >= 0; s -= 8) raw.push_back(static_cast<char>((rgba >> s) & 0xff));
  }
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  std::string header;
  for (int v : {width, height})
    for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<char>((v >> s) & 0xff));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  std::string out("\x89PNG\r\n\x1a\n", 8);
  pngChunk(out, "IHDR", header);
  pngChunk(out, "IDAT", packed);
  pngChunk(out, "IEND", "");
  return out;
}

SampleWatchers sampleWatchers(int count) {
  SampleWatchers w;
  for (int i = 0; i < count; ++i)
    w.viewers.push_back(watcher(std::to_string(30001 + i), "观众" + std::to_string(i + 1), 1 + (i * 7) % 100));
  return w;
}

void installOverlay(DevServer& server) {
  auto sample = std::make_shared<SampleWatchers>(sampleWatchers());
  // The watchers are users of the world: their cards and home pages open.
  if (auto accounts = accountsOf(server))
    for (const auto& v : sample->viewers) {
      SampleAccount user(v.get("uid").plainText());
      user.named(v.get("name").plainText()).atLevel(static_cast<int>(v.get("level").toInt()));
      user.gender = user.level % 2 + 1;
      user.city = "杭州";
      user.hometown = "浙江 杭州";
      user.about = "爱看直播";
      if (!accounts->user(user.uid)) accounts->addUser(user);
    }
  const DevServer* self = &server;
  server.setHandler("live.watchers", [self, sample](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    long long page = p.get("pageIndex").toInt();
    const long long lid = p.get("lid").toInt();
    if (page < 1 || lid <= 0) return Reply::json(refused("参数错误"));
    // The strip asks again every few seconds while its viewer is in the room: she
    // still answers.
    if (std::string caller = signedInCaller(*self, call); !caller.empty()) heardInRoom(*self, lid, caller);
    if (auto room = runningRoomOfLive(*self, lid)) return Reply::json(roomWatchers(*self, *room, *sample, page));
    // A live that is no room on the air has nobody in it.
    os::Dictionary empty = ok({{"watchers", os::Array{}}});
    if (page == 1) empty.set("userGifts", os::Array{});
    return Reply::json(empty);
  });
  auto likes = std::make_shared<RoomLikes>();
  {
    std::lock_guard lock(gLikesMutex);
    std::erase_if(likesRegistry(), [&](auto& e) { return e.first == &server || e.second.expired(); });
    likesRegistry().emplace_back(&server, likes);
  }
  const DevServer* raw = &server;
  // A like reaches the room (type 11): the first of each user in a live lights the
  // room up with a line, the later ones fly hearts only.
  server.setHandler("live.likeLive", [raw, likes](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    long long lid = p.get("lid").toInt();
    if (lid <= 0) return Reply::json(refused("参数错误"));
    std::string uid = signedInCaller(*raw, call);
    if (uid.empty() || p.get("uid").plainText() != uid) return Reply::json(ok());
    ImRelay* relay;
    bool first;
    {
      std::lock_guard lock(likes->mutex);
      relay = likes->relay;
      first = likes->liked.insert({lid, uid}).second;
    }
    if (!relay) return Reply::json(ok());
    os::Dictionary line{{"uid", uid}, {"type", 11}, {"roomId", lid}, {"body", first ? "点亮了❤" : ""}, {"time", timeText()}};
    describeUser(*raw, uid, line);
    publishRoomMessage(*relay, roomConversationOf(lid), line);
    return Reply::json(ok());
  });
  // The like pack: the hearts the artwork generator drew (resources/sample/likes/).
  std::vector<ZipEntry> pictures;
  for (int i = 1; i <= 3; ++i) {
    std::string name = "zan" + std::to_string(i) + ".png";
    if (std::string png = sampleArtwork("likes/" + name); !png.empty()) pictures.push_back({"zan_sample/" + name, png, true});
  }
  server.addStaticFile(kSampleLikePack, zipArchive(pictures), "application/zip");
}

}  // namespace devserver::world
