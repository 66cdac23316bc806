#pragma once
// PXOtherHomePageController — another user's home page, shown for the user id
// `tid` (set before it is pushed).

#include <string>

#include "app/base/PXBaseViewController.h"

class PXOtherHomePageController : public PXBaseViewController {
  OS_CLASS(PXOtherHomePageController, PXBaseViewController)
 public:
  PXOtherHomePageController() = default;
  void setUI() override;
  std::string tid;
};
