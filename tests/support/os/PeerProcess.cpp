/*
 * Runs the current test binary again as a child process whose standard output lands in a file, and
 * reads that file back as text; the file's path is the only link between the two functions.
 */
#include "tests/support/os/PeerProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace px::test {

pid_t startPeerProcess(const std::string& testFilter, const std::vector<std::string>& settings,
                       const std::string& output) {
  // Everything the child needs is made before fork: between fork and exec only plain
  // system calls run.
  std::vector<std::string> vars = settings;
  for (char** e = environ; *e; ++e) vars.push_back(*e);
  std::vector<char*> envp;
  // Taken only once vars is complete: a later push_back could move the strings these pointers lead
  // into.
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string arg0 = "peer", arg1 = "--gtest_filter=" + testFilter;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const char* out = output.c_str();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

std::string readPeerOutput(const std::string& output) {
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  return text.str();
}

}  // namespace px::test
