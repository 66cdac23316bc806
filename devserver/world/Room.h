#pragma once
// The sample world's lives: running public, private and paid lives and replays; the
// room-entry commands ("live.payInfo", "live.enterLeave"), the watch minutes
// ("user.level"), the user card and report of the replay player; and the stream
// side the CDN would serve:
//
//   GET /live/<stream>.flv   the live as progressive FLV over HTTP (chunked), relayed
//                            from the RTMP origin where the stream is published
//   GET /replay/<file>       a recording from the recordings folder, with byte
//                            ranges (206) so a player can seek
//   GET /httpdns             the CDN's HTTP-DNS lookup: with the header fields
//                            "WS_URL", "WS_URL_TYPE" and "WS_RETIP_NUM" it answers
//                            the stream host's IP as plain text
//
// installSampleWorld installs it with the default options; a test or the
// executable installs it again with its own origin and recordings.

#include <functional>
#include <string>
#include <vector>

#include "os/core/Value.h"

#include "devserver/world/SampleWorld.h"

namespace devserver {
class DevServer;
}

namespace devserver::world {

struct LiveOptions {
  // Where the sample lives are published ("rtmp://HOST:PORT/APP"); stream s<lid>.
  std::string rtmpOrigin = "rtmp://127.0.0.1:1935/live";
  // The folder whose files /replay/ serves (empty: none).
  std::string recordingsDir;
  // What HTTP-DNS answers for the stream host.
  std::string streamIP = "127.0.0.1";
  // How long the relay waits for a live's first data before answering 404, and for
  // more data before ending the stream.
  double relayOpenTimeout = 5;
  double relayIdleTimeout = 10;
};

// The sample lives (ids 1001-1004 running, 2001-2002 replays), their addresses made
// from the options and the server's base URL.
struct SampleLiveRoom {
  SampleLive live;   // the list entry
  SampleRoom room;   // what the entry commands describe
  std::string password;  // of a room that asks for one
};
std::vector<SampleLiveRoom> sampleLiveRooms(const std::string& baseURL, const LiveOptions& options);

// The password of the sample's private rooms.
inline constexpr const char* kSamplePassword = "1234";

void installLive(DevServer& server, const LiveOptions& options = {});

// Wraps the "live.enterLeave" installed so far: when an entry (type 1) by a signed-in
// user succeeds, `entered` sees the caller, the live and the answer, and may add to it.
using RoomEntryHook = std::function<void(const std::string& caller, long long liveId, os::Dictionary& answer)>;
void onRoomEntry(DevServer& server, RoomEntryHook entered);

}  // namespace devserver::world
