#pragma once
// The sample world's lives: running public, private and paid lives and replays; the
// room-entry commands ("live.payInfo", "live.enterLeave"), the report of the replay
// player; and the stream side the CDN would serve:
//
//   GET /live/<stream>.flv   the live as progressive FLV over HTTP (chunked), relayed
//                            from the RTMP origin where the stream is published
//                            (a listed live "feed<id>": the filler clip in a loop)
//   GET /<stream host>[:port]/live/<stream>.flv
//                            the same, as the CDN edge serves an address rewritten
//                            to the IP that HTTP-DNS answered
//   GET /replay/<file>       a recording from the recordings folder, with byte
//                            ranges (206) so a player can seek
//   POST /rtmp/publish, POST /rtmp/play, POST /rtmp/publish_done, POST /rtmp/update,
//   POST /rtmp/recorded
//                            the RTMP origin's hooks (on_publish, on_play,
//                            on_publish_done, on_update, on_record_done), each taken
//                            only with the origin's secret (Options::originSecret, the
//                            query "secret" of the hook's address) and about a stream
//                            of the application it was published or played on (an
//                            anchor's "a<lid>" on the anchors' origin, any other on
//                            the sample lives'): a live's stream is published only
//                            with its anchor's key (every hook about a publish asks
//                            it) and not once the live has ended, a live with a
//                            password or a price plays only with a token, an anchor's
//                            own live plays from the origin only while it is on the
//                            air and is relayed only while a publish of it lasts (the
//                            relay's viewers get nothing of it past its end), and its
//                            replay is made from what was recorded once it has ended
//                            (Broadcast.h)
//   GET /httpdns             the CDN's HTTP-DNS lookup: with the header fields
//                            "WS_URL", "WS_URL_TYPE" and "WS_RETIP_NUM" it answers
//                            the stream host's IP as plain text for a play address
//                            (type 1; "IP:PORT" when the address names a port), and the publish address on that IP with a
//                            line break for an RTMP publish address (type 3)
//
// installSampleWorld installs it with the world's settings (LiveOptions, in
// SampleWorld.h); configureLive points the installed lives at another origin or
// recordings folder.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// Lives another part of the world lists (the feeds' lives beside the sample ones):
// the running ones can be entered like the sample lives, their rooms made from the
// list entries ("room-<id>", a password of kSamplePassword where the entry asks for
// one), and their streams "feed<id>" play the world's filler clip in a loop; the
// ended ones are entered as their replays.
//
// The replay of a live the world lists plays from /replay/ the recording of its own
// when the recordings folder has one, else the sample recording ("r2001.flv").
//
// Asked with an anchor, the lives give those of that anchor alone (as all of them
// would, in the same order), without making any other's; asked with a live's id, that
// live alone if it is one of them (as the first of all of them with that id would be);
// with neither, all of them.
struct ListedLivesAsked {
  const std::string* anchorUid = nullptr;
  std::optional<long long> liveId;
};
using ListedLives = std::function<std::vector<SampleLive>(const ListedLivesAsked& asked)>;
void addListedLives(DevServer& server, ListedLives lives);
// The lives that can be entered now but the anchors' ended ones: the sample lives (as
// the options have them), the anchors' running lives and the listed ones. An anchor's
// ended lives, which grow with every live she ends, are found by id or by anchor:
std::vector<SampleLiveRoom> enterableLiveRooms(const DevServer& server);
// The same rooms of one anchor alone, in the same order: only hers are built (a home
// page, a badge of a list's row asks one person's rooms, not the world's).
std::vector<SampleLiveRoom> enterableLiveRoomsOf(const DevServer& server, const std::string& anchorUid);
// For tests: how many rooms the world's lookups of its rooms (the two above, the one
// below, the hot list's stretch) have built so far, by the anchor of each.
std::map<std::string, std::size_t> enterableLiveRoomsBuilt(const DevServer& server);
// every live that can be entered, found by its id (by anchor: Broadcast.h): the first of
// enterableLiveRooms with that id, else an anchor's ended live. Only that room is built.
std::optional<SampleLiveRoom> enterableLiveRoom(const DevServer& server, long long liveId);
// The stretch [from, from + count) of sampleLiveRooms (with `livesOnly`, its running
// lives alone) and how many rooms that holds in all: only the stretch is built, and
// counted by enterableLiveRoomsBuilt.
struct LiveRoomsStretch {
  std::size_t total = 0;
  std::vector<SampleLiveRoom> rooms;
};
LiveRoomsStretch sampleLiveRoomsStretch(const DevServer& server, bool livesOnly, std::size_t from, std::size_t count);
// Where a live's stream "<stream>" plays: on the CDN's stream host when the options
// name one, else the devserver's own relay ("<baseURL>/live/<stream>.flv").
std::string livePlayURL(const std::string& baseURL, const LiveOptions& options, const std::string& stream);

