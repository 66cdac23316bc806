#pragma once
// Programs a test or benchmark starts and reads (the built app, the devserver, a
// publisher) and a virtual X display for them:
//
//   px::test::VirtualDisplay display("/usr/bin/Xvfb", 800, 1400);
//   px::test::ChildProcess app({bin, "--window"}, {"DISPLAY=" + display.name()});
//   app.waitFor("ready", 30);   // reads its standard output until the text shows
//
// The child is ended when its holder goes (its end signal, then SIGKILL after 5 s).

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
};

class ChildProcess {
 public:
  // `args[0]` is the program's path; `env` ("NAME=value") is added to this process's.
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

 private:
  int endSignal_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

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
