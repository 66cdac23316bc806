#pragma once
// PXLiveManager — the session's room entry manager: takes the user from a live id
// to the watching screen (or the replay player, or the live-end page).

#include <cstdint>
#include <memory>

#include "os/ui/ViewController.h"

class PXLiveManager : public os::Object {
  OS_CLASS(PXLiveManager, os::Object)
 public:
  // The current session's manager (created on first use); null before the session.
  static std::shared_ptr<PXLiveManager> instance();

  PXLiveManager() = default;

  // Enters a live (type 1) or a replay (type 2), showing the room from the given
  // screen's navigation controller.
  void enterLiveWithId_currentController_type(std::int64_t liveId, const os::ui::ViewControllerRef& controller,
                                              std::int32_t type);

  std::int64_t liveId() const { return liveId_; }
  std::int32_t type() const { return type_; }
  // The screen the room is shown from; held weakly, so a screen closed meanwhile
  // is not kept alive by a pending entry.
  os::ui::ViewControllerRef currentController() const { return currentController_.lock(); }

 private:
  std::int64_t liveId_ = 0;
  std::weak_ptr<os::ui::ViewController> currentController_;
  std::int32_t type_ = 0;
};
