// pexora-devserver: the loopback stand-in for the maker's servers, for running the
// app by hand. Usage: pexora-devserver [--host 127.0.0.1] [--port 8080] [--static DIR]
// [--broker-port P] (with a broker: the messaging relay runs too) [--im-secret-file FILE]
// (the secret shared with the broker's plugin) [--origin-secret-file FILE] (the secret
// the stream origin's hooks carry, in its configuration; none: one made at random,
// which no origin has) [--rtmp-origin URL]
// (where the sample lives are published, "rtmp://HOST:PORT/APP"; their streams are
// s<live id>, also relayed as HTTP-FLV) [--traffic] (with a broker: sample users chat,
// send gifts and hand out red pockets in the running lives' rooms) [--boot-picture]
// (the launch check offers a boot picture) [--on-air "1001 1003"] (only those
// running sample lives are published: the others are off the air) [--update-prompt] (the launch check asks
// for an update) [--stream-host NAME] (the running sample lives are played from that
// CDN stream host, which the app reaches only through the HTTP-DNS lookup)
// [--filler-clip FILE] (a short FLV clip the listed lives nobody publishes play in a loop)
// [--wechat-newcomer] (the person's WeChat account belongs to nobody yet)
// [--visitors "10003 10002"] (those users come into every live an anchor starts from the app)
// [--filler-lives "1002 1003"] (with --on-air: those running sample lives are listed too,
// playing the filler clip) [--hot-lives-only] (the hot feed lists only the lives that
// can be entered, on one page) [--app-settings FILE] (the app's settings file, "key =
// value" lines: the WeChat applications it names, "wechat.<x>AppId" with
// "wechat.<x>AppSecret", are registered with the world's WeChat) [--unpublished-grace
// SECONDS] (an anchor's live whose stream nobody has published for that long is ended;
// 0: never; by default 45 with --anchor-origin, whose hooks report the publishes, else 0)
#include <algorithm>
#include <sstream>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/accounts.h"
#include "devserver/world/Room.h"
#include "devserver/world/Traffic.h"
#include "os/core/SettingsFile.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Live ids written "1001 1003" or "1001,1003".
std::vector<long long> liveIds(std::string ids) {
  std::vector<long long> out;
  for (char* end = ids.data(); *end;) {
    long long id = std::strtoll(end, &end, 10);
    if (id > 0) out.push_back(id);
    while (*end == ' ' || *end == ',') ++end;
    if (*end && (*end < '0' || *end > '9')) break;
  }
  return out;
}
}  // namespace

// How long the running world leaves a live of the app on the air with nobody publishing
// it: as long as a viewer's silence takes to count her gone (kViewerSilenceSeconds),
// ample for the app's reconnects and for its first publish on a busy machine.
constexpr double kDefaultUnpublishedGrace = devserver::world::kViewerSilenceSeconds;

