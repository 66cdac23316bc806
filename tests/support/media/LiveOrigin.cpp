#include "tests/support/media/LiveOrigin.h"

#include "devserver/world/Room.h"

namespace px::test {

StreamServerOptions liveOriginOptions(const devserver::DevServer& server) {
  StreamServerOptions so;
  so.record = false;
  so.applicationConfig = "notify_method post; on_publish " + server.baseURL() + "/rtmp/publish; on_play " +
                         server.baseURL() + "/rtmp/play; on_publish_done " + server.baseURL() + "/rtmp/publish_done;";
  return so;
}

devserver::world::LiveOptions livesFrom(const devserver::DevServer& server, const StreamServer& origin) {
  devserver::world::LiveOptions options = devserver::world::liveOptionsOf(server);
  options.rtmpOrigin = "rtmp://" + origin.host() + ":" + std::to_string(origin.port()) + "/" + origin.application();
  return options;
}

}  // namespace px::test
