// The holder of a program a test starts (tests/support/os/ChildProcess) leaves nothing
// of it running once stopped: neither the program, when it ignores its end signal, nor
// what it started, when that outlives it. A tour's world is such a program: a script
// whose servers would otherwise run on, orphaned, after the test.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/WaitUntil.h"

namespace child_process_test {

namespace {

struct LeftBehindCase {
  const char* name;
  // A shell script; "SLEEP" becomes a grandchild that sleeps long under a name no other
  // process has. It says "started" once that grandchild is on its way.
  const char* script;
  bool endsOnItsSignal;
};

const LeftBehindCase kCases[] = {
    // It ignores its end signal (and so does what it starts), waiting on the grandchild.
    {"ignores its end signal", "trap '' TERM; /bin/sh -c 'SLEEP; :' & echo started; wait", false},
    // It ends on its signal at once, but its grandchild ignores the signal and runs on.
    {"ends, leaving a grandchild", "/bin/sh -c \"trap '' TERM; SLEEP; :\" & echo started; wait", true},
};

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

TEST(ChildProcess, NothingItStartedOutlivesItsStop) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A sleep of a length nothing else on the machine asks for names what this case
    // started: the child, the grandchild's shell and its sleep.
    std::string sleep = "sleep " + std::to_string(3000000 + ::getpid() % 1000000) + "." +
                        std::to_string(&c - kCases + 1);
    bool endedInTime = true;
    {
      px::test::ChildOptions options;
      options.stopSeconds = 2;
      px::test::ChildProcess child({"/bin/sh", "-c", replaced(c.script, "SLEEP", sleep)}, {}, options);
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(child.waitFor("started", 60)) << child.output();
      ASSERT_TRUE(px::test::waitUntil([&] { return px::test::runningProcessesNaming(sleep).size() >= 3; }))
          << "the grandchild did not start:\n"
          << px::test::describeProcesses(px::test::runningProcessesNaming(sleep));
      endedInTime = child.stop();
    }
    EXPECT_EQ(endedInTime, c.endsOnItsSignal);
    std::vector<pid_t> left;
    bool gone = px::test::waitUntil([&] {
      left = px::test::runningProcessesNaming(sleep);
      return left.empty();
    }, 30);
    EXPECT_TRUE(gone) << "left running after the holder's stop:\n" << px::test::describeProcesses(left);
    for (pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

}  // namespace

}  // namespace child_process_test
