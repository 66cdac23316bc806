#pragma once
// PXSetNicknameController — the nickname of a new account (at most 16 characters,
// with a "n/16" counter); saving puts it into the shared registration data and goes
// back to the profile screen.

#include <functional>
#include <memory>

#include "accounts/signin/PXRegisterInfo.h"
#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"

class PXSetNicknameController : public PXBaseViewController, public os::ui::TextFieldDelegate {
  OS_CLASS(PXSetNicknameController, PXBaseViewController)
 public:
  static constexpr std::size_t kNameLimit = 16;

  std::shared_ptr<os::ui::TextField> nicknameTextField;
  std::shared_ptr<os::ui::Label> wordsNumberLabel;
  std::shared_ptr<PXCommonButton_Green_Shadow> saveButton;
  std::shared_ptr<PXRegisterInfo> registerInfo;
  std::function<void()> callback;

  void setUI() override;
  void viewDidAppear(bool animated) override;
  void addNotificationObserver() override;
  void textChanged();
  void saveNickname();
  bool textField_shouldChangeCharactersInRange_replacementString(os::ui::TextField& field, os::ui::TextRange16 range,
                                                                 const std::string& string) override;
};
