#pragma once
// PXLiveController — the anchor's broadcasting screen, presented modally inside a
// navigation controller by the tab bar's go-live checks. What is here so far: the
// registration as the application delegate's current broadcasting screen, and the
// start/stop of the live as the lifecycle needs it.

#include <cstdint>

#include "os/ui/Label.h"
#include "app/base/PXBaseViewController.h"

class PXLiveController : public PXBaseViewController {
  OS_CLASS(PXLiveController, PXBaseViewController)
 public:
  PXLiveController() = default;
  ~PXLiveController() override;

  // Sets itself as PXAppRoutes::currentLiveController.
  void viewDidLoad() override;

  // A running live ends ("live.startStop" with type 2); otherwise nothing.
  void stopLiveStream();
  // A live whose start waited for a share starts now; otherwise nothing.
  void shareBack();
  // Starts the live when none runs, ends it when one does.
  void startOrStopLive();

  bool isLiving() const { return living_; }
  std::int64_t liveId = 0;
  // A share was pending before the live's start.
  bool shareShouldStart = false;

 private:
  bool living_ = false;
};
