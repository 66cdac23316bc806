// Sign-in, sign-out and follows. Every sign-in (phone and vendor records alike) signs
// the demo user in.
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

void installAccounts(DevServer& server) {
  server.setHandler("user.login", [](const CallRecord&) {
    SampleUser demo = demoUser();
    return Reply::json(ok({{"user", demo.user()},
                           {"account", demo.account()},
                           {"userValue", demo.userValue()},
                           {"loginKey", demo.loginKey},
                           {"number", demo.phone},
                           {"giftTop", os::Array{}},
                           {"recommendUsers", os::Array{}}}));
  });
  server.setHandler("user.loginOut", [](const CallRecord&) { return Reply::json(ok()); });
  server.setHandler("mobile.relationsHandle", [](const CallRecord&) { return Reply::json(ok()); });
}

}  // namespace devserver::world
