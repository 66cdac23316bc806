#pragma once
// PXElfBagCell — one backpack item: the item look (rarity 1) or the pieces look (the
// elf's picture, rarity and attribute with the item's picture as a badge), "数量:%zd".

#include <memory>

#include "elves/PXElfBackModel.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXElfBagCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXElfBagCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> headImageView, headBgImage, attrImage, attrBgImageView, nameBgImage, piecesImageView;
  std::shared_ptr<os::ui::Label> nameLabel, countLabel;
  std::shared_ptr<PXElfBackModel> backModel;

  void initWithFrame(const os::Rect& frame) override;
  void setBackModel(const std::shared_ptr<PXElfBackModel>& m);
  static void dressItem(const PXElfBackModel& m, os::ui::ImageView* headBg, os::ui::Label* name, os::ui::ImageView* nameBg,
                        os::ui::ImageView* attr, os::ui::ImageView* attrBg, const std::shared_ptr<os::ui::ImageView>& pieces,
                        const std::shared_ptr<os::ui::ImageView>& head);
};
