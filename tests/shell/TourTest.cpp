// The whole app walked as a person walks it: the world started exactly as scripts/run
// starts it (scripts/world), the built app playing a walk of the tour (the files of
// scripts/inputs/tour/ that scripts/lib/tour-parts names, in name order, as one script) by taps at points, typing, drags
// and the edge swipe. The walk fails when a screen
// of the route does not come to the front, when a list the world fills shows its
// empty text, when the devserver answered a command with an unknown-command reply,
// on a sanitizer report of the app or the world's programs, when it brings fewer
// screen classes to the front than it reaches now, or when any process of its world
// runs on after it (its stop must reach them all). Its snapshots are
// then looked at as a person looks: where a screen places a picture there is one (not
// a flat box of one colour), labels on a background can be read, the camera's stamp
// lies where no label covers it, a carousel cuts no elf at its edge, the two tabs
// of a ranking count their own Kernix, the me tab's contributors sit in the middle of
// their strip, the broadcast screen's title placeholder is centred and Escape closed
// the anchor's red-pocket panel without asking to end the live.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os/gfx/Image.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/WaitUntil.h"

namespace tour_test {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool sanitizerReport(const std::string& text) {
  return text.find("ERROR: AddressSanitizer") != std::string::npos ||
         text.find("ERROR: LeakSanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

// The pixels of a snapshot inside a rectangle given in points.
struct Region {
  std::vector<os::gfx::Color> pixels;
};
Region regionOf(const os::gfx::Image& shot, double x, double y, double w, double h) {
  double scale = shot.pixelWidth() / 375.0;
  Region r;
  int x0 = std::max(0, static_cast<int>(x * scale)), y0 = std::max(0, static_cast<int>(y * scale));
  int x1 = std::min(shot.pixelWidth(), static_cast<int>((x + w) * scale));
  int y1 = std::min(shot.pixelHeight(), static_cast<int>((y + h) * scale));
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) r.pixels.push_back(shot.pixelAt(px, py));
  return r;
}

std::size_t distinctColours(const Region& r) {
  std::set<long> seen;
  for (const auto& c : r.pixels)
    seen.insert(std::lround(c.r * 255) << 16 | std::lround(c.g * 255) << 8 | std::lround(c.b * 255));
  return seen.size();
}

double luminance(const os::gfx::Color& c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The contrast of a label's text colour against what lies behind it: the median
// brightness of the pixels of its box that are not the text's own (near) colour.
double labelContrast(const os::gfx::Image& shot, double x, double y, double w, double h, const os::gfx::Color& text) {
  Region r = regionOf(shot, x, y, w, h);
  double lt = luminance(text);
  std::vector<double> behind;
  for (const auto& c : r.pixels)
    if (std::abs(c.r - text.r) + std::abs(c.g - text.g) + std::abs(c.b - text.b) > 0.3) behind.push_back(luminance(c));
  if (behind.size() < r.pixels.size() / 4) return 21;  // the box is all text: nothing behind to compare
  std::nth_element(behind.begin(), behind.begin() + behind.size() / 2, behind.end());
  return contrast(lt, behind[behind.size() / 2]);
}

// Where the screens of the tour place a picture the world serves (points): a cover, a
// banner, an elf, an item, a face.
struct PictureSpot {
  const char* snapshot;
  double x, y, w, h;
  const char* what;
};
const PictureSpot kPictureSpots[] = {
    {"03-hot.png", 20, 120, 335, 80, "the hot feed's banner"},
    {"03-hot.png", 40, 260, 295, 200, "the first live's cover"},
    {"05-newest.png", 10, 120, 170, 170, "the newest feed's first cover"},
    {"35-elf-list.png", 30, 30, 80, 80, "the first elf"},
    {"42-elf-shop.png", 30, 120, 70, 70, "the shop's first item"},
    {"42-elf-shop.png", 266, 142, 70, 60, "the shop's gift pack"},
};

// Screens whose words lie on drawn or photographed backgrounds, on a sheet over one
// or on the elves' name plates: the labels below `top` (points) keep at least
// `contrast` with what is behind them. The room's message sheet writes its secondary
// words in a light grey (#999999 on white: 2.8), which still reads; white on its pale
// bar would not.
struct ReadableScreen {
  const char* snapshot;
  double top = 0;
  double contrast = 3;
};
const ReadableScreen kReadableScreens[] = {{"07b-live-end.png"},      {"14-room-messages.png", 333.5, 2.5},
                                           {"24-income.png"},         {"30-purchase.png"},
                                           {"35-elf-list.png", 200},  {"41-elf-backpack.png", 200},
                                           {"62-live-end.png"}};

// The labels a snapshot names (its ".labels" file): box in points, text colour, text.
struct ShownLabel {
  double x = 0, y = 0, w = 0, h = 0;
  os::gfx::Color colour{0, 0, 0, 1};
  std::string text;
};
std::vector<ShownLabel> labelsOf(const std::string& snapshot) {
  std::vector<ShownLabel> out;
  std::ifstream labels(snapshot + ".labels");
  std::string line;
  while (std::getline(labels, line)) {
    std::istringstream in(line);
    ShownLabel l;
    in >> l.x >> l.y >> l.w >> l.h >> l.colour.r >> l.colour.g >> l.colour.b;
    std::getline(in >> std::ws, l.text);
    // Labels of screens beneath, off the screen or too small to hold a word.
    if (l.w < 2 || l.h < 2 || l.x >= 375 || l.y >= 667 || l.x + l.w <= 0 || l.y + l.h <= 0) continue;
    out.push_back(l);
  }
  return out;
}

// Where the synthetic camera's stamp shows in a room, a viewer's or the anchor's own
// (points): the band below the room's top controls, right of its banner.
const PictureSpot kStampSpot{"", 116, 102, 143, 21, "the camera's stamp"};
void expectStampInTheClear(const std::string& snapshot) {
  auto shot = os::gfx::Image::fromFile(snapshot);
  ASSERT_TRUE(shot) << snapshot;
  const PictureSpot& at = kStampSpot;
  Region r = regionOf(*shot, at.x, at.y, at.w, at.h);
  std::size_t dark = 0, light = 0;
  for (const auto& c : r.pixels) {
    double l = luminance(c);
    dark += l < 0.1;
    light += l > 0.75;
  }
  EXPECT_GT(dark, r.pixels.size() / 6) << "no stamp where the camera draws it in " << snapshot;
  EXPECT_GT(light, r.pixels.size() / 6) << "no stamp where the camera draws it in " << snapshot;
  for (const auto& l : labelsOf(snapshot))
    EXPECT_TRUE(l.x + l.w <= at.x - 4 || l.x >= at.x + at.w + 4 || l.y + l.h <= at.y - 2 || l.y >= at.y + at.h + 2)
        << "\"" << l.text << "\" covers the camera's stamp in " << snapshot;
}

// A carousel that cuts no elf: the strip along its right edge (points) is its plain
// background.
void expectCarouselEdgeClear(const std::string& snapshot, double x, double y, double h) {
  auto shot = os::gfx::Image::fromFile(snapshot);
  ASSERT_TRUE(shot) << snapshot;
  for (const auto& c : regionOf(*shot, x, y, 1.5, h).pixels)
    ASSERT_GT(luminance(c), 0.97) << "an elf is cut at the carousel's edge in " << snapshot;
}

// The ranking's two tabs: "累计 N" (every live) and "本次 M" (this live) count
// differently when the anchor's earlier lives had givers.
void expectRankingTabsOfTheirOwn(const std::string& snapshot) {
  long long total = -1, now = -1;
  for (const auto& l : labelsOf(snapshot)) {
    if (l.text.rfind("累计 ", 0) == 0) total = std::atoll(l.text.c_str() + std::string("累计 ").size());
    if (l.text.rfind("本次 ", 0) == 0) now = std::atoll(l.text.c_str() + std::string("本次 ").size());
  }
  ASSERT_GE(total, 0) << snapshot;
  ASSERT_GE(now, 0) << snapshot;
  EXPECT_GT(total, now) << "the ranking's two tabs count the same in " << snapshot;
}

// Escape on the anchor's red-pocket panel closes the panel, as its ✕ does: the panel's
// send button shows before and is gone after, and no alert asks to end the live.
bool showsLabel(const std::string& snapshot, const std::string& text) {
  auto labels = labelsOf(snapshot);
  return std::any_of(labels.begin(), labels.end(), [&](const ShownLabel& l) { return l.text == text; });
}
void expectPanelClosedByEscape(const std::string& open, const std::string& closed) {
  ASSERT_TRUE(showsLabel(open, "塞钱进红包")) << "no red-pocket panel in " << open;
  EXPECT_FALSE(showsLabel(closed, "塞钱进红包")) << "Escape left the red-pocket panel up in " << closed;
  EXPECT_FALSE(showsLabel(closed, "确定结束直播吗？")) << "Escape asked to end the live in " << closed;
}

// A centred field shows its placeholder centred: the broadcast screen's title field
// (x 30-345, y 128-148 in points) writes "请输入直播标题" in #cccccc about the middle.
void expectTitlePlaceholderCentred(const std::string& snapshot) {
  auto shot = os::gfx::Image::fromFile(snapshot);
  ASSERT_TRUE(shot) << snapshot;
  double scale = shot->pixelWidth() / 375.0, sum = 0;
  std::size_t n = 0;
  for (int py = static_cast<int>(128 * scale); py < static_cast<int>(148 * scale); ++py)
    for (int px = static_cast<int>(30 * scale); px < static_cast<int>(345 * scale); ++px) {
      auto c = shot->pixelAt(px, py);
      if (std::abs(c.r - 0.8) + std::abs(c.g - 0.8) + std::abs(c.b - 0.8) < 0.12) sum += px / scale, ++n;
    }
  ASSERT_GT(n, 50u) << "no title placeholder in " << snapshot;
  EXPECT_NEAR(sum / n, 187.5, 10) << "the title placeholder is not centred in " << snapshot;
}

// The me tab's contributors strip (under the grey gap that ends at 342 points) holds
// its faces in its middle: no empty band under them, as when the table rested pulled
// down under the status bar and the stretching header grew at its foot.
void expectFacesCentredInTheirStrip(const std::string& snapshot) {
  auto shot = os::gfx::Image::fromFile(snapshot);
  ASSERT_TRUE(shot) << snapshot;
  double scale = shot->pixelWidth() / 375.0;
  auto white = [&](double x, int py) { return luminance(shot->pixelAt(static_cast<int>(x * scale), py)) > 0.97; };
  int from = static_cast<int>(343 * scale), to = static_cast<int>(480 * scale);
  int stripTop = -1, stripBottom = -1, faceTop = -1, faceBottom = -1;
  for (int py = from; py < to && stripBottom < 0; ++py) {
    if (white(5, py) && stripTop < 0) stripTop = py;
    if (!white(5, py) && stripTop >= 0) stripBottom = py;
  }
  ASSERT_GE(stripTop, 0) << snapshot;
  ASSERT_GE(stripBottom, 0) << snapshot;
  for (int py = stripTop; py < stripBottom; ++py)
    if (!white(245, py)) {
      if (faceTop < 0) faceTop = py;
      faceBottom = py + 1;
    }
  ASSERT_GE(faceTop, 0) << "no face in the contributors strip of " << snapshot;
  EXPECT_NEAR((faceTop + faceBottom) / 2.0 / scale, (stripTop + stripBottom) / 2.0 / scale, 3)
      << "the contributors' faces are not in the middle of their strip in " << snapshot;
}

void expectPicturesAndReadableText(const std::string& snapshots) {
  for (const auto& spot : kPictureSpots) {
    auto shot = os::gfx::Image::fromFile(snapshots + "/" + spot.snapshot);
    ASSERT_TRUE(shot) << spot.snapshot;
    EXPECT_GE(distinctColours(regionOf(*shot, spot.x, spot.y, spot.w, spot.h)), 24u)
        << spot.what << " in " << spot.snapshot << " is a flat box";
  }
  for (const auto& screen : kReadableScreens) {
    std::string name = screen.snapshot;
    auto shot = os::gfx::Image::fromFile(snapshots + "/" + name);
    ASSERT_TRUE(shot) << name;
    ASSERT_TRUE(std::filesystem::exists(snapshots + "/" + name + ".labels")) << name;
    for (const auto& l : labelsOf(snapshots + "/" + name)) {
      if (l.y >= screen.top) {
        EXPECT_GE(labelContrast(*shot, l.x, l.y, l.w, l.h, l.colour), screen.contrast) << "\"" << l.text << "\" in " << name;
      }
    }
  }
  expectStampInTheClear(snapshots + "/08-room.png");
  expectStampInTheClear(snapshots + "/60-on-air.png");
  // The receive carousel: 296 points wide, centred on the screen, its cells 44 below
  // the prompt's top (the prompt is 352 high and centred too).
  expectCarouselEdgeClear(snapshots + "/33-elf-receive.png", (375 + 296) / 2.0 - 2, (667 - 352) / 2.0 + 50, 160);
  expectRankingTabsOfTheirOwn(snapshots + "/16-ranking.png");
  expectFacesCentredInTheirStrip(snapshots + "/17-me.png");
  expectTitlePlaceholderCentred(snapshots + "/58-broadcast.png");
}

// The screen classes a walk brought to the front (its "screen: CLASS" lines).
std::set<std::string> screensReached(const std::string& out) {
  std::set<std::string> screens;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("screen: ", 0) == 0) screens.insert(line.substr(8));
  return screens;
}

// The parts of one walk of the tour, as scripts/run takes them (scripts/lib/tour-parts).
std::vector<std::string> tourParts(const std::string& source, const std::string& walk) {
  std::vector<std::string> parts;
  FILE* list = popen((source + "/scripts/lib/tour-parts " + walk).c_str(), "r");
  if (!list) return parts;
  char line[4096];
  while (fgets(line, sizeof line, list)) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) parts.push_back(path);
  }
  pclose(list);
  return parts;
}

