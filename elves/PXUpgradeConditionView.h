#pragma once
// PXUpgradeConditionView — what advancing an elf needs and what the user holds: the
// advancing items and the elf's pieces, each as "%zd/%zd" with a bar, the universal
// pieces owned and the advanced form's picture.

#include <functional>
#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXUpgradeConditionView : public PXBasePromptView {
  OS_CLASS(PXUpgradeConditionView, PXBasePromptView)
 public:
  static constexpr double kBarWidth = 170;

  std::shared_ptr<os::ui::Label> PropCountLabel, propsNameLabel, propsProgressLabel, piecesNameLabel,
      piecesProgressLabel;
  std::shared_ptr<os::ui::ImageView> petNextLevelImageView, propsPorgressBgImageView, propsPorgressImageView,
      piecesProgressBgImageView, piecesProgressImageView;
  std::shared_ptr<os::ui::View> splitView1, splitView2;
  std::shared_ptr<os::ui::Button> cancleBtn, confirmBtn;
  PXMyElfInfoModelRef elfInfoModel;
  std::function<void(const PXMyElfInfoModelRef&)> callBackBlock;

  void awakeFromNib() override;
  void setElfInfoModel(const PXMyElfInfoModelRef& m);
  void cancleBtnClick();
  void confirmBtnClick();
  double propsProgressWidth() const { return propsPorgressImageView->width(); }
  double piecesProgressWidth() const { return piecesProgressImageView->width(); }
};
