#pragma once
// PXSettingController — the settings screen. What is here so far: logout.

#include "app/base/PXBaseViewController.h"

class PXSettingController : public PXBaseViewController {
  OS_CLASS(PXSettingController, PXBaseViewController)
 public:
  PXSettingController() = default;
  void setUI() override;

  // Posts "user.loginOut"; on a reply whose "state" is true the user is signed out
  // (logged-in flag cleared, messaging closed) and the login screen becomes the
  // root. Any other outcome leaves the user signed in.
  void logout();
};
