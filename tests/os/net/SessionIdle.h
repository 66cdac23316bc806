#pragma once
// Waits (briefly, in real time) until a session has no task left running. A task
// stops counting once its completion handler has returned, which is just after a
// test that waits on the handler's promise wakes up.

#include <chrono>
#include <thread>

#include "os/net/URLSession.h"

namespace px::test {

inline bool idleSoon(const os::net::Session& session, std::chrono::milliseconds within = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (session.runningTaskCount() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace px::test
