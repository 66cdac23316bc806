#pragma once
// PXMeController — the me tab's root screen (the signed-in user's name for now).

#include <memory>

#include "os/ui/Label.h"
#include "os/ui/ViewController.h"

class PXMeController : public os::ui::ViewController {
  OS_CLASS(PXMeController, os::ui::ViewController)
 public:
  PXMeController() = default;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  std::shared_ptr<os::ui::Label> nameLabel_;
};
