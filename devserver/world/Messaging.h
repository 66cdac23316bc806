#pragma once
// What the messaging commands of the sample world (world/messaging.cpp) expect of a
// signed-in user.

#include <string>

namespace devserver::world {

// A sample-world user is signed in when the request's common fields carry its uid and
// the login key "demo-login-key-<uid>" (the demo user's own key follows that rule).
std::string sampleLoginKeyFor(const std::string& uid);

}  // namespace devserver::world
