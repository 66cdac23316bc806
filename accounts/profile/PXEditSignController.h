#pragma once
// PXEditSignController — "编辑签名": the signed-in user's signature, at most 16
// characters. Saving sends "user.update" type 3 ("about") unless the text was never
// edited, stores it on the signed-in user, closes the screen and hands the text to
// updateSignBlock.

#include <functional>
#include <memory>
#include <string>

#include "app/base/PXCommonButton.h"
#include "app/text/PXTextViewController.h"

class PXEditSignController : public PXTextViewController {
  OS_CLASS(PXEditSignController, PXTextViewController)
 public:
  static constexpr std::int64_t kLimit = 16;

  std::string sign;
  std::string userSettedSign;
  std::function<void(const std::string& sign)> updateSignBlock;
  std::shared_ptr<PXCommonButton_Green_Shadow> saveBtn;

  void setUI() override;
  void viewWillAppear(bool animated) override;
  void textDidChanged() override;
  void checkSaveButtonState();
  // Saves the signature.
  void updateNick();

 private:
  bool edited_ = false;  // the text changed since the screen opened
};
