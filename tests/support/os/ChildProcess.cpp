#include "tests/support/os/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "tests/support/os/WaitUntil.h"

namespace px::test {

namespace {
double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process's state letter and process group, from /proc/PID/stat (the fields after
// the command name's closing parenthesis: the name itself may hold anything).
struct ProcessStat {
  char state = 0;
  pid_t group = 0;
};
std::optional<ProcessStat> statOf(pid_t pid) {
  std::string text = fileText("/proc/" + std::to_string(pid) + "/stat");
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  ProcessStat stat;
  pid_t parent = 0;
  if (!(rest >> stat.state >> parent >> stat.group)) return std::nullopt;
  return stat;
}

// Every process still running (not a zombie, not on its way out).
template <typename Keep>
std::vector<pid_t> runningProcesses(Keep keep) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    auto stat = statOf(pid_t(pid));
    if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') continue;
    if (keep(pid_t(pid), *stat)) found.push_back(pid_t(pid));
  }
  ::closedir(proc);
  return found;
}

std::string commandLineOf(pid_t pid) {
  std::string line = fileText("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : line)
    if (c == '\0') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}
}  // namespace

std::vector<pid_t> runningProcessesNaming(const std::string& text) {
  pid_t self = ::getpid();
  return runningProcesses([&](pid_t pid, const ProcessStat&) {
    return pid != self && commandLineOf(pid).find(text) != std::string::npos;
  });
}

std::vector<pid_t> runningProcessesOfGroup(pid_t group) {
  return runningProcesses([&](pid_t, const ProcessStat& stat) { return stat.group == group; });
}

std::string describeProcesses(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) text += std::to_string(pid) + ": " + commandLineOf(pid) + "\n";
  return text;
}

ChildProcess::ChildProcess(std::vector<std::string> args, std::vector<std::string> env, ChildOptions options)
    : endSignal_(options.endSignal), stopSeconds_(options.stopSeconds) {
  int out[2];
  if (::pipe(out) != 0) return;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t parent = ::getpid();
  // Everything is made before fork: between fork and exec only plain system calls.
  pid_ = ::fork();
  if (pid_ == 0) {
    // A group of its own, which everything it starts joins: the holder's stop reaches
    // them all. Out of the terminal's group, a Ctrl-C no longer reaches it: the end of
    // the test process does (its end signal, as a holder's stop would send).
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, options.endSignal);
    if (::getppid() != parent) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (options.quietErrors) {
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 2);
    }
    if (options.keepFd >= 0) ::fcntl(options.keepFd, F_SETFD, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Here too, so that the group exists before any stop, whoever runs first.
  if (pid_ > 0) ::setpgid(pid_, pid_);
  ::close(out[1]);
  out_ = out[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  stop();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::stop() {
  if (pid_ <= 0 || stopped_) return endedInTime_;
  stopped_ = true;
  int status = 0;
  // Its output is read while it stops: a child blocked on a full pipe would not end.
  auto ended = [&] {
    readAvailable();
    return ::waitpid(pid_, &status, WNOHANG) != 0;  // or it is no child of ours
  };
  if (!ended()) {
    ::kill(pid_, endSignal_);
    endedInTime_ = waitUntil(ended, stopSeconds_, std::chrono::milliseconds(50));
  } else {
    endedInTime_ = true;
  }
  // The child itself when it did not end in time (by its own pid too: it may have left
  // its group, or there may be no group of that id at all, and then the group's kill
  // misses it), and whatever it started and left (its group outlives it while any of
  // them runs). Each is waited for until a deadline, never without end: what cannot be
  // ended is left to the caller's checks.
  if (!endedInTime_) ::kill(pid_, SIGKILL);
  ::kill(-pid_, SIGKILL);
  if (!endedInTime_) waitUntil(ended, 10, std::chrono::milliseconds(50));
  waitUntil([&] { return runningProcessesOfGroup(pid_).empty(); }, 10, std::chrono::milliseconds(50));
  return endedInTime_;
}

void ChildProcess::readAvailable() {
  if (out_ < 0) return;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, std::size_t(n));
}

bool ChildProcess::waitFor(const std::string& text, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (output_.find(text) == std::string::npos) {
    if (secondsSince(start) > seconds) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n > 0) output_.append(buf, std::size_t(n));
      else if (n == 0) return output_.find(text) != std::string::npos;  // it ended
    }
  }
  return true;
}

VirtualDisplay::VirtualDisplay(const std::string& xvfb, int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  ChildOptions options;
  options.keepFd = fds[1];
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
      std::vector<std::string>{}, options);
  ::close(fds[1]);
  std::string number;
  auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < 60) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

}  // namespace px::test
