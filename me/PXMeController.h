#pragma once
// PXMeController — the me tab's root screen (the signed-in user's name for now).

#include <memory>

#include "os/ui/Label.h"
#include "app/base/PXBaseViewController.h"

class PXMeController : public PXBaseViewController {
  OS_CLASS(PXMeController, PXBaseViewController)
 public:
  PXMeController() = default;
  void setUI() override;
  void viewWillAppear(bool animated) override;

 private:
  std::shared_ptr<os::ui::Label> nameLabel_;
};
