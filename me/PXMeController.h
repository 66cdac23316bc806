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
  void addNotificationObserver() override;
  // The elf row's text: the carried elf's name, "未携带" or "未获得".
  std::shared_ptr<os::ui::Label> elfLabel() const { return elfLabel_; }
  void reloadElfState();

 private:
  std::shared_ptr<os::ui::Label> nameLabel_;
  std::shared_ptr<os::ui::Label> elfLabel_;
};
