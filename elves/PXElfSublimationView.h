/*
 * Declares a pop-up that holds one record and a confirm block, both supplied by the owner.
 */
#pragma once
// PXElfSublimationView — the sublimation offer: "花费%zd钻石升华精灵，获得以下随机%zd种能力：".

#include <functional>
#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/PXElfInfoAndAbilityModel.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"

class PXElfSublimationView : public PXBasePromptView {
  OS_CLASS(PXElfSublimationView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::Label> conditionLabel;
  std::shared_ptr<os::ui::Button> cancelBtn, confirmBtn;
  std::shared_ptr<PXElfInfoAndAbilityModel> infoAndAbilityModel;
  // Receives the stored record, which is null until setInfoAndAbilityModel has been given one, so
  // the block has to allow for null.
  std::function<void(const std::shared_ptr<PXElfInfoAndAbilityModel>&)> confirmBtnClickBlock;

  void awakeFromNib() override;
  void setInfoAndAbilityModel(const std::shared_ptr<PXElfInfoAndAbilityModel>& m);
  void cancelBtnClick();
  void confirmBtnClick();
};
