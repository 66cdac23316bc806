#pragma once
// PXSetInfoController — the second registration screen: a head picture (library or
// camera), a nickname (PXSetNicknameController) and a gender; "next" creates the
// account ("user.register"), stores the new user, uploads the head picture and goes
// on to the recommended follows (or, with none recommended, the main tab bar).

#include <memory>

#include "accounts/signin/PXRegisterInfo.h"
#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/ImageView.h"

class PXSetInfoController : public PXBaseViewController,
                            public os::ui::ActionSheetDelegate,
                            public os::ui::ImagePickerControllerDelegate {
  OS_CLASS(PXSetInfoController, PXBaseViewController)
 public:
  PXSetInfoController() = default;

  std::shared_ptr<os::ui::ImageView> headImageView;
  std::shared_ptr<os::ui::Button> setNicknameButton;
  std::shared_ptr<os::ui::Button> setGenderButton;
  std::shared_ptr<PXCommonButton_Green_Shadow> nextStep;
  std::shared_ptr<PXRegisterInfo> registerInfo;
  os::Array recommandUserArr;
  bool setedImage = false;

  void setUI() override;
  // The head picture sheet (tag 0) and the gender sheet (tag 1).
  void setHeadImage();
  void setGender();
  void setNickname();
  void checkNextStepShouldEnable();
  // Creates the account.
  void nextStepClick();
  void upLoadHead();

  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index) override;
  void imagePickerController_didFinishPickingMediaWithInfo(os::ui::ImagePickerController& picker,
                                                           const os::Dictionary& info) override;
  void imagePickerControllerDidCancel(os::ui::ImagePickerController& picker) override;

 private:
  void openPicker(os::ui::ImagePickerControllerSourceType type);
  // What follows a finished head upload (or a reply with nobody to recommend).
  void goOn();
};
