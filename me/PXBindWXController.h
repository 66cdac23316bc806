#pragma once
// PXBindWXController — the prompt that binds the user's WeChat account: its button
// starts the binding through the application delegate; `completion` runs once the
// binding has finished.

#include <functional>
#include <memory>

#include "app/base/PXBaseViewController.h"
#include "os/ui/Button.h"

class PXBindWXController : public PXBaseViewController {
  OS_CLASS(PXBindWXController, PXBaseViewController)
 public:
  PXBindWXController() = default;

  std::function<void()> completion;

  void setUI() override;
  // The bind button's action.
  void bindWeixin();

  const std::shared_ptr<os::ui::Button>& bindButton() const { return bindButton_; }

 private:
  std::shared_ptr<os::ui::Button> bindButton_;
};
