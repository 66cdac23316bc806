#pragma once
// PXEditNickController — the nickname ("编辑昵称") or career ("编辑职业") of the
// signed-in user, at most 16 characters; the title chooses which. Saving sends
// "user.update" type 1 ("name") or 9 ("job") unless the text equals the one handed
// in, closes the screen and hands the text to updateNickBlock. A saved nickname is
// also stored on the signed-in user.

#include <functional>
#include <memory>
#include <string>

#include "app/base/PXCommonButton.h"
#include "app/text/PXTextViewController.h"

class PXEditNickController : public PXTextFieldController {
  OS_CLASS(PXEditNickController, PXTextFieldController)
 public:
  static constexpr const char* kNickTitle = "编辑昵称";
  static constexpr const char* kCareerTitle = "编辑职业";

  std::string nick;
  std::string titleStr;
  std::string placeholderStr;
  std::string userSettedNick;
  std::function<void(const std::string& text)> updateNickBlock;
  std::shared_ptr<PXCommonButton_Green_Shadow> saveBtn;

  void setUI() override;
  void viewWillAppear(bool animated) override;
  void textDidChanged() override;
  void checkSaveButtonState() {}
  void updateNick();
  void updateCareer();

 private:
  void save(int type, const char* field);
};
