// The whole app walked as a person walks it: the world started exactly as scripts/run
// starts it (scripts/world), the built app playing the tour (the files of
// scripts/inputs/tour/ in name order, as one script) by taps at points, typing, drags
// and the edge swipe. The walk fails when a screen
// of the route does not come to the front, when a list the world fills shows its
// empty text, when the devserver answered a command with an unknown-command reply,
// or on a sanitizer report of the app or the world's programs.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Tour, EveryScreenOfTheRouteComesToTheFrontFilled) {
#if !defined(PX_PEXORA_BIN) || !defined(PX_SOURCE_DIR) || !defined(PX_BUILD_DIR)
  GTEST_SKIP() << "the app is not built";
#else
  std::string dir = os::Sandbox::temporaryDirectory() + "/tour";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string source = PX_SOURCE_DIR;
  std::vector<std::filesystem::path> parts;
  for (const auto& entry : std::filesystem::directory_iterator(source + "/scripts/inputs/tour"))
    if (entry.path().extension() == ".txt") parts.push_back(entry.path());
  std::sort(parts.begin(), parts.end());
  {
    std::ofstream tour(dir + "/tour.txt");
    for (const auto& part : parts) tour << fileText(part.string());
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
  EXPECT_NE(out.find("input: expect PXLiveController"), std::string::npos) << out;

  // Wait for the world to stop, so that its programs have written their logs.
  world.waitFor("<never>", 20);
  std::string devserver = fileText(dir + "/world/devserver.log");
  EXPECT_EQ(devserver.find("answered"), std::string::npos) << devserver;
  for (const auto& log : {dir + "/pexora.err", dir + "/world/devserver.log", dir + "/world/anchor.log"})
    EXPECT_FALSE(sanitizerReport(fileText(log))) << log << ":\n" << fileText(log);
#endif
}

}  // namespace tour_test
