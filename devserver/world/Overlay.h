#pragma once
// The sample world's room overlay: the watcher strip ("live.watchers", pages of 10
// watchers, the room's people and its crowd, with the top givers of the live's
// ranking first on page 1), likes ("live.likeLive") and
// the picture packs rooms name as their "likeZipUrl":
//
//   GET /packs/<name>.zip    a zip archive of like pictures (kSampleLikePack)

#include <string>
#include <vector>

#include "devserver/world/SampleWorld.h"

namespace devserver {
class DevServer;
class ImRelay;
}

namespace devserver::world {

inline constexpr const char* kSampleLikePack = "/packs/zan_sample.zip";
inline constexpr int kWatchersPageSize = 10;

// The world's crowd: `count` viewers, users of the world, who stand for the listed
// crowd of a room in its watcher strip.
struct SampleWatchers {
  std::vector<os::Dictionary> viewers;
};
SampleWatchers sampleWatchers(int count = 23);

// A small PNG picture of one colour (for packs and pictures the world serves).
std::string solidPng(int width, int height, unsigned rgba);

void installOverlay(DevServer& server);

// Likes reach the rooms through the relay (type 11), which must outlive the server's
// use of it.
void linkOverlayRelay(DevServer& server, ImRelay& relay);

}  // namespace devserver::world
