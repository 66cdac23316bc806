#pragma once
// PXFocusManyPeopleCell — one recommended user: round head, name, sex and level
// icons, level badge, the count under the name, and the tick button at the right.
// A tap on the tick flips it and reports the new state through callBack.

#include <functional>
#include <memory>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseCell.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXFocusManyPeopleCell : public PXBaseCell {
  OS_CLASS(PXFocusManyPeopleCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::ImageView> headImageVIew;
  std::shared_ptr<os::ui::ImageView> levelIcoImageView;
  std::shared_ptr<os::ui::Label> userNameLabel;
  std::shared_ptr<os::ui::Label> followNum;
  std::shared_ptr<os::ui::ImageView> sexImageView;
  std::shared_ptr<os::ui::Button> followButton;
  std::shared_ptr<os::ui::ImageView> levelImageView;
  std::shared_ptr<os::ui::View> splitLine;
  double lineHeight = 1;
  std::shared_ptr<PXAttentionModel> attentionModel;
  std::function<void(const std::shared_ptr<PXAttentionModel>& model, bool ticked)> callBack;

  void setCellUI() override;
  void layoutSubviews() override;
  void setAttentionModel(const std::shared_ptr<PXAttentionModel>& model);
  // The tick button.
  void addFollow();
};
