#pragma once
// PXElfAbilityView — the ability card of the elf detail card: five ability slots
// (custom slogan, elf mount, up to three exclusive bonuses), each with a lock showing
// the level it opens at, and the advance button ("可进阶", "可升华", ...).
// Slot n (1-5) is abilityBtn[n - 1], abilityLevelBgView[n - 1], abilityLabel[n - 1].

#include <array>
#include <functional>
#include <memory>

#include "app/base/PXCommonButton.h"
#include "elves/PXElfInfoAndAbilityModel.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXElfAbilityView : public os::ui::View {
  OS_CLASS(PXElfAbilityView, os::ui::View)
 public:
  static std::shared_ptr<PXElfAbilityView> createView();

  std::array<std::shared_ptr<os::ui::Button>, 5> abilityBtn;
  std::array<std::shared_ptr<os::ui::View>, 5> abilityLevelBgView;
  std::array<std::shared_ptr<os::ui::Label>, 5> abilityLabel;
  std::shared_ptr<PXCommonButton_Green_Shadow> confirBtn;
  std::function<void()> confirmBtnBlock;

  void awakeFromNib() override;
  void configElfAbilityWithAbilityModel_infoModel(const std::shared_ptr<PXElfInfoAndAbilityModel>& ability,
                                                  const std::shared_ptr<PXElfInfoAndAbilityModel>& info);
  void confirmBtnClick();
};
