#pragma once
// PXEditPersonalCollectionViewCell — one tag of the profile editor's tag panel: a
// single button showing the tag (white on green when chosen, grey on light grey
// otherwise), whose tag is the item's index.

#include <memory>

#include "os/ui/Button.h"
#include "os/ui/CollectionViewCell.h"

class PXEditPersonalCollectionViewCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXEditPersonalCollectionViewCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::Button> detailBtn;
  void initWithFrame(const os::Rect& frame) override;
  void layoutSubviews() override;
};
