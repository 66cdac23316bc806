/*
 * Points the devserver's lives at a test's own RTMP origin: it takes the server's live options and
 * replaces only the origin address.
 */
#include "tests/support/media/LiveOrigin.h"

#include "devserver/world/Room.h"

namespace px::test {

devserver::world::LiveOptions livesFrom(const devserver::DevServer& server, const StreamServer& origin) {
  devserver::world::LiveOptions options = devserver::world::liveOptionsOf(server);
  options.rtmpOrigin = "rtmp://" + origin.host() + ":" + std::to_string(origin.port()) + "/" + origin.application();
  return options;
}

}  // namespace px::test
