#pragma once
// PXElfUpgraedPromptView — the result pop-up of a level reached with a new ability
// (path 0), an advance (path 1) or a sublimation (path 2, with its bonus buttons).

#include <functional>
#include <memory>
#include <string>

#include "app/base/PXBasePromptView.h"
#include "elves/PXElfInfoAndAbilityModel.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/gfx/Image.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXElfUpgraedPromptView : public PXBasePromptView {
  OS_CLASS(PXElfUpgraedPromptView, PXBasePromptView)
 public:
  // The two bonus buttons of a pair move in by this much.
  static constexpr double kPairShift = 76;

  std::shared_ptr<os::ui::Label> label1, label2, nameLabel, levelLabel;
  std::shared_ptr<os::ui::ImageView> headImageView, headBgImage, nameBgImage, attrImage, levelProgressBgImage,
      levelProgressImage;
  std::shared_ptr<os::ui::Button> elfAbilityBtn, abilityBtn1, abilityBtn2, abilityBtn3, confirmBtn;
  std::shared_ptr<os::ui::View> abilityBgView;
  double abilityBtn3Trailing = 20;  // distance of the third bonus button from the panel's right edge
  PXMyElfInfoModelRef elfInfoModel;
  std::function<void()> confimBtnBlock;

  void awakeFromNib() override;
  void setElfInfoModel(const PXMyElfInfoModelRef& m);
  void configElfSublimationWithModel_abilityModel(const PXMyElfInfoModelRef& m,
                                                  const std::shared_ptr<PXElfInfoAndAbilityModel>& ability);
  void confirmBtnClick();
  static std::optional<std::string> label2Text(const PXMyElfInfoModel& m);
  static std::optional<std::string> btnText(const PXMyElfInfoModel& m);
  static os::gfx::ImageRef setBtnImage(const PXMyElfInfoModel& m);

 private:
  void setLevelBar(const PXMyElfInfoModel& m);
  void placeAbilityButtons();
};
