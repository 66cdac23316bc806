#pragma once
// A real nginx-rtmp origin for the devserver's lives, as the world runs one: it asks
// the devserver about every publish and play and tells it each publish's end
// (/rtmp/publish, /rtmp/play, /rtmp/publish_done), and records nothing.
//
//   px::test::StreamServer nginx(px::test::liveOriginOptions(*s));
//   ASSERT_TRUE(nginx.running()) << nginx.errorLog();
//   auto options = px::test::livesFrom(*s, nginx);   // then adjusted as a test needs
//   devserver::world::configureLive(*s, options);

#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "tests/support/media/StreamServer.h"

namespace px::test {

StreamServerOptions liveOriginOptions(const devserver::DevServer& server);
// The server's live options with its lives played from `origin`.
devserver::world::LiveOptions livesFrom(const devserver::DevServer& server, const StreamServer& origin);

}  // namespace px::test
