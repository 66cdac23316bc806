#pragma once
// PXMallCell — one shop item: picture on its rarity card, name, price, stock tag.

#include <memory>

#include "elves/PXPropsModel.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXMallCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXMallCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> iconView, iconLevelView, nameImageView, numberBGView, attrImageView, attBGView,
      fragmentView;
  std::shared_ptr<os::ui::Label> nameLabel, priceLabel, stockLabel;
  std::shared_ptr<PXPropsModel> propsModel;

  void initWithFrame(const os::Rect& frame) override;
  void setPropsModel(const std::shared_ptr<PXPropsModel>& m);
  // The look shared with the result card: rarity card, name colour, attribute, pieces overlay.
  static void dressItem(const PXPropsModel& m, os::ui::ImageView* card, os::ui::ImageView* nameBg, os::ui::Label* name,
                        os::ui::ImageView* attr, os::ui::ImageView* attrBg, const std::shared_ptr<os::ui::ImageView>& fragment,
                        const std::shared_ptr<os::ui::ImageView>& icon);
};
