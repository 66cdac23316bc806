#pragma once
// PXPhoneCodeController — what the registration screen and the two password screens
// share: a phone field, an SMS-code field and a password field with their hairlines,
// the "send code" button with its 60-second countdown on a 1.0 s timer, the "next"
// button, and the field limits (11 characters of phone, 12 of password; the cut
// waits while an input method is composing).
//
// The countdown: the first tick shows "60s", each tick one second less down to "0s",
// and the 62nd tick ends it ("发送", enabled again). The running timer keeps the
// screen alive until it ends, also after the screen was closed.

#include <cstdint>
#include <memory>

#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "os/runloop/RunLoop.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"

class PXPhoneCodeController : public PXBaseViewController, public os::ui::TextFieldDelegate {
  OS_CLASS(PXPhoneCodeController, PXBaseViewController)
 public:
  static constexpr std::size_t kPhoneLimit = 11;
  static constexpr std::size_t kPasswordLimit = 12;
  static constexpr double kCountdownInterval = 1.0;
  static constexpr std::int64_t kCountdownStart = 60;

  std::shared_ptr<os::ui::TextField> phoneNumberTextField;
  std::shared_ptr<os::ui::TextField> validCodeTextField;
  std::shared_ptr<os::ui::TextField> passwordTextField;
  std::shared_ptr<PXCommonButton_Green_Shadow> nextStepButton;
  std::shared_ptr<os::ui::Button> getValidCodeButton;
  std::shared_ptr<os::ui::View> line01, line02;
  double line_01_height = 1, line_02_height = 1;
  os::TimerRef timer;
  std::int64_t countDown = 0;

  void viewDidLoad() override;
  void setUI() override;
  void addNotificationObserver() override;

  // Any text field changed: the buttons follow the fields, and the field that
  // changed is cut to its limit.
  void textChange(const os::Notification& note);
  void passwordDidChange();
  void phoneDidChange();
  // One countdown tick.
  void timerAction();
  bool countdownRunning() const { return timer && timer->isValid(); }

  bool textField_shouldChangeCharactersInRange_replacementString(os::ui::TextField& field, os::ui::TextRange16 range,
                                                                 const std::string& string) override;

  // Hooks for the screens.
  virtual void getValidCode() = 0;
  virtual void nextStep() = 0;
  // Whether the phone field is limited and cut (not on the signed-in reset screen).
  virtual bool limitsPhoneField() const { return true; }

 protected:
  // Starts the countdown (60, one tick a second) and disables the code button.
  void startCountdown();
  // The integer a code text reads as ("0458" is 458): codes travel as numbers.
  static std::int64_t integerValueOf(const std::string& text);
};