// The room an anchor is on the air in (one at most), and its kind as home pages and
// lists badge it: 0 not on the air, 1 live, 2 private live. An anchor is live only in
// a room of the world that runs.
std::optional<SampleLiveRoom> runningRoomOf(const DevServer& server, const std::string& anchorUid);
long long liveTypeOnTheAir(const DevServer& server, const std::string& anchorUid);
// The room of live `liveId` while it is on the air (a replay is no room on the air).
std::optional<SampleLiveRoom> runningRoomOfLive(const DevServer& server, long long liveId);

// A person's lives, as her lives list shows them: the live she is on the air in now
// first, then her others, newest first (every replay the world lists under her name
// among them), but any that says it runs while it is no room on the air. The stretch
// [from, from + count) of them, and how many there are: only the stretch is built.
struct LivesStretch {
  std::size_t total = 0;
  std::vector<SampleLive> lives;
};
LivesStretch livesOf(const DevServer& server, const std::string& uid, std::size_t from, std::size_t count);
// How many lives she has, as every reply that counts them states it (her home page,
// the sign-ins): her lives list's, counted without building any.
long long liveCountOf(const DevServer& server, const std::string& uid);

// Who is in a live now (the signed-in users whose entry succeeded and who have
// neither left it nor stopped answering), and the room's watcher count: its listed
// crowd ("watchCount" of its list entry; none for an anchor's own live) and those
// people. Every count the world sends of a room (the entry's "num", the watcher
// counts of the room messages, the lists) is this one.
std::vector<std::string> roomViewers(const DevServer& server, long long liveId);
// A viewer in a room asks for its watcher strip every few seconds; one not heard from
// for this long has gone (her app died or lost the network), as the broker lets a
// client go after one and a half of its 30 s keep-alive.
inline constexpr double kViewerSilenceSeconds = 45;
// `uid` is one of the live's people from now on, as after an entry that succeeded:
// while she keeps answering (heardInRoom), or, `resident` (a person the world itself
// brings in, who has no app to answer), until she leaves.
void enterRoom(const DevServer& server, long long liveId, const std::string& uid, bool resident = false);
// `uid`, one of the live's people, was heard from in it: she is still there, and counted
// again if her silence had taken her out of the count (she was let in and never left).
void heardInRoom(const DevServer& server, long long liveId, const std::string& uid);
// The stretches of the rooms' clock (below) during which the room of live `liveId`
// counted `uid` among its people since she was let in: each from when she came, or was
// heard again after a silence, to when it last heard her and the silence it allows
// after (to now while it counts her). Only what lies after `after` is given, and the
// stretches that ended by then are forgotten: the one who asks has had them. A room
// keeps a viewer's kKeptStretches latest stretches that ended in a silence.
inline constexpr std::size_t kKeptStretches = 256;
struct CountedStretch {
  double from = 0, to = 0;
};
std::vector<CountedStretch> countedStretches(const DevServer& server, long long liveId, const std::string& uid,
                                             double after);
