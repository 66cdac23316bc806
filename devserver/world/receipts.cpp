// Purchase receipts ("/mobileApplepayback.do"): every receipt is taken.
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

void installReceipts(DevServer& server) {
  server.setHandler("mobileApplepayback", [](const CallRecord&) { return Reply::json(ok()); });
}

}  // namespace devserver::world
