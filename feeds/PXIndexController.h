#pragma once
// PXIndexController — the home tab's root screen. The feed lists are not here yet:
// the screen shows the home title, refreshes on request, and opens the live of a
// launch from a push once it is shown.

#include <memory>

#include "os/ui/Label.h"
#include "app/base/PXBaseViewController.h"

class PXIndexController : public PXBaseViewController {
  OS_CLASS(PXIndexController, PXBaseViewController)
 public:
  PXIndexController() = default;

  void setUI() override;
  // Opens the live that a launch from a push of type 55 left in the application
  // delegate's liveId (then clears it).
  void viewDidAppear(bool animated) override;
  // The feed list of the selected section refreshes itself.
  void shouldRefresh();
  int refreshCount() const { return refreshCount_; }

 private:
  std::shared_ptr<os::ui::Label> titleLabel_;
  int refreshCount_ = 0;
};
