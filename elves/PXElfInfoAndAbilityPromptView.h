#pragma once
// PXElfInfoAndAbilityPromptView — the detail card of a grown elf: a pop-up with the
// tabs "信息" (PXElfInfoView) and "能力" (PXElfAbilityView). Every tab choice reloads
// the elf from the server; the card carries the elf or puts it back itself and hands
// advancing and sublimation to its delegate.

#include <functional>
#include <memory>
#include <string>

#include "app/base/PXBasePromptView.h"
#include "elves/PXElfAbilityView.h"
#include "elves/PXElfInfoAndAbilityModel.h"
#include "elves/public/PXElfInfoView.h"
#include "elves/PXMyElfSectionView.h"

class PXElfInfoAndAbilityPromptViewDelegate {
 public:
  virtual ~PXElfInfoAndAbilityPromptViewDelegate() = default;
  virtual void manualElfUpgradeWithElfId(std::int64_t userPetId) = 0;
  virtual void manualElfSublimationWithElfId(std::int64_t userPetId) = 0;
};

class PXElfInfoAndAbilityPromptView : public PXBasePromptView, public PXMyElfSectionViewDelegate {
  OS_CLASS(PXElfInfoAndAbilityPromptView, PXBasePromptView)
 public:
  PXElfInfoAndAbilityPromptView() = default;
  PXElfInfoAndAbilityPromptView(const os::Rect& frame, double viewAlpha, const os::gfx::Color& viewBgColor)
      : PXBasePromptView(frame, viewAlpha, viewBgColor) {}
  // The pop-up with its tab header and both cards (the information card on top).
  static std::shared_ptr<PXElfInfoAndAbilityPromptView> initWithFrame_viewAlpha_viewBgColor(
      const os::Rect& frame, double viewAlpha, const os::gfx::Color& viewBgColor);

  std::string ElfId;  // the user-pet id as decimal digits, set before showing
  std::weak_ptr<PXElfInfoAndAbilityPromptViewDelegate> delegate;
  std::function<void()> showOrHiddedElfBlock;
  std::shared_ptr<PXElfInfoAndAbilityModel> elfInfoModel;
  std::shared_ptr<PXElfInfoAndAbilityModel> elfAbilityModel;
  std::shared_ptr<PXMyElfSectionView> sectionView;
  std::shared_ptr<PXElfInfoView> elfInfoView;
  std::shared_ptr<PXElfAbilityView> elfAbilityView;
  std::int64_t SectionType = 0;  // 0 information, 1 abilities

  void showViewOnWindow() override;
  void sectionSelect(std::size_t index) override;
  void getElfInfoAndAbility();
  void showOrHiddenElfBtnClick();
  void upgradeElfBtnClick();

 private:
  void build();
};
