// The stream origin as the running world starts it (scripts/lib/world.sh's
// world_start_origin), for tests that meet the real nginx-rtmp with its hooks asking a
// devserver. Header only: it names the source folder the test executables are built
// with (PX_SOURCE_DIR).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "tests/support/media/LiveOrigin.h"
#include "tests/support/os/ChildProcess.h"

namespace px::test {

// The origin in `dir`, its hooks asking `s` with its origin secret (kept in
// dir/origin-secret as the world keeps it), with a short handshake time-out so that a
// test need not wait the world's, asking whether a publish may go on every
// `updateEvery` (the world's own when none is given; never when empty); the devserver's
// lives are pointed at it as the world points them (the sample lives at "live", the
// anchors' at "anchors", recorded in dir/nginx/records, the replays in dir/recordings).
struct WorldOriginProcess {
  WorldOriginProcess(devserver::DevServer& s, const std::string& dir,
                     const std::optional<std::string>& updateEvery = std::nullopt)
      : secretWritten(writeOriginSecret(s, dir + "/origin-secret")),
        process({"/bin/bash", "-c",
                 std::string(updateEvery ? "world_rtmp_update=\"$3\"; " : "") +
                     "source \"$0/scripts/lib/world.sh\"; world_rtmp_timeout=1s;"
                     "trap 'world_kill \"$world_nginx_pid\"; exit 0' TERM;"
                     "world_start_origin \"$1\" \"$2\" \"$1/origin-secret\" || exit 1;"
                     " echo \"origin on $world_rtmp_port.\"; wait \"$world_nginx_pid\"",
                 PX_SOURCE_DIR, dir, std::to_string(s.port()), updateEvery.value_or("")},
                {}) {
    if (!secretWritten) return;
    if (!process.waitFor("origin on ", 60) || !process.waitFor(".", 10)) return;
    const std::string& out = process.output();
    port = std::atoi(out.c_str() + out.find("origin on ") + 10);
    options = devserver::world::liveOptionsOf(s);
    options.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    options.anchorOrigin = "rtmp://127.0.0.1:" + std::to_string(port) + "/anchors";
    options.originRecordings = dir + "/nginx/records";
    options.recordingsDir = dir + "/recordings";
    std::filesystem::create_directories(options.recordingsDir);
    devserver::world::configureLive(s, options);
  }
  bool secretWritten = false;
  ChildProcess process;
  int port = 0;
  devserver::world::LiveOptions options;
};

}  // namespace px::test
