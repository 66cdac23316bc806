// What the app asks while it launches: the review switch and the version check.
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

void installLaunch(DevServer& server) {
  server.setHandler("mobile.isIosAudit", [](const CallRecord&) { return Reply::json(ok({{"isIOSHide", false}})); });
  server.setHandler("mobile.checkVersion", [](const CallRecord&) {
    return Reply::json(ok({{"hasBootimg", false},
                           {"needUpdate", false},
                           {"isBeta", false},
                           {"textConfig", os::Dictionary{{"room_welcome", "欢迎来到直播间，请文明发言"}}}}));
  });
  server.setHandler("mobile.ignoreVersion", [](const CallRecord&) { return Reply::json(ok()); });
  // The check of a stored session is the accounts' (devserver/world/accounts.cpp):
  // it knows every user's current key.
}

}  // namespace devserver::world