int main(int argc, char** argv) {
  devserver::Options options;
  options.port = 8080;
  int brokerPort = 0;
  bool traffic = false;
  devserver::world::TrafficOptions trafficOptions;
  std::optional<double> unpublishedGrace;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--host") options.host = next();
    else if (a == "--port") options.port = std::atoi(next().c_str());
    else if (a == "--static") options.staticDir = next();
    else if (a == "--broker-port") brokerPort = std::atoi(next().c_str());
    else if (a == "--rtmp-origin") options.world.live.rtmpOrigin = next();
    else if (a == "--recordings") options.world.live.recordingsDir = next();
    else if (a == "--anchor-origin") options.world.live.anchorOrigin = next();
    else if (a == "--origin-recordings") options.world.live.originRecordings = next();
    else if (a == "--stream-host") options.world.live.streamHost = next();
    else if (a == "--filler-clip") options.world.live.fillerClip = next();
    else if (a == "--traffic") traffic = true;
    else if (a == "--unpublished-grace") unpublishedGrace = std::max(0.0, std::atof(next().c_str()));
    else if (a == "--im-secret-file" || a == "--origin-secret-file") {
      // The broker's shared secret or the origin hooks' one, read from a file so it is
      // never on a command line.
      std::ifstream in(next());
      std::string secret;
      if (!in || !std::getline(in, secret) || secret.empty()) {
        std::fprintf(stderr, "no secret in the %s\n", a.c_str());
        return 2;
      }
      (a == "--im-secret-file" ? options.imSignSecret : options.originSecret) = secret;
    }
    else if (a == "--on-air") {
      // The sample lives whose streams are published, e.g. "1001 1003".
      options.world.live.onAir = liveIds(next());
    }
    else if (a == "--filler-lives") {
      // Sample lives listed beside those on the air, playing the filler clip.
      options.world.live.fillerLives = liveIds(next());
    }
    else if (a == "--live-ends") {
      // "LID" or "LID:SECONDS": with the traffic, that sample live's anchor ends it once,
      // a few seconds after the first viewer enters it.
      std::string liveAndDelay = next();
      trafficOptions.liveEnds = std::atoll(liveAndDelay.c_str());
      if (auto colon = liveAndDelay.find(':'); colon != std::string::npos)
        trafficOptions.liveEndsAfter = std::atof(liveAndDelay.c_str() + colon + 1);
    }
    else if (a == "--notice-every") {
      // With the traffic, a server notice on every n-th beat (0: none).
      trafficOptions.noticeEvery = std::max(0, std::atoi(next().c_str()));
    }
    else if (a == "--one-banner") options.world.oneBanner = true;
    else if (a == "--hot-lives-only") options.world.hotLivesOnly = true;
    else if (a == "--boot-picture") options.world.bootPicture = true;
    else if (a == "--update-prompt") options.world.updatePrompt = true;
    else if (a == "--wechat-newcomer") options.world.weChatNewcomer = true;
    else if (a == "--app-settings") {
      // The WeChat applications the app's settings name, each id with its secret.
      const auto settings = os::readSettingsFile(next()).value_or(std::map<std::string, std::string>{});
      const std::string prefix = "wechat.", idSuffix = "AppId";
      for (const auto& [key, id] : settings) {
        if (key.rfind(prefix, 0) != 0 || key.size() <= prefix.size() + idSuffix.size() ||
            key.compare(key.size() - idSuffix.size(), idSuffix.size(), idSuffix) != 0)
          continue;
        auto secret = settings.find(key.substr(0, key.size() - idSuffix.size()) + "AppSecret");
        if (secret != settings.end() && !id.empty() && !secret->second.empty())
          options.world.weChatApps[id] = secret->second;
      }
    }
    else if (a == "--visitors") {
      // The world's users who come into every live an anchor starts from the app.
      std::istringstream uids(next());
      for (std::string uid; uids >> uid;) options.world.live.visitors.push_back(uid);
    }
    else {
      std::fprintf(stderr,
                   "usage: %s [--host H] [--port P] [--static DIR] [--broker-port P] [--im-secret-file FILE] [--origin-secret-file FILE] [--rtmp-origin URL]"
                   " [--recordings DIR] [--anchor-origin URL] [--origin-recordings DIR] [--traffic] [--on-air IDS] [--live-ends LID[:SECONDS]] [--notice-every N]"
                   " [--filler-lives IDS] [--one-banner] [--hot-lives-only] [--boot-picture] [--update-prompt] [--wechat-newcomer] [--app-settings FILE] [--visitors UIDS] [--stream-host NAME] [--filler-clip FILE]"
                   " [--unpublished-grace SECONDS]\n",
                   argv[0]);
      return 2;
    }
  }
  // The origin the anchors publish to tells the world of every publish and its end: a
  // live left unpublished (her app died, or was signed out, on the air) leaves the air
  // after a grace long enough for the app's reconnects.
  options.world.live.unpublishedGraceSeconds =
      unpublishedGrace.value_or(options.world.live.anchorOrigin.empty() ? 0.0 : kDefaultUnpublishedGrace);
  devserver::DevServer server(options);
  if (!server.start()) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }
  std::unique_ptr<devserver::ImRelay> relay;
  if (brokerPort > 0) {
    devserver::ImRelayOptions ro;
    ro.port = brokerPort;
    ro.secret = options.imSignSecret;
    relay = std::make_unique<devserver::ImRelay>(ro);
    if (!relay->start()) std::fprintf(stderr, "messaging relay: no broker on port %d\n", brokerPort);
    devserver::world::linkSampleWorldRelay(server, *relay);
  }
  std::unique_ptr<devserver::world::RoomTraffic> roomTraffic;
  if (traffic && relay) {
    roomTraffic = std::make_unique<devserver::world::RoomTraffic>(server, *relay, trafficOptions);
    roomTraffic->start();
  } else if (traffic) {
    std::fprintf(stderr, "room traffic needs a broker (--broker-port)\n");
  }
  std::printf("pexora-devserver listening on %s\n", server.baseURL().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) ::pause();
  // The traffic speaks through the relay and the world: it stops first.
  roomTraffic.reset();
  if (relay) relay->stop();
  server.stop();
  return 0;
}