// Live `liveId` is off the air: its room counts nobody from now on, and what it counted
// each of its people ends now (a viewer who goes on asking its watcher strip is no
// longer heard in it). An anchor's live's relay ends its viewers' streams now, with
// nothing more of it sent.
void closeRoom(const DevServer& server, long long liveId);
// Every time the number of a live's people changes (a resident brought in, a leave, a
// viewer who fell silent or is heard again), noticed whenever the world looks at them,
// `changed` sees the live. An entry through "live.enterLeave" is not among them: the
// room hears of it by its entry line, which carries the count.
using RoomCountHook = std::function<void(long long liveId)>;
void onRoomCountChange(DevServer& server, RoomCountHook changed);
// Looks at every live's people now, so that those who fell silent leave the count
// though nobody asks about their room.
void noticeSilentViewers(const DevServer& server);
// The clock the rooms keep their people's times and their crowds' movement by, in
// seconds (any origin). Unset: the steady clock. A test gives it a clock of its own.
void setRoomClock(DevServer& server, std::function<double()> clock);
double roomClock(const DevServer& server);
long long roomWatchCount(const DevServer& server, const SampleLive& live);
long long roomWatchCount(const DevServer& server, long long liveId);
// A live's entry of any list the world sends (the feeds, the newest counters, a user's
// lives): while the live runs its "watchCount" is the room's count above.
os::Dictionary liveListEntry(const DevServer& server, SampleLive live);

// The password of the sample's private rooms.
inline constexpr const char* kSamplePassword = "1234";

void installLive(DevServer& server, const LiveOptions& options = {});
// Points the lives installed on the server at `options` (their origin, recordings,
// stream IP and relay time-outs): the lists, rooms, relays and the anchors' push
// addresses read them from now on.
void configureLive(DevServer& server, const LiveOptions& options);
// The options the server's lives use now.
LiveOptions liveOptionsOf(const DevServer& server);

// The stream side's keys, made from the secret the server shares with the world's
// other programs (Options::imSignSecret, the sample anchor's --secret-file):
//  - the key that lets a live's anchor publish stream `stream` on the RTMP origin,
//    carried as the publish address's query "?k=<key>" (checked by the origin's
//    publish hook, POST /rtmp/publish);
//  - the play token of a live with a password or a price, handed out in the play
//    address of a successful entry and checked on every play of that stream: on the
//    HTTP-FLV relay as part of the file name, "/live/<stream>.<token>.flv", and on the
//    RTMP origin as the query "?t=<token>" (its play hook, POST /rtmp/play).
//    A viewer's token is "<expiry seconds>.<viewer's uid>.<signature>" and plays only
//    while that viewer is let in with the session that entered; the world's own
//    token (its relay's play from the origin) is "<expiry seconds>.<signature>".
std::string streamPublishKey(const std::string& secret, const std::string& stream);
std::string streamPlayToken(const std::string& secret, const std::string& stream, long long expires,
                            const std::string& viewer = "");
// Signed for the stream and unexpired (whoever it names).
bool validStreamPlayToken(const std::string& secret, const std::string& stream, const std::string& token, long long now);
// The viewer a token names ("" for the world's own).
std::string playTokenViewer(const std::string& token);
// A viewer's wrong passwords for one live: this many in the window, and the live's
// door stays shut to that viewer until the first of them leaves the window.
inline constexpr int kWrongLivePasswords = 5;
inline constexpr long long kWrongLivePasswordSeconds = 600;
// How long a play token handed out at an entry stays good (re-pulls use it again).
inline constexpr long long kPlayTokenSeconds = 12 * 3600;
// Whether live `liveId` is on the air in the world (a room one can be in).
bool isRunningLive(const DevServer& server, long long liveId);
// Whether the stream belongs to a live with a password or a price.
bool isGuardedStream(const DevServer& server, const std::string& stream);

// Wraps the "live.enterLeave" installed so far: when an entry (type 1) by a signed-in
// user succeeds, `entered` sees the caller, the live and the answer, and may add to it.
using RoomEntryHook = std::function<void(const std::string& caller, long long liveId, os::Dictionary& answer)>;
void onRoomEntry(DevServer& server, RoomEntryHook entered);

}  // namespace devserver::world
