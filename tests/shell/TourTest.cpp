// The whole app walked as a person walks it: the world started exactly as scripts/run
// starts it (scripts/world), the built app playing a walk of the tour (the files of
// scripts/inputs/tour/ that scripts/lib/tour-parts names, in name order, as one script) by taps at points, typing, drags
// and the edge swipe. The walk fails when a screen
// of the route does not come to the front, when a list the world fills shows its
// empty text, when the devserver answered a command with an unknown-command reply,
// or on a sanitizer report of the app or the world's programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/system/Sandbox.h"
#include "tests/support/os/ChildProcess.h"

namespace tour_test {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool sanitizerReport(const std::string& text) {
  return text.find("ERROR: AddressSanitizer") != std::string::npos ||
         text.find("ERROR: LeakSanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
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

// Walks one walk of the tour in a world of its own, as scripts/run does, and checks it.
void walkTheTour(const std::string& walk, const std::string& mustReach) {
#if !defined(PX_PEXORA_BIN) || !defined(PX_SOURCE_DIR) || !defined(PX_BUILD_DIR)
  GTEST_SKIP() << "the app is not built";
#else
  std::string dir = os::Sandbox::temporaryDirectory() + "/tour-" + walk;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string source = PX_SOURCE_DIR;
  std::vector<std::string> parts = tourParts(source, walk);
  ASSERT_GE(parts.size(), 3u) << "no parts for the " << walk << " walk";
  {
    std::ofstream tour(dir + "/tour.txt");
    for (const auto& part : parts) tour << fileText(part);
  }
  std::string app = std::string(PX_PEXORA_BIN) + " --config \"$PEXORA_CONFIG\" --api-host \"$PEXORA_API_HOST\" --data " +
                    dir + "/data --snapshot " + dir + "/snapshots --input " + dir +
                    "/tour.txt --run-seconds 540 --verbose 2>" + dir + "/pexora.err";
  // The world the tour walks, as scripts/run starts it for the tour.
  px::test::ChildProcess world({"/bin/bash", source + "/scripts/world", dir + "/world", "--", "/bin/sh", "-c",
                                "exec " + app},
                               {"PEXORA_WORLD_TOUR=1", std::string("PEXORA_WORLD_TOOLS=") + PX_BUILD_DIR + "/tools"});
  ASSERT_TRUE(world.started());
  bool done = world.waitFor("input: done", 560);
  const std::string& out = world.output();
  EXPECT_TRUE(done) << out;
  EXPECT_EQ(out.find("input: gave up"), std::string::npos) << out;
  EXPECT_EQ(out.find("input: empty list"), std::string::npos) << out;
  EXPECT_NE(out.find("input: expect " + mustReach), std::string::npos) << out;

  // Wait for the world to stop, so that its programs have written their logs.
  world.waitFor("<never>", 20);
  std::string devserver = fileText(dir + "/world/devserver.log");
  EXPECT_EQ(devserver.find("answered"), std::string::npos) << devserver;
  for (const auto& log : {dir + "/pexora.err", dir + "/world/devserver.log", dir + "/world/anchor.log"})
    EXPECT_FALSE(sanitizerReport(fileText(log))) << log << ":\n" << fileText(log);
#endif
}

// The route: sign-in, the feeds, a room, the me tab and going live.
TEST(Tour, EveryScreenOfTheRouteComesToTheFrontFilled) { walkTheTour("first", "PXLiveController"); }

// The roads off the route: registration and the profile, the chat's panels and
// moderation, password and paid lives, elves, the wallet and going live twice.
TEST(TourRoads, EveryRoadOffTheRouteEndsWhereItShould) { walkTheTour("second", "PXLiveController"); }

}  // namespace tour_test
