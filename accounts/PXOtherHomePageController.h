#pragma once
// PXOtherHomePageController — another user's home page, shown for the user id
// `tid` (set before it is pushed).

#include <string>

#include "os/ui/ViewController.h"

class PXOtherHomePageController : public os::ui::ViewController {
  OS_CLASS(PXOtherHomePageController, os::ui::ViewController)
 public:
  PXOtherHomePageController() = default;
  void viewDidLoad() override;
  std::string tid;
};
