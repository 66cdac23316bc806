// pexora-sample-anchor: the sample world's anchors on the air. Each running live of
// the sample world (or each live named with --live) is published to the RTMP origin
// the devserver points its lives at, through the app's own push engine
// (MediaLiveManager: camera, GL colour conversion and beauty filter, libx264, AAC,
// RTMP), from the synthetic camera and tone, or from a video file played in a loop.
//
//   pexora-sample-anchor --rtmp-origin rtmp://127.0.0.1:1935/live [--live ID]...
//                        [--video FILE] [--seconds N] [--secret-file FILE]
//
// With --secret-file (the secret the devserver shares with the world's programs) each
// stream is published with its anchor's publish key, as an origin that asks the
// devserver about every publish requires.
//
// The engine's settings are one per process, so with several lives the tool runs a
// copy of itself per live and passes its stop signals on to them. It runs until
// SIGINT or SIGTERM (or for N seconds), then ends the lives and exits.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "broadcast/engine/InputSource/PXCameraSource.h"
#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "devserver/world/Room.h"
#include "os/media/Internal.h"
#include "os/runloop/RunLoop.h"

extern char** environ;

namespace {

constexpr const char* kUsage =
    "usage: pexora-sample-anchor --rtmp-origin rtmp://HOST:PORT/APP [--live ID]... [--video FILE] [--seconds N]\n"
    "                            [--secret-file FILE]\n"
    "  --rtmp-origin URL  where the sample lives are published (the devserver's --rtmp-origin)\n"
    "  --live ID          publish this live (repeatable; default: every running live of the sample world)\n"
    "  --video FILE       a video file played in a loop instead of the synthetic camera\n"
    "  --seconds N        stop after N seconds (default: run until interrupted)\n"
    "  --secret-file FILE the devserver's shared secret: streams are published with their publish keys\n";

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

struct Settings {
  std::string origin;
  std::vector<long long> lives;
  std::string video;
  double seconds = 0;
  std::string secretFile;
  std::string secret;  // read from secretFile
};

// The host of "rtmp://HOST:PORT/APP".
std::string hostOf(const std::string& url) {
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  return rest.substr(0, rest.find_first_of(":/"));
}

// What the engine's state codes mean to someone watching the tool.
const char* meaning(std::int64_t code) {
  switch (code) {
    case 2: return "connecting";
    case 3: return "on the air";
    case 5: return "the camera failed";
    case 6: return "ended by a call";
    case 8: return "cannot reach the server";
    case 9: return "the network is too slow";
    default: return "";
  }
}

struct Reporter : RTMPConnectDelegate {
  std::string stream;
  void RTMPConnectionStatusChanged(std::int64_t code) override {
    std::printf("pexora-sample-anchor: %s: state %lld %s\n", stream.c_str(), static_cast<long long>(code), meaning(code));
    std::fflush(stdout);
  }
};

// One live in this process, on the main run loop, until stopped.
int publishOne(const Settings& s, long long liveId) {
  std::string url;
  devserver::world::LiveOptions options;
  options.rtmpOrigin = s.origin;
  for (const auto& r : devserver::world::sampleLiveRooms("", options))
    if (r.live.id == liveId) url = r.live.url;
  if (url.empty() || url.rfind("rtmp://", 0) != 0) {
    std::fprintf(stderr, "pexora-sample-anchor: %lld is not a running live of the sample world\n", liveId);
    return 2;
  }
  std::string stream = url.substr(url.rfind('/') + 1);
  if (!s.secret.empty()) url += "?k=" + devserver::world::streamPublishKey(s.secret, stream);

  os::media::detail::quietFFmpegLog();
  os::RunLoop& loop = os::RunLoop::main();
  loop.attachToCurrentThread();
  PXReachabilityManager::setProbeHost(hostOf(s.origin));
  PXCameraSource::setCamera(s.video.empty() ? "synthetic" : "file:" + s.video);

  auto reporter = std::make_shared<Reporter>();
  reporter->stream = stream;
  auto manager = MediaLiveManager::create();
  manager->setDelegate(reporter);
  // The anchor screen's order of calls, without a preview on screen.
  manager->SetServerUrl(url);
  manager->StartPreview();
  manager->ConnectToServer();
  manager->StartLiveVideo_andAudio(1, 1);
  std::printf("pexora-sample-anchor: publishing live %lld to %s/%s (%s)\n", liveId, s.origin.c_str(), stream.c_str(),
              s.video.empty() ? "synthetic camera" : s.video.c_str());
  std::fflush(stdout);

  bool ending = false;
  auto end = [&] {
    if (ending) return;
    ending = true;
    manager->Disconnect();
    manager->StopLive();
    // What is queued goes out before the loop ends.
    loop.after(0.5, [&loop] { loop.stop(); }, os::RunLoopMode::Common);
  };
  auto watch = loop.scheduleTimer(0.1, true, [&](os::Timer&) { if (gStop) end(); }, os::RunLoopMode::Common);
  if (s.seconds > 0) loop.after(s.seconds, end, os::RunLoopMode::Common);
  loop.run();
  watch->invalidate();
  manager.reset();
  // The live has ended and its connection is closed. The GL driver's threads stay
  // parked to the end of the process, and the sanitizers' leak check at exit cannot
  // walk their thread storage (it crashes now and then): the process ends here.
  std::fflush(stdout);
  std::_Exit(0);
}

// Several lives: a copy of this tool per live; stop signals are passed on.
int publishEach(const Settings& s) {
  std::vector<pid_t> children;
  for (long long id : s.lives) {
    std::vector<std::string> args = {"pexora-sample-anchor", "--rtmp-origin", s.origin, "--live", std::to_string(id)};
    if (!s.secretFile.empty()) args.insert(args.end(), {"--secret-file", s.secretFile});
    if (!s.video.empty()) args.insert(args.end(), {"--video", s.video});
    if (s.seconds > 0) args.insert(args.end(), {"--seconds", std::to_string(s.seconds)});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0) children.push_back(pid);
    else std::fprintf(stderr, "pexora-sample-anchor: cannot start the anchor of live %lld\n", id);
  }
  int failures = 0;
  bool passedOn = false;
  while (!children.empty()) {
    if (gStop && !passedOn) {
      for (pid_t c : children) ::kill(c, SIGTERM);
      passedOn = true;
    }
    int status = 0;
    pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done <= 0) {
      ::usleep(50 * 1000);
      continue;
    }
    std::erase(children, done);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--rtmp-origin" && more) s.origin = argv[++i];
    else if (a == "--live" && more) s.lives.push_back(std::atoll(argv[++i]));
    else if (a == "--video" && more) s.video = argv[++i];
    else if (a == "--seconds" && more) s.seconds = std::atof(argv[++i]);
    else if (a == "--secret-file" && more) s.secretFile = argv[++i];
    else if (a == "--help" || a == "-h") return std::fputs(kUsage, stdout), 0;
    else return std::fputs(kUsage, stderr), 2;
  }
  if (s.origin.rfind("rtmp://", 0) != 0) return std::fputs(kUsage, stderr), 2;
  if (!s.secretFile.empty()) {
    // Read from a file so the secret is never on a command line.
    std::ifstream in(s.secretFile);
    if (!in || !std::getline(in, s.secret) || s.secret.empty())
      return std::fprintf(stderr, "pexora-sample-anchor: no secret in %s\n", s.secretFile.c_str()), 2;
  }
  if (s.lives.empty()) {
    devserver::world::LiveOptions options;
    options.rtmpOrigin = s.origin;
    for (const auto& r : devserver::world::sampleLiveRooms("", options))
      if (r.room.status) s.lives.push_back(r.live.id);
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (s.lives.size() == 1) return publishOne(s, s.lives.front());
  return publishEach(s);
}
