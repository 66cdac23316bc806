#pragma once
// The messaging commands of the sample world: "im.getChatSign" (the signatures the
// broker checks at CONNECT), "im.sendRoomMsg" and "msg.appNum".

#include <string>

namespace devserver {
class DevServer;
}

namespace devserver::world {

// A sample-world user is signed in when the request's common fields carry its uid and
// the login key "demo-login-key-<uid>" (the demo user's own key follows that rule).
std::string sampleLoginKeyFor(const std::string& uid);

// Registers the commands; `secret` is the key shared with the broker.
void installMessaging(DevServer& server, const std::string& secret);

}  // namespace devserver::world
