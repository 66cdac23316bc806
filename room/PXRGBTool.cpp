/*
 * Hands out the session's tool and keeps its reachability status current from construction to
 * destruction.
 */
#include "room/PXRGBTool.h"

#include "app/session/BaseUserSession.h"

OS_REGISTER(PXRGBTool) {}

std::shared_ptr<PXRGBTool> PXRGBTool::instance() {
  auto session = currentUserSession();
  return session ? session->rgbTool() : nullptr;
}

// The status is read before observing starts, so networkStatus() has a value even if no change is
// ever reported.
PXRGBTool::PXRGBTool()
    : status_(std::make_shared<std::atomic<os::NetworkStatus>>(
          os::Reachability::forInternetConnection().currentReachabilityStatus())) {
  observerToken_ = os::Reachability::forInternetConnection().addObserver(
      [status = status_](os::NetworkStatus s) { status->store(s); });
}

PXRGBTool::~PXRGBTool() { os::Reachability::forInternetConnection().removeObserver(observerToken_); }
