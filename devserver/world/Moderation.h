#pragma once
// The rooms' moderation in the sample world: each anchor's administrators (at most
// kMaxAdmins) and the users silenced in each live.
//
//   "admin.operate"  type 1 appoint, 2 remove an administrator (only the room's
//                    anchor; without "lid" the caller's own administrators), 3
//                    silence, 4 lift a silence in live "lid" (the anchor or one of
//                    the anchor's administrators). The caller is the signed-in user
//                    of the request; the "uid" parameter must name that user. On
//                    success the room hears it as a room message of type 31-34
//                    (when a relay is linked) and "result" is the text to show.
//   "admin.list"     the caller's administrators and "num", the allowed number.
//   "user.infoFree"  type 3: the user card in a room, with the follow and blacklist
//                    relations, "relationAdmin" and "forbid"; other types pass on.
//   "live.enterLeave" type 1 replies carry the entering user's "admin" and "forbid".
//   "live.petlive"   "loadLivePet": the elf the room's anchor carries (none here).
//
// Thread-safe: the handlers run on the server's threads.

#include <string>

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

inline constexpr int kMaxAdmins = 5;

void installModeration(DevServer& server);
// Room messages of types 31-34 go to the room through the relay from now on; the
// relay must outlive the server's use of it.
void linkModerationRelay(DevServer& server, ImRelay& relay);

// A live the moderation commands know besides the sample lives (e.g. a test's room):
// its anchor and its room conversation.
void addModeratedRoom(DevServer& server, long long liveId, const std::string& anchorUid,
                      const std::string& conversationId);
// Makes `uid` one of the anchor's administrators, as an earlier appointment would
// have (no room hears of it).
void appointAdministrator(DevServer& server, const std::string& anchorUid, const std::string& uid);
bool isAdminOf(DevServer& server, const std::string& anchorUid, const std::string& uid);
bool isSilenced(DevServer& server, long long liveId, const std::string& uid);

}  // namespace devserver::world
