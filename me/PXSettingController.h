#pragma once
// PXSettingController — the settings screen. What is here so far: logout.

#include "os/ui/ViewController.h"

class PXSettingController : public os::ui::ViewController {
  OS_CLASS(PXSettingController, os::ui::ViewController)
 public:
  PXSettingController() = default;
  void viewDidLoad() override;

  // Posts "user.loginOut"; on a reply whose "state" is true the user is signed out
  // (logged-in flag cleared, messaging closed) and the login screen becomes the
  // root. Any other outcome leaves the user signed in.
  void logout();
};
