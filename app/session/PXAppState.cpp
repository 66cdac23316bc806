/*
 * Finds the shared state by casting the application's delegate to Holder; a delegate of another
 * type gives null.
 */
#include "app/session/PXAppState.h"

#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"

std::shared_ptr<PXAppState> PXAppState::shared() {
  OS_ASSERT_MAIN_THREAD();
  auto holder = std::dynamic_pointer_cast<Holder>(os::Application::shared().delegate());
  return holder ? holder->appState : nullptr;
}
