#pragma once
// PXGuideController — a row of full-screen guide pictures, paged sideways, with an
// entry button on the last one. The caller sets the picture names and the callback
// before showing it.

#include <functional>
#include <memory>

#include "app/base/PXBaseViewController.h"
#include "os/ui/Button.h"
#include "os/ui/ScrollView.h"

class PXGuideController : public PXBaseViewController {
  OS_CLASS(PXGuideController, PXBaseViewController)
 public:
  PXGuideController() = default;

  os::Array guideImageNameArray;  // resource picture names, one page each
  std::function<void()> callback;

  void setUI() override;
  // The entry button: calls the callback when set.
  void buttonClicked();

  const std::shared_ptr<os::ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<os::ui::Button>& entryButton() const { return entryButton_; }

 private:
  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<os::ui::Button> entryButton_;
};
