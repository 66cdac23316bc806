#pragma once
// The app core on a fresh sandbox, with a devserver on loopback as its API host, the
// main loop on the manual clock, the platform's stand-ins reset and the session's
// user managers made afresh — for the tests of the app core, the features and the
// shell:
//
//   class X : public px::test::AppTest {};
//   TEST_F(X, Y) { auto routes = TestRoutes::install(); ... server().waitForCalls(...) }

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devserver/DevServer.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace px::test {

// A new user session, signed in as the sample world's user `uid` with its login key
// (`level` 0 leaves the level alone).
void signInAsSampleUser(const std::string& uid, const std::string& name, int level = 0);

class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // Back to an unlaunched application without a delegate, the vendor and push
  // clients empty, the network reachable by Wi-Fi.
  static void resetPlatform();

  devserver::DevServer& server() { return server_.get(); }
  MainLoop& loop() { return loop_; }

  // Runs the main loop until the condition holds (replies arrive from real threads).
  bool waitFor(const std::function<bool()>& done, double seconds = 10) { return loop_.runUntil(done, seconds); }
  // Every request under way has finished and its callbacks have run.
  void settle();

  ScopedSandbox sandbox_;
  MainLoop loop_;
  // Its world's WeChat knows the app's WeChat applications by the app's settings.
  LiveDevServer server_{withAppsOfSettings()};

 private:
  static devserver::Options withAppsOfSettings();
};

}  // namespace px::test
