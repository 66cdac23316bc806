#pragma once
// PXSecretLiveSetController — the private-live settings, pushed by the broadcast
// screen each time the anchor taps the private button. It edits the password (10
// characters), the entry fee in diamonds (9 characters) and the push switch of the
// screen's live information, shared, not copied. The complete button writes them;
// the back button leaves them as they were. The completion block runs whenever the
// screen goes (the broadcast screen only reads the live information then).

#include <functional>
#include <memory>

#include "app/base/PXBaseViewController.h"
#include "broadcast/screens/PXLiveInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/Switch.h"
#include "os/ui/TextField.h"

class PXSecretLiveSetController : public PXBaseViewController, public os::ui::TextFieldDelegate {
  OS_CLASS(PXSecretLiveSetController, PXBaseViewController)
 public:
  static constexpr std::size_t kPasswordLimit = 10;
  static constexpr std::size_t kFeeLimit = 9;

  void setLiveInfo(std::shared_ptr<PXLiveInfoModel> info) { liveInfo = std::move(info); }
  void setLiveSetComplete(std::function<void()> block) { liveSetComplete = std::move(block); }

  void setUI() override;
  void addNotificationObserver() override;
  void viewWillDisappear(bool animated) override;
  void navigationBackItemClick() override;

  bool textField_shouldChangeCharactersInRange_replacementString(os::ui::TextField& field, os::ui::TextRange16 range,
                                                                 const std::string& string) override;
  void textFieldTextDidChange(const os::Notification& notification);
  // Writes the three values into the live information, then leaves as the back
  // button does.
  void completeSecretSet();

  std::shared_ptr<PXLiveInfoModel> liveInfo;
  std::function<void()> liveSetComplete;
  std::weak_ptr<os::ui::TextField> passwordField, moneyField;
  std::weak_ptr<os::ui::Switch> pushSwitch;
  std::weak_ptr<os::ui::Button> completeButton;

 private:
  std::size_t limitOf(const os::ui::TextField& field) const;
};
