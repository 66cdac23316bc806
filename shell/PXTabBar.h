#pragma once
// PXTabBar — the main tab bar: the two tabs to the left and right of a large central
// button that starts a broadcast (it may stand out above the bar).

#include <memory>

#include "os/ui/Button.h"
#include "os/ui/TabBar.h"

class PXTabBarDelegate {
 public:
  virtual ~PXTabBarDelegate() = default;
  virtual void shouldPresentLiveController() = 0;
};

class PXTabBar : public os::ui::TabBar {
  OS_CLASS(PXTabBar, os::ui::TabBar)
 public:
  explicit PXTabBar(const os::Rect& frame = {});

  std::shared_ptr<os::ui::Button> liveButton;
  std::weak_ptr<PXTabBarDelegate> tabBarDelegate;

  void liveButtonClick();
  // The live button centred 6 points above the bar's middle; the tab buttons to its
  // left and right, each (width - live button width) / 2 wide.
  void layoutSubviews() override;
};
