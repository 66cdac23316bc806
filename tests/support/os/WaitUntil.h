#pragma once
// Waiting on something real (a process, a server, a thread, a display) in wall time:
// until a deadline on the steady clock, never for a count of tries. A busy machine
// makes the looks fewer and slower; only the time says when to give up.

#include <chrono>
#include <functional>
#include <thread>

namespace px::test {

// Looks at `done` every `every` until it holds; false once `seconds` of wall time have
// passed without it. `done` may do a step of work of its own before it answers.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 60,
                      std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace px::test
