/*
 * Declares the pop-up's views and the interface it reports its confirm button through. Loading the
 * view from its nib comes first and displayAdoptedElf() follows with the elf to show. The delegate
 * is held weakly, so someone else has to keep it alive for as long as it should hear of the
 * button.
 */
#pragma once
// PXAdoptedElfPromptView — the congratulation pop-up "恭喜你获得：%@" for an elf just
// received, hatched or composed.

#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXAdoptedElfPromptViewConfirmBtnClickDelegate {
 public:
  virtual ~PXAdoptedElfPromptViewConfirmBtnClickDelegate() = default;
  virtual void ConfirmBtnClickAndGoGuide() = 0;
};

class PXAdoptedElfPromptView : public PXBasePromptView {
  OS_CLASS(PXAdoptedElfPromptView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::Label> label1, levelLabel, nameLabel;
  std::shared_ptr<os::ui::ImageView> headImageView, headBgImage, attrImage, levelProgressBgImage, levelProgressImage,
      nameBgImage;
  std::shared_ptr<os::ui::Button> confirmBtn;
  std::weak_ptr<PXAdoptedElfPromptViewConfirmBtnClickDelegate> delegate;
  PXMyElfInfoModelRef shownModel;

  void awakeFromNib() override;
  void displayAdoptedElf(const PXMyElfInfoModelRef& m);
  void confirmBtnClick();
};
