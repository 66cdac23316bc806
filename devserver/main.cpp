// pexora-devserver: the loopback stand-in for the maker's servers, for running the
// app by hand. Usage: pexora-devserver [--host 127.0.0.1] [--port 8080] [--static DIR]
// [--broker-port P] (with a broker: the messaging relay runs too) [--im-secret-file FILE]
// (the secret shared with the broker's plugin) [--rtmp-origin URL]
// (where the sample lives are published, "rtmp://HOST:PORT/APP"; their streams are
// s<live id>, also relayed as HTTP-FLV) [--traffic] (with a broker: sample users chat,
// send gifts and hand out red pockets in the running lives' rooms)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <memory>
#include <string>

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

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  devserver::Options options;
  options.port = 8080;
  int brokerPort = 0;
  std::string rtmpOrigin;
  bool traffic = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--host") options.host = next();
    else if (a == "--port") options.port = std::atoi(next().c_str());
    else if (a == "--static") options.staticDir = next();
    else if (a == "--broker-port") brokerPort = std::atoi(next().c_str());
    else if (a == "--rtmp-origin") rtmpOrigin = next();
    else if (a == "--traffic") traffic = true;
    else if (a == "--im-secret-file") {
      // The broker's shared secret, read from a file so it is never on a command line.
      std::ifstream in(next());
      std::string secret;
      if (!in || !std::getline(in, secret) || secret.empty()) {
        std::fprintf(stderr, "no secret in the --im-secret-file\n");
        return 2;
      }
      options.imSignSecret = secret;
    }
    else {
      std::fprintf(stderr, "usage: %s [--host H] [--port P] [--static DIR] [--broker-port P] [--im-secret-file FILE] [--rtmp-origin URL] [--traffic]\n",
                   argv[0]);
      return 2;
    }
  }
  devserver::DevServer server(options);
  if (!server.start()) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }
  if (!rtmpOrigin.empty()) {
    devserver::world::LiveOptions lo;
    lo.rtmpOrigin = rtmpOrigin;
    devserver::world::installLive(server, lo);
  }
  std::unique_ptr<devserver::ImRelay> relay;
  if (brokerPort > 0) {
    devserver::ImRelayOptions ro;
    ro.port = brokerPort;
    ro.secret = options.imSignSecret;
    relay = std::make_unique<devserver::ImRelay>(ro);
    if (!relay->start()) std::fprintf(stderr, "messaging relay: no broker on port %d\n", brokerPort);
    devserver::world::linkMessagingRelay(server, *relay);
    devserver::world::linkRoomChatRelay(server, *relay);
    devserver::world::linkModerationRelay(server, *relay);
    // A blacklist entry of the sample world makes the relay refuse that sender.
    devserver::world::relayBlacklist(server, *relay);
    // New and emptied red pockets reach the rooms.
    devserver::world::linkPocketsRelay(server, *relay);
    devserver::world::linkGiftsRelay(server, *relay);
    // The end of an anchor's live reaches its room; a private live's invitation its guest.
    devserver::world::linkBroadcastRelay(server, *relay);
  }
  std::unique_ptr<devserver::world::RoomTraffic> roomTraffic;
  if (traffic && relay) {
    roomTraffic = std::make_unique<devserver::world::RoomTraffic>(server, *relay);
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
