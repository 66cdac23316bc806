#pragma once
// Private hooks between the clock, the run loop and the queues of this folder.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace os::detail {

// Wakes the timed-work thread when the clock switches between real and manual.
void clockModeChanged();

// One place where "something happened that a waiting driver cares about" is
// announced: main-thread work posted, a background queue became idle.
struct Activity {
  std::mutex m;
  std::condition_variable cv;
};
Activity& activity();
void announceActivity();

// A wall-clock deadline for condition waits, from Clock seconds (real clock only).
inline std::chrono::system_clock::time_point wallDeadline(double seconds) {
  using namespace std::chrono;
  // Far dates (a paused timer) are clamped so the conversion cannot overflow.
  if (seconds > 1e11) seconds = 1e11;
  return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

}  // namespace os::detail
