#pragma once
// What the messaging commands of the sample world (world/messaging.cpp) expect of a
// signed-in user.

#include <string>

namespace devserver::world {

// The known key of a world's own user in tests that ask for known keys
// (WorldSettings::fixtureSessions): "demo-login-key-<uid>". Without that setting it
// opens nothing.
std::string sampleLoginKeyFor(const std::string& uid);

}  // namespace devserver::world

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

// Links the private chat to the world: the relay enforces the accounts' blacklist and
// the partner of every blacklist change hears of it (type 60, relayBlacklist), and
// chat pictures reach their recipient: a stored upload of type "102" from a signed-in
// sender is delivered by the server as a type-2 message (body: the stored picture's
// address, mobileId: "x:mid") to "x:toUid", once per sender and mobileId, unless that
// user has blacklisted the sender (the upload is then refused). Follows, the
// blacklist and the ban check stay the accounts' ("mobile.relationsHandle",
// "mobile.getRelations", "user.info"). The relay must outlive the server's use of it.
void linkMessagingRelay(DevServer& server, ImRelay& relay);

// Whether `uid` may be in room conversation `room` (its join is signed): the room of
// a public live on the air is open to anyone; that of a live with a password or a price
// only to the users whose entry ("live.enterLeave") succeeded since the relay was
// linked, and to the live's anchor. Without a linked relay nothing is guarded.
bool mayJoinRoom(const DevServer& server, const std::string& uid, const std::string& room);

// A private-live invitation (type 5) from `anchorUid` to `toUid`, as the server sends
// it when a private live starts for that user; like every private message it shows
// the anchor as the world knows them (name, level, picture, gender) and whether the
// recipient follows the anchor, for the recipient's conversation row.
void publishPrivateLiveInvitation(const DevServer& server, ImRelay& relay, const std::string& anchorUid,
                                  const std::string& toUid, long long liveId, const std::string& password);
}  // namespace devserver::world
