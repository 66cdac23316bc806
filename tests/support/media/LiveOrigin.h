#pragma once
// A real nginx-rtmp origin for the devserver's lives, as the world runs one: its one
// application takes the hooks of the world's origin (scripts/lib/world.sh's
// world_origin_hooks, with the devserver's origin secret): it asks the devserver about
// every publish and play, whether each publish may go on as often as the world's
// origin asks, and tells it each publish's end (/rtmp/publish, /rtmp/play,
// /rtmp/update, /rtmp/publish_done), and records nothing. Its error log leaves out the
// hooks' addresses (they carry the secret).
//
//   px::test::StreamServer nginx(px::test::liveOriginOptions(*s));
//   ASSERT_TRUE(nginx.running()) << nginx.errorLog();
//   auto options = px::test::livesFrom(*s, nginx);   // then adjusted as a test needs
//   devserver::world::configureLive(*s, options);
//
// Header only in part: the hooks come from the source folder the test executables are
// built with (PX_SOURCE_DIR).

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/DevServerFixture.h"

namespace px::test {

// Writes the server's origin secret to `path`, readable by its owner alone, as the
// world keeps it. False when it could not.
inline bool writeOriginSecret(const devserver::DevServer& server, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string& secret = server.options().originSecret;
  const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  return ::close(fd) == 0 && written;
}

#ifdef PX_SOURCE_DIR
// The directives of an origin application whose hooks the server answers, as
// world_origin_hooks writes them for the world's origin ("" when it could not). The
// origin asks whether a publish may go on as often as the world's origin does, or
// every `update` (nginx's time, "1s") when given, or never when `update` is "": an
// origin that never asks goes on taking a publish until its publisher stops.
inline std::string worldOriginHooks(const devserver::DevServer& server,
                                    const std::optional<std::string>& update = std::nullopt) {
  TempDir dir;
  const std::string secretFile = dir.path() + "/secret";
  if (!writeOriginSecret(server, secretFile)) return "";
  const std::string end = "(end of the hooks)";
  std::vector<std::string> args{"/bin/bash", "-c",
                                "source \"$0/scripts/lib/world.sh\" && world_origin_hooks \"$1\" \"$2\" \"${4-$world_rtmp_update}\" &&"
                                " echo \"$3\"",
                                PX_SOURCE_DIR, std::to_string(server.port()), secretFile, end};
  if (update) args.push_back(*update);
  ChildProcess hooks(args, {});
  if (!hooks.waitFor(end, 60)) return "";
  const std::string& out = hooks.output();
  return out.substr(0, out.find(end));
}

inline StreamServerOptions liveOriginOptions(const devserver::DevServer& server,
                                             const std::optional<std::string>& update = std::nullopt) {
  StreamServerOptions so;
  so.record = false;
  so.errorLogLevel = "notice";
  so.applicationConfig = worldOriginHooks(server, update);
  return so;
}
#endif

// The server's live options with its lives played from `origin`.
devserver::world::LiveOptions livesFrom(const devserver::DevServer& server, const StreamServer& origin);

}  // namespace px::test
