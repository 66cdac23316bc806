/*
 * Keeps the live id, type and presenting screen of the latest entry request in the session's
 * manager. instance() looks the session up on each call, so callers shouldn't cache the result
 * across sessions.
 */
#include "room/entry/PXLiveManager.h"

#include "app/session/BaseUserSession.h"

OS_REGISTER(PXLiveManager) {}

std::shared_ptr<PXLiveManager> PXLiveManager::instance() {
  auto session = currentUserSession();
  return session ? session->liveMgr() : nullptr;
}

void PXLiveManager::enterLiveWithId_currentController_type(std::int64_t liveId,
                                                           const os::ui::ViewControllerRef& controller,
                                                           std::int32_t type) {
  liveId_ = liveId;
  currentController_ = controller;
  type_ = type;
}
