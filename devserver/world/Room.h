#pragma once
// The sample world's lives: running public, private and paid lives and replays; the
// room-entry commands ("live.payInfo", "live.enterLeave"), the watch minutes
// ("user.level"), the report of the replay player; and the stream
// side the CDN would serve:
//
//   GET /live/<stream>.flv   the live as progressive FLV over HTTP (chunked), relayed
//                            from the RTMP origin where the stream is published
//   GET /replay/<file>       a recording from the recordings folder, with byte
//                            ranges (206) so a player can seek
//   GET /httpdns             the CDN's HTTP-DNS lookup: with the header fields
//                            "WS_URL", "WS_URL_TYPE" and "WS_RETIP_NUM" it answers
//                            the stream host's IP as plain text for a play address
//                            (type 1), and the publish address on that IP with a
//                            line break for an RTMP publish address (type 3)
//
// installSampleWorld installs it with the world's settings (LiveOptions, in
// SampleWorld.h); configureLive points the installed lives at another origin or
// recordings folder.

#include <functional>
#include <string>
#include <vector>

#include "os/core/Value.h"

#include "devserver/world/SampleWorld.h"

namespace devserver {
class DevServer;
}

namespace devserver::world {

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
// Points the lives installed on the server at `options` (their origin, recordings,
// stream IP and relay time-outs): the lists, rooms, relays and the anchors' push
// addresses read them from now on.
void configureLive(DevServer& server, const LiveOptions& options);
// The options the server's lives use now.
LiveOptions liveOptionsOf(const DevServer& server);

// Wraps the "live.enterLeave" installed so far: when an entry (type 1) by a signed-in
// user succeeds, `entered` sees the caller, the live and the answer, and may add to it.
using RoomEntryHook = std::function<void(const std::string& caller, long long liveId, os::Dictionary& answer)>;
void onRoomEntry(DevServer& server, RoomEntryHook entered);

}  // namespace devserver::world
