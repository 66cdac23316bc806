/*
 * Declares the purchase result card, which takes its data from an item and a purchase record and
 * closes itself on confirm.
 */
#pragma once
// PXMallCongratulationView — the result card of a purchase: "恭喜你获得: %@X%zd" and
// the diamonds spent.

#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/PXMallModel.h"
#include "elves/PXPropsModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXMallCongratulationView : public PXBasePromptView {
  OS_CLASS(PXMallCongratulationView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::ImageView> iconView, cardView, attrView, attBGView, fragmentView, nameBGView, diamondView;
  std::shared_ptr<os::ui::Label> nameLabel, greenNameLabel, numLabel;
  std::shared_ptr<os::ui::Button> confirmBtn;
  // Set directly by the owner, and before setMallModel, which reads its price and pictures.
  std::shared_ptr<PXPropsModel> propsModel;
  std::shared_ptr<PXMallModel> mallModel;

  void awakeFromNib() override;
  void setMallModel(const std::shared_ptr<PXMallModel>& m);
  // Confirming just closes the card; no owner is notified.
  void confirmBtnClick() { dismissViewFromWindow(); }
};
