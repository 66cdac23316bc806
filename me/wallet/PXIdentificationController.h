#pragma once
// PXIdentificationController — "实名信息", the real-name page before a withdrawal:
// name, ID number and phone number; the commit button is enabled once all three are
// filled. A commit with a valid phone and ID number marks the signed-in user as
// named (user defaults "k" + uid); nothing is sent to the server.

#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"

class PXIdentificationController : public PXBaseViewController {
  OS_CLASS(PXIdentificationController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::TextField> nameTextField;
  std::shared_ptr<os::ui::TextField> IDTextField;
  std::shared_ptr<os::ui::TextField> phoneNumTextField;
  std::shared_ptr<os::ui::Button> commitBtn;
  bool isPushBindWeixin = false;

  void setUI() override;
  void clickCommitBtn();
  void textFieldChanged();
  void commitUserIdentification();
  static bool validatePhone(const std::string& phone);
  static bool validateIDnumber(const std::string& idNumber);
};
