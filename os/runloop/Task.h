#pragma once
// os::Task — one piece of posted work and the place in the code that posted it.
//
// Every post to the main run loop and every async/sync/after on a queue records the
// caller's std::source_location (a pointer to static data: free to keep). While the
// work runs, currentTaskOrigin() on that thread names where it came from, so a stall
// monitor, a crash log or a trace line can say "posted from PXFoo.cpp:42" instead of
// showing only the pool thread's own frames.

#include <functional>
#include <source_location>

namespace os {

struct Task {
  std::function<void()> fn;
  std::source_location from;
};

// Where the work the calling thread runs now was posted from. Off any posted work
// (a thread's own code, a test body) the location is empty: line() == 0.
std::source_location currentTaskOrigin();

namespace detail {
// Marks `from` as the calling thread's current origin for its lifetime.
class OriginScope {
 public:
  explicit OriginScope(const std::source_location& from);
  ~OriginScope();
  OriginScope(const OriginScope&) = delete;
  OriginScope& operator=(const OriginScope&) = delete;

 private:
  std::source_location prev_;
};
}  // namespace detail

}  // namespace os
