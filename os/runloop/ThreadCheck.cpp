#include "os/runloop/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "os/runloop/RunLoop.h"
#include "os/runloop/Task.h"

namespace os::detail {

bool onMainThreadOrNone() { return !RunLoop::hasMainThread() || RunLoop::isMainThread(); }

const void* currentSequence() {
  if (Queue* q = Queue::current()) return q;
  thread_local const char tag = 0;
  return &tag;
}

void threadRuleBroken(const char* rule, const char* expected, std::source_location where) {
  std::ostringstream ran;
  if (Queue* q = Queue::current())
    ran << "queue \"" << q->label() << "\"";
  else
    ran << "thread " << std::this_thread::get_id() << " (on no queue)";
  std::source_location origin = currentTaskOrigin();
  std::fprintf(stderr, "thread check: %s broken in %s (%s:%u): expected %s, ran on %s", rule, where.function_name(),
               where.file_name(), static_cast<unsigned>(where.line()), expected, ran.str().c_str());
  if (origin.line() != 0)
    std::fprintf(stderr, ", posted from %s:%u", origin.file_name(), static_cast<unsigned>(origin.line()));
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

}  // namespace os::detail
