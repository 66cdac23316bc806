#pragma once
// The anchors' own lives in the sample world:
//
//   "live.pushAddress"  a new live for the signed-in caller: its id ("lid"), the
//                       publish address on the RTMP origin (<origin>/a<lid>), the
//                       stream name, the room conversation and the caller's Kernix;
//                       an anchor keeps a few lives made and not started, a new one
//                       replacing her oldest
//   "live.startStop"    type 1 starts the caller's pending live (title, password,
//                       fee): it becomes a running room of the world, listed first in
//                       the hot feed with its play addresses and entered like any
//                       other; with a "tid" the server sends that user the private
//                       live's invitation (type 5). An anchor is on the air in one
//                       live at a time: a start ends her live still on the air (her
//                       app died in it), as type 2 would. Type 2 ends the caller's live
//                       ("id"): the room hears the end (room message type 9 with the
//                       watch count, income and length) and the reply carries them;
//                       a type 2 for a live already ended is answered (a length of 0:
//                       that end told it) and its room hears nothing more.
//   "live.isAuth"       true for the caller's running live; refused for her ended
//                       live with what its end told (watch count, income, length);
//                       a caller whose sign-in ended is refused as every call from an
//                       ended session is (a newer sign-in's end with its own code)
//   "live.deleteLive"   removes one of the caller's ended lives from their list
//                       (and its replay)
//
// An ended live stays a room of the world that has ended: entered, it shows its end
// (viewers, income, length) and plays as its replay the origin's recording of its
// stream, once the origin has recorded it (LiveOptions::originRecordings).
// Only the signed-in caller may start, stop, check or delete their own live. The
// lives also appear in the caller's list of lives ("user.infoFree" type 2). Going on
// the air and off it writes nothing of her account but its live-now fields (the live
// she is on the air in, its kind and address); a live the world began with her on the
// air in is over once she goes on the air from the app, and its room hears its end.
// An ended live's room counts nobody.
// Thread-safe: handlers run on the server's worker threads.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/world/Room.h"

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

// Installs the commands with the given RTMP origin and counts the entries into the
// anchors' lives (installLive calls it last, with its options).
void installBroadcast(DevServer& server, const LiveOptions& options);
// The origin new lives are published to from now on, and where their recordings
// and replays are (configureLive).
void setBroadcastOptions(DevServer& server, const LiveOptions& options);
// The live id of a name made of `prefix` and the live's id ("a<lid>", "room-<lid>"), or
// none.
std::optional<long long> liveIdNamed(std::string_view name, std::string_view prefix);
// The live id of an anchor's stream name "a<lid>", or none.
std::optional<long long> anchorLiveOf(const std::string& stream);

// The anchors' running lives of the server at `baseURL`, as rooms of the world.
std::vector<SampleLiveRoom> anchorLiveRooms(const std::string& baseURL);
// The same of one anchor alone (her live on the air from the app, if any), found by
// her index of the lives she started: no other anchor's live is looked at.
std::vector<SampleLiveRoom> anchorLiveRoomsOf(const std::string& baseURL, const std::string& uid);
// Her live `liveId` while it is on the air, found by its id: no other live is looked at.
std::optional<SampleLiveRoom> anchorRunningLiveRoom(const std::string& baseURL, long long liveId);
// The stretch [from, from + count) of anchorLiveRooms(baseURL) (newest first), and how
// many rooms that holds in all: only the stretch is built.
struct AnchorRoomsStretch {
  std::size_t total = 0;
  std::vector<SampleLiveRoom> rooms;
};
AnchorRoomsStretch anchorLiveRoomsStretch(const std::string& baseURL, std::size_t from, std::size_t count);
// An ended live of theirs, as a room that has ended: the end's figures, and the
// replay's address ("<baseURL>/replay/r<lid>.flv") once the replay is made; or a live
// the server's accounts were made with that is over, whose replay is there already.
// Found by its id.
std::optional<SampleLiveRoom> anchorEndedLiveRoom(const DevServer& server, long long liveId);
// A list of one anchor's lives: `among` (her other lives, latest start first) with
// the lives she ended from the app placed among them by start time, after any of
// `among` that started at the same time, less those whose ids are in `except`. Its
// stretch [from, from + count) and how many it holds: her lives are counted through
// her index of the lives she started, and only those the stretch shows are built.
struct AnchorLivesStretch {
  std::size_t total = 0;
  std::vector<SampleLive> lives;
};
AnchorLivesStretch anchorEndedLivesAmong(const DevServer& server, const std::string& uid,
                                         const std::vector<SampleLive>& among, const std::set<long long>& except,
                                         std::size_t from, std::size_t count);
// The ended lives of her account's list (the lives she had before this world began),
// as the lists show them.
std::vector<SampleLive> anchorListedEndedLives(const DevServer& server, const std::string& uid);
// The anchor who ended live `liveId` from the app ("" when it is no such live).
std::string anchorOfEndedLive(const DevServer& server, long long liveId);
// For tests: how many ended lives the lists and counts have built into list entries
// so far (a live found by its id is not counted).
std::size_t anchorEndedLivesBuilt(const DevServer& server);

// The origin's hooks about the anchors' streams "a<lid>" (other streams are not
// theirs and change nothing), each posted by the origin with its secret and the
// publish's key, from the anchors' application, and answered at once (the room's
// /rtmp/ handler refuses any other post):
//  - a publish of the stream is let in (true) or refused: a live that has ended, or is
//    gone, is no longer published; one let in is on the origin (and recorded) until
//    that publish is done;
//  - the origin asks now and then whether a publish may go on: not once its live has
//    ended (the origin cuts it off then, nothing more of it relayed or recorded), nor
//    once the sign-in her live was started under has ended (a newer sign-in, a reset,
//    a sign-out), whether or not her app heard; such a publish is refused too;
//  - the origin is done recording a publish of it: once the live has ended and every
//    recording of its publishes is done, its replay is made, once, off the server's
//    workers, holding what was recorded up to the live's end. A report while the live
//    is on the air, or once its replay is made, makes nothing.
// A live's stream is on the origin while a publish let in is not yet done: only then
// is a play of it asked of the origin (a live put on the air and never published, or
// no longer, is no stream to wait for). With LiveOptions::unpublishedGraceSeconds, a
// live on the air whose stream has had no such publish for that long (since its start
// or the end of its last publish, by the rooms' clock) is ended by the world as her
// own end would end it: its room hears the end, the lists drop it, its replay is made.
bool anchorStreamPublished(DevServer& server, const std::string& stream);
void anchorStreamUnpublished(DevServer& server, const std::string& stream);
bool anchorStreamMayGoOn(const DevServer& server, const std::string& stream);
bool anchorStreamPublishing(const DevServer& server, const std::string& stream);
void anchorStreamRecorded(DevServer& server, const std::string& stream);
// The app lets go of its stream a moment after the live's end: until the origin has
// reported its recordings done and the replay is made, waits (a few seconds at most
// after the end), so the first look at a replay finds it.
void awaitAnchorReplay(const DevServer& server, long long liveId);
// How long after a live's end awaitAnchorReplay waits at most.
inline constexpr double kReplayWaitSeconds = 8;

// For tests: runs on the thread of a start or an end of one of `uid`'s lives when it
// has read what it will write of her account and is about to write it (nullptr: none).
using AccountWriteHook = std::function<void(const std::string& uid)>;
void holdAccountWrites(DevServer& server, AccountWriteHook hook);

// Room messages (the end of a live) and invitations go out through the relay, which
// must outlive the server's use of it.
void linkBroadcastRelay(DevServer& server, ImRelay& relay);

}  // namespace devserver::world
