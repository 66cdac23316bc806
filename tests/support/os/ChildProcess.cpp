#include "tests/support/os/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/os/WaitUntil.h"

namespace px::test {

namespace {
double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, std::vector<std::string> env, ChildOptions options)
    : endSignal_(options.endSignal) {
  int out[2];
  if (::pipe(out) != 0) return;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Everything is made before fork: between fork and exec only plain system calls.
  pid_ = ::fork();
  if (pid_ == 0) {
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
  ::close(out[1]);
  out_ = out[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, endSignal_);
    int status = 0;
    // Five seconds to end on its signal before it is killed.
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, 5, std::chrono::milliseconds(50))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) ::close(out_);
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