// Walks one walk of the tour in a world of its own, as scripts/run does, and checks it:
// it reaches `mustReach` and at least `screens` screen classes; the two walks together
// reach at least kScreensOfBothWalks (checked by whichever ends second, whether both
// ran at once, as CI runs them, or one after the other in one process).
constexpr std::size_t kScreensOfBothWalks = 56;
const auto kProcessStarted = std::filesystem::file_time_type::clock::now();
void walkTheTour(const std::string& walk, const std::string& mustReach, std::size_t screens) {
#if !defined(PX_PEXORA_BIN) || !defined(PX_SOURCE_DIR) || !defined(PX_BUILD_DIR)
  GTEST_SKIP() << "the app is not built";
#else
  std::string dir = os::Sandbox::temporaryDirectory() + "/tour-" + walk;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The screens each walk reached meet in the build folder, whether the walks run in
  // processes of their own side by side or one after the other in one; a list older
  // than this process is an earlier run's.
  auto screensFile = [](const std::string& w) { return std::string(PX_BUILD_DIR) + "/Testing/tour-" + w + "-screens.txt"; };
  std::filesystem::create_directories(std::string(PX_BUILD_DIR) + "/Testing");
  std::filesystem::remove(screensFile(walk));
  std::string source = PX_SOURCE_DIR;
  std::vector<std::string> parts = tourParts(source, walk);
  ASSERT_GE(parts.size(), 3u) << "no parts for the " << walk << " walk";
  {
    std::ofstream tour(dir + "/tour.txt");
    for (const auto& part : parts) tour << fileText(part);
  }
  std::string app = std::string(PX_PEXORA_BIN) + " --config \"$PEXORA_CONFIG\" --data " +
                    dir + "/data --snapshot " + dir + "/snapshots --input " + dir +
                    "/tour.txt --run-seconds 540 --verbose 2>" + dir + "/pexora.err";
  // The world the tour walks, as scripts/run starts it for the tour. Its stop ends the
  // app and then its four servers one after the other, each given 30 s to end before it
  // is killed (scripts/lib/world.sh): it has that long and a margin.
  px::test::ChildOptions worldOptions;
  worldOptions.stopSeconds = 5 * 30 + 90;
  px::test::ChildProcess world({"/bin/bash", source + "/scripts/world", dir + "/world", "--", "/bin/sh", "-c",
                                "exec " + app},
                               {walk == "first" ? "PEXORA_WORLD_TOUR=1" : "PEXORA_WORLD_TOUR=roads",
                                std::string("PEXORA_WORLD_TOOLS=") + PX_BUILD_DIR + "/tools"},
                               worldOptions);
  ASSERT_TRUE(world.started());
  bool done = world.waitFor("input: done", 560);
  const std::string& out = world.output();
  EXPECT_TRUE(done) << out;
  EXPECT_EQ(out.find("input: gave up"), std::string::npos) << out;
  EXPECT_EQ(out.find("input: empty list"), std::string::npos) << out;
  EXPECT_NE(out.find("input: expect " + mustReach), std::string::npos) << out;
  std::set<std::string> reached = screensReached(out);
  EXPECT_GE(reached.size(), screens) << out;
  {
    std::ofstream list(screensFile(walk));
    for (const auto& name : reached) list << name << "\n";
  }
  std::string other = screensFile(walk == "first" ? "second" : "first");
  std::error_code error;
  if (done && std::filesystem::exists(other) && std::filesystem::last_write_time(other, error) >= kProcessStarted) {
    std::ifstream list(other);
    for (std::string name; std::getline(list, name);) reached.insert(name);
    EXPECT_GE(reached.size(), kScreensOfBothWalks) << "screens of both walks";
  }

  // The world stops once the walk's app has quit; then it is asked to, in case the app
  // is still there. Its own stop reaches every one of its programs, which have then
  // written their logs; nothing of the world runs on after the walk (a process naming
  // its folder: the script, the app, the servers, a tool they started).
  world.waitFor("<never>", 60);
  EXPECT_TRUE(world.stop()) << "the world did not stop within " << worldOptions.stopSeconds << " s";
  std::vector<pid_t> left;
  bool nothingLeft = px::test::waitUntil([&] {
    left = px::test::runningProcessesNaming(dir + "/");
    return left.empty();
  }, 60);
  EXPECT_TRUE(nothingLeft) << "left running after the walk:\n" << px::test::describeProcesses(left);
  std::string devserver = fileText(dir + "/world/devserver.log");
  EXPECT_EQ(devserver.find("answered"), std::string::npos) << devserver;
  for (const auto& log : {dir + "/pexora.err", dir + "/world/devserver.log", dir + "/world/anchor.log"})
    EXPECT_FALSE(sanitizerReport(fileText(log))) << log << ":\n" << fileText(log);
  if (done && walk == "first") expectPicturesAndReadableText(dir + "/snapshots");
  if (done && walk == "second") {
    expectRankingTabsOfTheirOwn(dir + "/snapshots/80-ranking-this-live.png");
    expectPanelClosedByEscape(dir + "/snapshots/81-red-pocket-panel.png", dir + "/snapshots/81a-red-pocket-closed.png");
  }
#endif
}

// The route: sign-in, the feeds, a room, the me tab and going live.
TEST(Tour, EveryScreenOfTheRouteComesToTheFrontFilled) { walkTheTour("first", "PXLiveController", 40); }

// The roads off the route: registration and the profile, the chat's panels and
// moderation, password and paid lives, elves, the wallet and going live twice.
// 39 of its own: on a quiet machine the home page's follow feed can be caught in view
// for a moment while the home page settles on the hot feed, a busy one misses it; the
// route's walk opens that feed for real, and both walks together must reach them all.
TEST(TourRoads, EveryRoadOffTheRouteEndsWhereItShould) { walkTheTour("second", "PXLiveController", 39); }

}  // namespace tour_test
