// The anchor's own live.
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

void installBroadcast(DevServer& server) {
  server.setHandler("live.startStop", [](const CallRecord&) { return Reply::json(ok()); });
}

}  // namespace devserver::world
