// pexora-sample-anchor against a real nginx-rtmp: the sample lives it is given are on
// the air under the stream names the devserver plays (s<live id>), with the
// synthetic camera's burnt-in frames in order; a stop signal ends every live and
// the tool exits cleanly.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "os/media/CaptureSource.h"
#include "os/media/Internal.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/WaitUntil.h"

extern char** environ;

namespace sample_anchor_tool_test {

using namespace os::media;
using namespace os::media::detail;

struct Played {
  std::string error;
  int width = 0, height = 0;
  std::vector<CaptureStamp> stamps;
};

// Opens an RTMP live, trying again for a while: the player may come before the
// tool has started publishing, or find the stream's first packets slow to come on a
// busy machine.
AVFormatContext* openLive(const std::string& url) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtmp_live", "live", 0);
    av_dict_set(&opts, "rw_timeout", "20000000", 0);
    AVFormatContext* ic = nullptr;
    int rc = avformat_open_input(&ic, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc >= 0 && avformat_find_stream_info(ic, nullptr) >= 0) return ic;
    if (ic) avformat_close_input(&ic);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } while (std::chrono::steady_clock::now() < until);
  return nullptr;
}

// Plays an RTMP live from the server until `frames` pictures are decoded.
Played play(const std::string& url, int frames) {
  quietFFmpegLog();
  Played p;
  AVFormatContext* ic = openLive(url);
  if (!ic) {
    p.error = "cannot play " + url;
    return p;
  }
  FormatInputPtr hold(ic);
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) {
    p.error = "no video in " + url;
    return p;
  }
  const AVCodec* codec = avcodec_find_decoder(ic->streams[vi]->codecpar->codec_id);
  CodecContextPtr dec(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), ic->streams[vi]->codecpar);
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
    p.error = "no decoder";
    return p;
  }
  PacketPtr pkt = makePacket();
  FramePtr frame = makeFrame();
  while (static_cast<int>(p.stamps.size()) < frames && av_read_frame(ic, pkt.get()) >= 0) {
    if (pkt->stream_index == vi && avcodec_send_packet(dec.get(), pkt.get()) >= 0) {
      while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
        p.width = frame->width;
        p.height = frame->height;
        VideoFrame vf;
        if (wrap(frame.get(), ic->streams[vi]->time_base, vf))
          if (auto s = CaptureSource::readStamp(vf)) p.stamps.push_back(*s);
        av_frame_unref(frame.get());
      }
    }
    av_packet_unref(pkt.get());
  }
  return p;
}

// The exit status, or -1 when the process is still running after `seconds`.
int waitExit(pid_t pid, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST(SampleAnchorToolTest, PublishesTheLivesItIsGivenUntilStopped) {
  px::test::StreamServerOptions options;
  options.record = false;
  px::test::StreamServer server(options);
  ASSERT_TRUE(server.running()) << server.errorLog();
  std::string origin = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live";
  std::vector<std::string> args = {PX_SAMPLE_ANCHOR, "--rtmp-origin", origin, "--live", "1001", "--live", "1002"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t tool = 0;
  ASSERT_EQ(posix_spawn(&tool, PX_SAMPLE_ANCHOR, nullptr, nullptr, argv.data(), environ), 0);

  // The camera's frames, in order and timed as they were taken (in real time a busy
  // machine drops some before they reach the encoder).
  auto playing = std::async(std::launch::async, [&] { return play(server.rtmpURL("s1002"), 1); });
  Played first = play(server.rtmpURL("s1001"), 8);
  Played second = playing.get();
  ::kill(tool, SIGTERM);
  int status = waitExit(tool, 20);
  if (status < 0) ::kill(tool, SIGKILL), ::waitpid(tool, nullptr, 0);

  ASSERT_EQ(first.error, "") << server.errorLog();
  EXPECT_EQ(first.width, 360);
  EXPECT_EQ(first.height, 640);
  ASSERT_EQ(first.stamps.size(), 8u);
  for (std::size_t i = 1; i < first.stamps.size(); ++i) {
    EXPECT_GT(first.stamps[i].frame, first.stamps[i - 1].frame);
    // Milliseconds: a camera thread starved past two frames' times draws both at once.
    EXPECT_GE(first.stamps[i].captureTimeMs, first.stamps[i - 1].captureTimeMs);
  }
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.stamps.size(), 1u);

  // Both lives ended: nginx logs a session when it closes.
  EXPECT_EQ(status, 0);
  auto closed = [&] {
    std::string log = server.accessLog();
    return log.find("PUBLISH \"live\" \"s1001\"") != std::string::npos &&
           log.find("PUBLISH \"live\" \"s1002\"") != std::string::npos;
  };
  EXPECT_TRUE(px::test::waitUntil(closed)) << server.accessLog();
}

}  // namespace sample_anchor_tool_test
