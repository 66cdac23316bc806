#pragma once
// What the messaging commands of the sample world (world/messaging.cpp) expect of a
// signed-in user.

#include <string>

namespace devserver::world {

// A sample-world user is signed in when the request's common fields carry its uid and
// the login key "demo-login-key-<uid>" (the demo user's own key follows that rule).
std::string sampleLoginKeyFor(const std::string& uid);

}  // namespace devserver::world

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

// The private chat's commands answered from one world shared with the relay: who
// follows whom ("mobile.relationsHandle" types 1, 2, 5; "mobile.getRelations" types 4
// and 5), the blacklist the relay enforces (types 3 and 4), the ban check
// ("user.info"), and chat pictures: a stored upload of type "102" from a signed-in
// sender is delivered by the server as a type-2 message (body: the stored picture's
// address, mobileId: "x:mid") to "x:toUid", once per sender and mobileId, unless that
// user has blacklisted the sender (the upload is then refused). Replaces the plain
// answers of those commands; the relay must outlive the server's use of them.
void linkMessagingRelay(DevServer& server, ImRelay& relay);

// A private-live invitation (type 5) from `anchorUid` to `toUid`, as the server sends
// it when a private live starts for that user.
void publishPrivateLiveInvitation(ImRelay& relay, const std::string& anchorUid, const std::string& anchorName,
                                  const std::string& anchorHead, const std::string& toUid, long long liveId,
                                  const std::string& password);
}  // namespace devserver::world
