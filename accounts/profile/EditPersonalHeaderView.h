#pragma once
// EditPersonalHeaderView — the header of the mate-selection tag panel.

#include <memory>

#include "os/ui/CollectionViewCell.h"
#include "os/ui/Label.h"

class EditPersonalHeaderView : public os::ui::CollectionReusableView {
  OS_CLASS(EditPersonalHeaderView, os::ui::CollectionReusableView)
 public:
  std::shared_ptr<os::ui::Label> titleLabel;
  void initWithFrame(const os::Rect& frame) override;
};
