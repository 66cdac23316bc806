#pragma once
// The process's resident memory, as the kernel counts it: what a piece of work held
// in fact, whatever it counted itself.

#include <cstdint>
#include <functional>

namespace px::test {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when it is not there.
long processStatusKB(const char* field);
// The most of the process's resident memory `work` took at once over what it held
// before, in bytes (the peak starts again from what is held as it begins).
std::uint64_t residentPeakGrowth(const std::function<void()>& work);

}  // namespace px::test
