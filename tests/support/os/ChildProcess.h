#pragma once
// Programs a test or benchmark starts and reads (the built app, the devserver, a
// publisher) and a virtual X display for them:
//
//   px::test::VirtualDisplay display("/usr/bin/Xvfb", 800, 1400);
//   px::test::ChildProcess app({bin, "--window"}, {"DISPLAY=" + display.name()});
//   app.waitFor("ready", 30);   // reads its standard output until the text shows
//
// The child leads a process group of its own, which holds whatever it starts (a
// script's servers). It is stopped when its holder goes, or earlier by stop(): its end
// signal, time to end on it, then SIGKILL to the whole group, so that nothing it
// started outlives the test, whether it hung, ignored its signal or ended leaving
// something behind.

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace px::test {

struct ChildOptions {
  int keepFd = -1;           // a descriptor the child keeps open (Xvfb writes its display there)
  int endSignal = SIGTERM;   // SIGKILL where nothing the child does on the way out matters
  bool quietErrors = false;  // its standard error to /dev/null
  // Wall time the child has to end on its end signal before its group is killed: as
  // long as its own stop may take on a busy machine (a world stopping server by server).
  double stopSeconds = 5;
};

class ChildProcess {
 public:
  // `args[0]` is the program's path; `env` ("NAME=value") is added to this process's.
  // Its standard input is /dev/null.
  ChildProcess(std::vector<std::string> args, std::vector<std::string> env, ChildOptions options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads its standard output until `text` has been written, it ends or `seconds`
  // (real time) pass.
  bool waitFor(const std::string& text, double seconds);
  const std::string& output() const { return output_; }

  // Sends the end signal (unless it has ended), waits up to stopSeconds for the child
  // to end, then kills it (when it has not ended) and every process left in its group
  // and waits (a few seconds at most) until they are gone: it never waits without end,
  // whatever is left. True when the child ended on its own within the time; a second
  // call does nothing and answers the same.
  bool stop();

 private:
  void readAvailable();  // what its standard output holds now, without waiting

  int endSignal_;
  double stopSeconds_;
  pid_t pid_ = -1;
  bool stopped_ = false;
  bool endedInTime_ = false;
  int out_ = -1;
  std::string output_;
};

// The processes still running (zombies aside, this one left out) whose command line
// holds `text`: what a test's programs left behind, found by the folder they were
// given, whichever group or parent they ended up with.
std::vector<pid_t> runningProcessesNaming(const std::string& text);
// The processes still running (zombies aside) of process group `group`.
std::vector<pid_t> runningProcessesOfGroup(pid_t group);
// "PID: COMMAND LINE" of each, one a line, for a failure's message.
std::string describeProcesses(const std::vector<pid_t>& pids);

// A virtual X display on a number the server picks itself (-displayfd); name() is
// "" when it did not start.
class VirtualDisplay {
 public:
  VirtualDisplay(const std::string& xvfb, int width, int height);
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace px::test
