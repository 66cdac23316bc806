// The world's stream origin, started by scripts/lib/world.sh exactly as scripts/run
// starts it, attacked with a crowd of idle connections: publishes, plays and the
// devserver's HTTP-FLV relay still go through, and the idle ones are let go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/FlvRelay.h"
#include "devserver/world/Room.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Sockets.h"

namespace world_origin_test {

namespace world = devserver::world;
using Clock = std::chrono::steady_clock;

using px::test::connectTo;

TEST(WorldOrigin, IdleConnectionsTakeNoPublishOrPlayAndAreLetGo) {
  px::test::LiveDevServer s;
  px::test::TempDir dir;
  // The origin as the world starts it, with a short handshake time-out so that the
  // test need not wait the world's.
  const std::string script =
      "source \"$0/scripts/lib/world.sh\"; world_rtmp_timeout=1s;"
      "trap 'world_kill \"$world_nginx_pid\"; exit 0' TERM;"
      "world_start_origin \"$1\" \"$2\" || exit 1; echo \"origin on $world_rtmp_port.\"; wait \"$world_nginx_pid\"";
  px::test::ChildProcess origin({"/bin/bash", "-c", script, PX_SOURCE_DIR, dir.path(), std::to_string(s->port())}, {});
  ASSERT_TRUE(origin.waitFor("origin on ", 60)) << origin.output();
  ASSERT_TRUE(origin.waitFor(".", 10));
  const std::string& out = origin.output();
  int port = std::atoi(out.c_str() + out.find("origin on ") + 10);
  ASSERT_GT(port, 0) << out;
  world::LiveOptions options = world::liveOptionsOf(*s);
  options.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  world::configureLive(*s, options);

  // Attack: more idle connections than the origin used to have places.
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // The anchor publishes; a player and the HTTP-FLV relay play.
  px::test::TestStreamPublisher anchor(options.rtmpOrigin + "/s1001?k=" + world::streamPublishKey(s->options().imSignSecret, "s1001"));
  ASSERT_TRUE(anchor.start()) << anchor.error();
  EXPECT_TRUE(world::FlvRelay::open(options.rtmpOrigin + "/s1001", 10) != nullptr);
  EXPECT_TRUE(world::FlvRelay::open(s->baseURL() + "/live/s1001.flv", 10) != nullptr);
  anchor.stop();

  // A connection that never shakes hands is closed by the origin.
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char c;
    EXPECT_TRUE(::poll(&p, 1, 30000) > 0 && ::recv(fd, &c, 1, 0) <= 0);
    ::close(fd);
  }
}

}  // namespace world_origin_test
