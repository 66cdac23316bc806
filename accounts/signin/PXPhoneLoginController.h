#pragma once
// PXPhoneLoginController — the phone sign-in screen: a phone number or user id and a
// password, sent as "user.login". A refusal with 717 asks for a picture code
// (PXVerificationController); a success stores the user (login type 4, the user id
// kept as "history_uid" for the next visit) and builds the main module, which
// dismisses this screen through the application's modal login screen.
//
// It is the root of the navigation controller the landing page presents; from here
// registration and the forgotten password are pushed.

#include <memory>

#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"

class PXPhoneLoginController : public PXBaseViewController {
  OS_CLASS(PXPhoneLoginController, PXBaseViewController)
 public:
  // The user default holding the user id of the last phone sign-in.
  static constexpr const char* kHistoryUidKey = "history_uid";

  PXPhoneLoginController() = default;

  std::shared_ptr<os::ui::TextField> useridTextField;
  std::shared_ptr<os::ui::TextField> passwordField;
  std::shared_ptr<os::ui::View> line;  // the hairline between the two fields
  double line_height = 1;
  std::shared_ptr<PXCommonButton_Green_Shadow> loginButton;
  std::shared_ptr<os::ui::Button> forgetPasswordButton;

  void viewDidLoad() override;
  void setUI() override;
  void addNotificationObserver() override;

  // Enables the sign-in button once both fields hold text.
  void textChange();
  // Sends "user.login" with "number", "pwd" and (when known) "token".
  void login();
  // Back to the landing page: the presented stack is dismissed.
  void navigationBackItemClick() override;
  void registerButtonClick();
  void forgetPassword();

  // The push-notification token of the device, "" when none is known.
  static std::string deviceToken();
  // Stores the user of a successful sign-in reply: the profile, account, counters,
  // login key, phone and top givers, with login type 4; then the user defaults.
  static void storeSignedInUser(const os::Dictionary& reply);
};
