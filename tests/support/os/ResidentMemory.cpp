/*
 * Reads the kernel's figures on this process's memory and measures how far its peak rises while a
 * callback runs.
 */
#include "tests/support/os/ResidentMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace px::test {

long processStatusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

std::uint64_t residentPeakGrowth(const std::function<void()>& work) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = processStatusKB("VmRSS:");
  work();
  // A peak below the start counts as 0; 1500 kB against 1000 kB gives 512000 bytes.
  return std::uint64_t(std::max(processStatusKB("VmHWM:") - before, 0L)) * 1024;
}

}  // namespace px::test
