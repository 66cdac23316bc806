// The app in a window, used as a person would: a virtual X display (Xvfb), the built
// `pexora --window` against the devserver, the messaging broker and nginx-rtmp with a
// live published to it, clicks and typing through XTest (xdotool), pictures of the
// window taken from the X server (ffmpeg's x11grab) compared with the headless
// snapshot of the same screen, and the sound as SDL's "disk" driver keeps it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devserver/world/Room.h"
#include "os/gfx/Image.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/DevServerFixture.h"

namespace window_test {

constexpr double kScale = 2;

std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A command's standard output (the display named in its environment).
std::string run(const std::string& display, const std::string& command) {
  std::string full = "DISPLAY=" + display + " timeout 10 " + command;
  std::string out;
  if (FILE* p = ::popen(full.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

struct Geometry {
  long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The app's window as the X server has it.
Geometry findWindow(const std::string& display) {
  Geometry g;
  std::string id = run(display, "xdotool search --sync --name '^Pexora$'");
  g.id = std::atol(id.c_str());
  if (!g.id) return g;
  std::string shell = run(display, "xdotool getwindowgeometry --shell " + std::to_string(g.id));
  auto value = [&](const std::string& key) {
    auto at = shell.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + key.size() + 1);
  };
  g.x = value("X");
  g.y = value("Y");
  g.width = value("WIDTH");
  g.height = value("HEIGHT");
  return g;
}

// A picture of the window's area of the screen, taken from the X server.
os::gfx::ImageRef screenshot(const std::string& display, const Geometry& g, const std::string& path) {
  std::filesystem::remove(path);
  run(display, "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " + std::to_string(g.width) + "x" +
                   std::to_string(g.height) + " -i " + display + "+" + std::to_string(g.x) + "," +
                   std::to_string(g.y) + " -frames:v 1 " + path);
  return os::gfx::Image::fromFile(path);
}

// The share of pixels that differ visibly (the snapshot's clear pixels read as the
// window's black).
double differingShare(const os::gfx::Image& window, const os::gfx::Image& snapshot) {
  if (window.pixelWidth() != snapshot.pixelWidth() || window.pixelHeight() != snapshot.pixelHeight()) return 1;
  long differing = 0;
  for (int y = 0; y < window.pixelHeight(); ++y)
    for (int x = 0; x < window.pixelWidth(); ++x) {
      os::gfx::Color a = window.pixelAt(x, y), b = snapshot.pixelAt(x, y);
      double d = std::max({std::abs(a.r - b.r * b.a), std::abs(a.g - b.g * b.a), std::abs(a.b - b.b * b.a)});
      if (d > 8.0 / 255) ++differing;
    }
  return double(differing) / (double(window.pixelWidth()) * window.pixelHeight());
}

// How much of a picture's middle is not black, and the pixels of that middle.
std::vector<std::uint32_t> middleOf(const os::gfx::Image& shot) {
  std::vector<std::uint32_t> px;
  for (int y = shot.pixelHeight() / 4; y < shot.pixelHeight() * 3 / 4; y += 4)
    for (int x = shot.pixelWidth() / 4; x < shot.pixelWidth() * 3 / 4; x += 4) {
      os::gfx::Color c = shot.pixelAt(x, y);
      px.push_back(std::uint32_t(c.r * 255) << 16 | std::uint32_t(c.g * 255) << 8 | std::uint32_t(c.b * 255));
    }
  return px;
}

// The loudest sample of signed 16-bit sound in a file.
int loudest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  int peak = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    peak = std::max(peak, std::abs(int(std::int16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)))));
  return peak;
}

class WindowTest : public px::test::DevServerTest {};

TEST_F(WindowTest, APersonSignsInSeesAndHearsTheHotLiveSendsAGiftAndChats) {
  std::string xvfb = findTool("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): the window cannot be shown";
  ASSERT_FALSE(findTool("xdotool").empty()) << "xdotool is missing (package xdotool)";
  ASSERT_FALSE(findTool("ffmpeg").empty()) << "ffmpeg is missing (package ffmpeg)";

  px::test::LiveBroker broker;
  px::test::TempDir dir;
  // The sample world's first live, published to nginx-rtmp (a pattern and a tone).
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  px::test::TestStreamPublisher publisher(rtmp.rtmpURL("s1001"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  devserver::world::LiveOptions lives;
  lives.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live";
  devserver::world::configureLive(server(), lives);
  px::test::VirtualDisplay display(xvfb, 800, 1400);
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  std::string config = dir.path() + "/settings.txt";
  std::ofstream(config) << "im.brokerPort = " << broker.port() << "\n";
  std::string snapshots = dir.path() + "/snapshots";
  px::test::ChildOptions quickEnd;
  quickEnd.endSignal = SIGKILL;
  px::test::ChildProcess app(
      {PX_PEXORA_BIN, "--window", "--scale", "2", "--data", dir.path() + "/data", "--api-host", server().hostPort(),
       "--config", config, "--snapshot", snapshots, "--verbose"},
      {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.path() + "/speakers.raw"},
      quickEnd);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(app.waitFor("window: 750x1334 at scale 2", 60)) << app.output();
  ASSERT_TRUE(app.waitFor("snapshot: " + snapshots + "/01-PXLoginRegController.png", 60)) << app.output();
  Geometry g = findWindow(display.name());
  ASSERT_NE(g.id, 0) << "no window named Pexora";
  EXPECT_EQ(g.width, 750);
  EXPECT_EQ(g.height, 1334);

  // The window shows what the headless renderer drew for the same screen.
  auto snapshot = os::gfx::Image::fromFile(snapshots + "/01-PXLoginRegController.png");
  ASSERT_TRUE(snapshot);
  double share = 1;
  auto start = std::chrono::steady_clock::now();
  while (share > 0.005 && secondsSince(start) < 60) {
    auto shot = screenshot(display.name(), g, dir.path() + "/window.png");
    if (shot) share = differingShare(*shot, *snapshot);
  }
  EXPECT_LT(share, 0.005) << "the window differs from the headless snapshot";

  // A click on the phone sign-in link, then the fields typed into and the button.
  auto click = [&](double x, double y) {
    run(display.name(), "xdotool mousemove --window " + std::to_string(g.id) + " " + std::to_string(int(x * kScale)) +
                            " " + std::to_string(int(y * kScale)) + " click 1");
  };
  auto type = [&](const std::string& text) {
    run(display.name(), "xdotool windowfocus --sync " + std::to_string(g.id) + " type --delay 20 " + text);
  };
  click(187, 587);  // 手机号登陆/注册
  ASSERT_TRUE(app.waitFor("screen: PXPhoneLoginController", 60)) << app.output();
  click(187, 102);  // 手机号/用户ID
  type("13800000000");
  click(187, 146);  // 密码
  type("123456");
  click(187, 226);  // 登录
  ASSERT_TRUE(app.waitFor("screen: PXIndexController", 60)) << app.output();

  // The hot feed's live opens with a click on its cover, once the feed holds still: a
  // person clicks what they see, and on a busy machine the list and its banner may
  // still be arriving (a click as they move lands on an anchor's face instead).
  ASSERT_TRUE(app.waitFor("snapshot: " + snapshots + "/03-PXIndexController.png", 60)) << app.output();
  bool still = false;
  auto before = screenshot(display.name(), g, dir.path() + "/feed-before.png");
  for (start = std::chrono::steady_clock::now(); !still && secondsSince(start) < 60;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto now = screenshot(display.name(), g, dir.path() + "/feed-now.png");
    still = before && now && differingShare(*now, *before) < 0.001;
    before = now;
  }
  click(187, 450);
  ASSERT_TRUE(app.waitFor("screen: PXWatchController", 60)) << app.output();

  // The live shows and moves: the middle of the window is a picture, not black, and
  // it changes from one look to the next. Its tone reaches the speakers.
  std::vector<std::uint32_t> first;
  bool moving = false;
  start = std::chrono::steady_clock::now();
  while (!moving && secondsSince(start) < 60) {
    auto shot = screenshot(display.name(), g, dir.path() + "/watch.png");
    if (!shot) continue;
    auto middle = middleOf(*shot);
    bool picture = std::count(middle.begin(), middle.end(), 0u) < long(middle.size() / 2);
    if (!picture) continue;
    if (first.empty()) first = middle;
    else moving = middle != first;
  }
  EXPECT_TRUE(moving) << "the live's pictures do not show in the window";
  EXPECT_GT(loudest(dir.path() + "/speakers.raw"), 5000) << "the live's tone was not heard";

  // In the room, at a person's pace: the first-visit hints go with a swipe to the
  // right and a tap; then a gift from the sheet and a chat line typed and sent with
  // Return. The server hears both.
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
  auto at = [](double v) { return std::to_string(int(v * kScale)); };
  const std::string window = std::to_string(g.id);
  std::string swipe = "xdotool mousemove --window " + window + " " + at(60) + " " + at(330) + " mousedown 1";
  for (int step = 1; step <= 8; ++step)
    swipe += " mousemove --window " + window + " " + at(60 + 260.0 * step / 8) + " " + at(330) + " sleep 0.02";
  run(display.name(), swipe + " mouseup 1");
  pause();
  click(187, 330);
  pause();
  // The sheet rises with an animation; a person who sees nothing sent (the clicks
  // came before the sheet on a busy machine) closes it and tries again.
  bool gave = false;
  for (int attempt = 0; attempt < 3 && !gave; ++attempt) {
    click(187, 635);  // the gift button, in the middle of the bottom bar
    pause();
    pause();
    click(37, 487);   // the sheet's first gift
    click(335, 649);  // send
    gave = server().waitForCalls(1, 20, "gift.sendGift");
    click(187, 200);  // above the sheet: it goes
    pause();
  }
  EXPECT_TRUE(gave) << "no gift was sent";
  // The chat bar comes up with the keyboard's animation; on a busy machine the typing
  // may start before the field takes it, so a person who sees nothing sent opens the
  // bar and types again.
  bool chatted = false;
  for (int attempt = 0; attempt < 3 && !chatted; ++attempt) {
    if (attempt > 0) {
      click(187, 200);  // away from the bar: the keyboard goes
      pause();
    }
    click(32, 635);  // the chat button
    pause();
    pause();
    type("hello-window");
    run(display.name(), "xdotool key --window " + window + " Return");
    for (start = std::chrono::steady_clock::now(); !chatted && secondsSince(start) < 60;) {
      for (const auto& call : server().calls("im.sendRoomMsg"))
        chatted = chatted || call.params.dict().get("MsgRoom").dict().get("body").str() == "hello-window";
      if (!chatted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_TRUE(chatted) << "the chat line did not go out\n" << app.output();
}

}  // namespace window_test
