#pragma once
// PXElfFoodCell — one grown elf in the food picker: picture, "Lv.%zd %@", a mark on the
// carried one.

#include <memory>

#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXElfFoodCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXElfFoodCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> elfImage, selectElfBtn;
  std::shared_ptr<os::ui::Label> levelLabel;
  PXMyElfInfoModelRef elfFoodModel;

  void initWithFrame(const os::Rect& frame) override;
  void setElfFoodModel(const PXMyElfInfoModelRef& m);
};
